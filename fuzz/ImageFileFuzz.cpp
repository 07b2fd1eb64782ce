// Feeds arbitrary files to the platform's image decoder (the one behind loadImageFile, not the
// asset formats' PNG reader). It must decode or refuse; a decoded image has sane sizes and
// premultiplied colours, and saves and loads again at the same size. Inputs of even length get
// the right checksum on every chunk, so that changes inside chunks are not refused at once.

#include "FuzzSupport.h"

#include "core/ImageFiles.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include <zlib.h>

using namespace vell;

namespace {

// Gives every whole chunk after the signature its right checksum, so that the decoder looks
// past the checksums into what the chunks hold.
void fixChunkChecksums(std::vector<uint8_t>& file) {
    size_t at = 8;
    while (at + 12 <= file.size()) {
        const uint32_t length = uint32_t(file[at]) << 24 | uint32_t(file[at + 1]) << 16 | uint32_t(file[at + 2]) << 8 |
                                file[at + 3];
        if (length > file.size() - at - 12) return;
        const uint32_t crc = static_cast<uint32_t>(crc32(0, file.data() + at + 4, length + 4));
        uint8_t* out = file.data() + at + 8 + length;
        for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
        at += 12 + size_t(length);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::FuzzFolder folder;
    static const std::string input = folder.file("input.png");
    static const std::string output = folder.file("output.png");
    static const bool handler = (fuzz::installFatalHandler(), true);
    (void)handler;
    if (size > (1u << 20)) return 0;
    std::vector<uint8_t> file(data, data + size);
    if (size % 2 == 0) fixChunkChecksums(file);
    folder.write("input.png", file.data(), file.size());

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
