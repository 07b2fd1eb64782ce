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
    f.glPixelStorei(GL_PACK_ALIGNMENT, 1);
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
    f.glReadPixels(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA, GL_UNSIGNED_BYTE,
                   rgba.data());
    // GL's rows run bottom up; the picture's top down.
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* source = rgba.data() + static_cast<size_t>(height - 1 - y) * width * 4;
        uint8_t* target = rgb.data() + static_cast<size_t>(y) * width * 3;
        for (uint32_t x = 0; x < width; ++x) std::memcpy(target + x * 3, source + x * 4, 3);
    }
    return savePNGFile(rgb.data(), width, height, 3, path);
}

void keepGLDriverLoaded() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            // A second reference to a module already loaded, marked never to be unloaded.
            if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "/dri/") != nullptr)
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}

}  // namespace vell
