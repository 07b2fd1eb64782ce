#pragma once
// An image of floating-point RGBA pixels (nominally 0 to 1), row after row, for filters that
// need more than 8 bits a channel; converts to and from `Bitmap`.

#include "assets/formats/Bitmap.h"
#include "core/math/Vector4.h"

#include <cstdint>
#include <memory>

namespace vell {

// (x + y + z) / 3 of a colour.
inline float averageRGB(const Vector3& colour) {
    return (colour.x + colour.y + colour.z) / 3.0f;
}
inline float averageRGB(const Vector4& colour) {
    return (colour.x + colour.y + colour.z) / 3.0f;
}

class FloatBitmap {
public:
    // A zeroed image of this size (freeing any held before).
    void create(uint32_t width, uint32_t height);
    void createCopy(const FloatBitmap& source);
    void destroy();

    void fill(const Vector4& colour);
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    Vector4* pixels() { return pixels_.get(); }
    const Vector4* pixels() const { return pixels_.get(); }
    Vector4* pixel(uint32_t x, uint32_t y) { return pixels_.get() + size_t(y) * width_ + x; }
    const Vector4* pixel(uint32_t x, uint32_t y) const { return pixels_.get() + size_t(y) * width_ + x; }
    void setPixel(uint32_t x, uint32_t y, const Vector4& colour) { *pixel(x, y) = colour; }

    // Each byte / 255; grey spreads to red, green and blue, and a missing alpha is 1. Format none
    // is fatal.
    void fromBitmap(const Bitmap& source);
    // out becomes this image in the given format, each value x 255 rounded (halves away from zero)
    // and clamped to 0..255; grey is the average of red, green and blue. Format none is fatal.
    void toBitmap(Bitmap& out, PixelFormat format) const;

private:
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    std::unique_ptr<Vector4[]> pixels_;
};

}  // namespace vell
