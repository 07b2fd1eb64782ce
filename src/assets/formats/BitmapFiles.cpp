// Bitmaps read from and written to image files through the platform's codecs. Kept apart from
// the pixel operations so that the decoders build without the file layer.

#include "assets/formats/Bitmap.h"

#include "core/ImageFiles.h"

#include <memory>

namespace vell {

bool Bitmap::loadImage(const char* path) {
    std::unique_ptr<uint8_t[]> pixels;
    uint32_t width = 0, height = 0;
    if (!loadImageFile(path, pixels, width, height)) return false;
    adopt(pixels.release(), width, height, PixelRGBA);
    return true;
}

bool Bitmap::savePNG(const char* path) const {
    return savePNGFile(pixels_, width_, height_, bytesPerPixel(), path);
}

}  // namespace vell
