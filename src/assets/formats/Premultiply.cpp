#include "assets/formats/Premultiply.h"

#include "assets/formats/Bitmap.h"
#include "gpu/TextureDescription.h"

#include <bit>
#include <cstring>

namespace vell {

namespace {

// Two 16-bit lanes, each a product of two bytes, divided by 255 and truncated.
inline uint32_t divideLanesBy255(uint32_t x) {
    x += 0x00010001u;
    return ((x + ((x >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
}

}  // namespace

void premultiplyAlpha(Bitmap& out, const Bitmap& source) {
    out.create(source.width(), source.height(), PixelRGBA);
    const uint8_t* in = source.pixels();
    uint8_t* p = out.pixels();
    // One texel a word: red and blue share one multiply, green takes another.
    for (size_t i = 0, bytes = out.byteSize(); i < bytes; i += 4) {
        uint32_t texel;
        std::memcpy(&texel, in + i, 4);
        if constexpr (std::endian::native != std::endian::little) texel = __builtin_bswap32(texel);
        uint32_t a = texel >> 24;
        uint32_t redBlue = divideLanesBy255((texel & 0x00FF00FFu) * a);
        uint32_t green = divideLanesBy255(((texel >> 8) & 0xFFu) * a);
        uint32_t result = redBlue | green << 8 | (texel & 0xFF000000u);
        if constexpr (std::endian::native != std::endian::little) result = __builtin_bswap32(result);
        std::memcpy(p + i, &result, 4);
    }
}

const Bitmap& bitmapForUpload(const Bitmap& bitmap, const TextureDescription& description, Bitmap& temporary) {
    if (bitmap.format() != PixelRGBA || !description.premultiplied) return bitmap;
    premultiplyAlpha(temporary, bitmap);
    return temporary;
}

}  // namespace vell
