/*
 * Converts 8-bit bitmaps to four floats a pixel and back. fromBitmap and createCopy size the image
 * through create before they fill it, and toBitmap sizes its target from this image. Pixels stay
 * packed row after row, so each conversion is one linear pass.
 */
#include "assets/formats/FloatBitmap.h"

#include "core/Log.h"

#include <algorithm>
#include <cmath>

namespace vell {

namespace {

const char* const kModule = "FloatBitmap";

uint8_t toByte(float value) {
    float r = std::round(value * 255.0f);
    // The negated test sends NaN to 0 along with negatives. For example, 0.5 gives 127.5, which
    // rounds to 128.
    if (!(r > 0.0f)) return 0;
    return r >= 255.0f ? 255 : uint8_t(r);
}

}  // namespace

void FloatBitmap::create(uint32_t width, uint32_t height) {
    width_ = width;
    height_ = height;
    // The product is widened before multiplying so that it cannot wrap at 32 bits. An image with a
    // zero side still gets one pixel, which keeps pixels() non-null.
    pixels_.reset(new Vector4[std::max<size_t>(size_t(width) * height, 1)]());
}

void FloatBitmap::createCopy(const FloatBitmap& source) {
    // Without this, create would replace the pixels with zeros before they were copied.
    if (&source == this) return;
    create(source.width_, source.height_);
    std::copy(source.pixels_.get(), source.pixels_.get() + size_t(width_) * height_, pixels_.get());
}

void FloatBitmap::destroy() {
    pixels_.reset();
    width_ = height_ = 0;
}

void FloatBitmap::fill(const Vector4& colour) {
    std::fill(pixels_.get(), pixels_.get() + size_t(width_) * height_, colour);
}

void FloatBitmap::fromBitmap(const Bitmap& source) {
    PixelFormat format = source.format();
    if (format > PixelRGBA) fatal(kModule, "fromBitmap: Invalid pixel format %u", unsigned(format));
    create(source.width(), source.height());
    uint32_t bpp = source.bytesPerPixel();
    const uint8_t* in = source.pixels();
    Vector4* out = pixels_.get();
    for (size_t i = 0, count = size_t(width_) * height_; i < count; ++i, in += bpp, ++out) {
        float a = (format == PixelGreyAlpha) ? in[1] / 255.0f : (format == PixelRGBA ? in[3] / 255.0f : 1.0f);
        // Relies on the grey formats coming before the colour ones in PixelFormat, as the range
        // checks rely on PixelRGBA being the last valid one.
        if (format <= PixelGreyAlpha) {
            float g = in[0] / 255.0f;
            *out = {g, g, g, a};
        } else {
            *out = {in[0] / 255.0f, in[1] / 255.0f, in[2] / 255.0f, a};
        }
    }
}

void FloatBitmap::toBitmap(Bitmap& out, PixelFormat format) const {
    if (format > PixelRGBA) fatal(kModule, "toBitmap: Invalid pixel format %u", unsigned(format));
    out.create(width_, height_, format);
    uint8_t* p = out.pixels();
    const Vector4* in = pixels_.get();
    for (size_t i = 0, count = size_t(width_) * height_; i < count; ++i, ++in) {
        switch (format) {
            case PixelGrey: *p++ = toByte(averageRGB(*in)); break;
            case PixelGreyAlpha:
                *p++ = toByte(averageRGB(*in));
                *p++ = toByte(in->w);
                break;
            case PixelRGB:
                *p++ = toByte(in->x);
                *p++ = toByte(in->y);
                *p++ = toByte(in->z);
                break;
            default:
                *p++ = toByte(in->x);
                *p++ = toByte(in->y);
                *p++ = toByte(in->z);
                *p++ = toByte(in->w);
                break;
        }
    }
}

}  // namespace vell
