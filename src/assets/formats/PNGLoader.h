#pragma once
// PNG decoding through libpng. Only 8-bit images are taken; palette images deliver their indices
// as grey (the palette is not applied).

#include "assets/formats/Bitmap.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vell {

class DataStream;

// Decodes a whole PNG held in memory at construction. Throws Exception(InvalidData) for a file
// that is not a PNG, is cut short or corrupt, is not 8 bits a channel, or has an unknown colour
// type; std::bad_alloc when libpng cannot be set up.
class PNGLoader : public BitmapLoader {
public:
    PNGLoader(const uint8_t* data, size_t size);
    explicit PNGLoader(const DataStream& stream);
    ~PNGLoader() override;

    uint32_t width() const override { return width_; }
    uint32_t height() const override { return height_; }
    PixelFormat pixelFormat() const override { return format_; }
    // Row i of the image, top row first.
    const uint8_t* row(uint32_t i) const override { return pixels_.get() + size_t(i) * rowBytes_; }

private:
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    PixelFormat format_ = PixelNone;
    size_t rowBytes_ = 0;
    std::unique_ptr<uint8_t[]> pixels_;
};

// Decodes a PNG straight into out, bottom row first: the same result as `Bitmap::fromLoader` over a
// `PNGLoader` with flip set, without the intermediate copy. Throws as the loader does; out is
// untouched on failure.
void readPNG(const uint8_t* data, size_t size, Bitmap& out);

}  // namespace vell
