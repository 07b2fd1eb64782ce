/*
 * Clears and reads back frame buffer 0, and pins driver modules in memory. Both drawing-side
 * functions leave frame buffer 0 bound, so later code must bind its own target.
 */
#include "app/linux/ShellGL.h"

#include "core/ImageFiles.h"
#include "render/gl/GLFunctions.h"
#include "render/gl/GLHeaders.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <memory>
#include <vector>

namespace vell {

void clearScreen(uint32_t width, uint32_t height) {
    const GLFunctions& f = gl();
    f.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    f.glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    // A clear obeys both states: a leftover scissor box would limit it to that rectangle, and a
    // closed depth mask would keep the old depth.
    const GLboolean scissor = f.glIsEnabled(GL_SCISSOR_TEST);
    GLboolean depthMask = GL_TRUE;
    f.glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    f.glDisable(GL_SCISSOR_TEST);
    f.glDepthMask(GL_TRUE);
    f.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    f.glDepthMask(depthMask);
    if (scissor) f.glEnable(GL_SCISSOR_TEST);
}

bool saveScreenshot(uint32_t width, uint32_t height, const char* path) {
    const GLFunctions& f = gl();
    f.glFinish();
    f.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // With the default alignment of 4, a row of 5 pixels, 15 bytes, would be padded to 16 and no
    // longer match rowBytes.
    f.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    std::vector<uint8_t> rgb(rowBytes * height);
    f.glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGB, GL_UNSIGNED_BYTE,
                   rgb.data());
    // GL's rows run bottom up; the picture's top down: swapped in place.
    std::vector<uint8_t> row(rowBytes);
    // Half the rows suffice: of 5, rows 0 and 4 and rows 1 and 3 change places, and the middle one
    // stays.
    for (uint32_t y = 0; y < height / 2; ++y) {
        uint8_t* top = rgb.data() + static_cast<size_t>(y) * rowBytes;
        uint8_t* bottom = rgb.data() + static_cast<size_t>(height - 1 - y) * rowBytes;
        std::memcpy(row.data(), top, rowBytes);
        std::memcpy(top, bottom, rowBytes);
        std::memcpy(bottom, row.data(), rowBytes);
    }
    return savePNGFile(rgb.data(), width, height, 3, path);
}

void keepGLDriverLoaded() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            // A second reference to a module already loaded, marked never to be unloaded.
            if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "/dri/") != nullptr)
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            // Zero keeps the walk going, so every matching module is pinned, not just the first.
            return 0;
        },
        nullptr);
}

}  // namespace vell
