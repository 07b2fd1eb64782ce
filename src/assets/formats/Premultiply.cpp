#include "assets/formats/Premultiply.h"

#include "assets/formats/Bitmap.h"
#include "assets/formats/TextureDescription.h"

namespace vell {

void premultiplyAlpha(Bitmap& out, const Bitmap& source) {
    out.create(source.width(), source.height(), PixelRGBA);
    const uint8_t* in = source.pixels();
    uint8_t* p = out.pixels();
    for (size_t i = 0, bytes = out.byteSize(); i < bytes; i += 4) {
        uint32_t a = in[i + 3];
        p[i] = uint8_t(in[i] * a / 255);
        p[i + 1] = uint8_t(in[i + 1] * a / 255);
        p[i + 2] = uint8_t(in[i + 2] * a / 255);
        p[i + 3] = uint8_t(a);
    }
}

const Bitmap& bitmapForUpload(const Bitmap& bitmap, const TextureDescription& description, Bitmap& temporary) {
    if (bitmap.format() != PixelRGBA || !description.premultiplied) return bitmap;
    premultiplyAlpha(temporary, bitmap);
    return temporary;
}

}  // namespace vell
