// Feeds arbitrary files to the platform's image decoder (the one behind loadImageFile, not the
// asset formats' PNG reader). It must decode or refuse; a decoded image has sane sizes and
// premultiplied colours, and saves and loads again at the same size.

#include "FuzzSupport.h"

#include "core/ImageFiles.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

using namespace vell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::FuzzFolder folder;
    static const std::string input = folder.file("input.png");
    static const std::string output = folder.file("output.png");
    static const bool handler = (fuzz::installFatalHandler(), true);
    (void)handler;
    if (size > (1u << 20)) return 0;
    folder.write("input.png", data, size);

    std::unique_ptr<uint8_t[]> pixels;
    uint32_t width = 7, height = 7;
    if (!loadImageFile(input.c_str(), pixels, width, height)) {
        if (pixels != nullptr || width != 0 || height != 0) std::abort();
        return 0;
    }
    if (pixels == nullptr || width == 0 || height == 0 || width > kMaxImageDimension || height > kMaxImageDimension)
        std::abort();
    const size_t count = static_cast<size_t>(width) * height;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = pixels.get() + 4 * i;
        if (p[0] > p[3] || p[1] > p[3] || p[2] > p[3]) std::abort();
    }
    // Writing back is kept to small images, so that the decoder stays the hot path.
    if (count > 4096) return 0;
    if (!savePNGFile(pixels.get(), width, height, 4, output.c_str())) std::abort();
    std::unique_ptr<uint8_t[]> again;
    uint32_t w = 0, h = 0;
    if (!loadImageFile(output.c_str(), again, w, h) || w != width || h != height) std::abort();
    return 0;
}
