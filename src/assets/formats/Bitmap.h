#pragma once
// The engine's in-memory image: 8 bits a channel in one of four pixel formats, row 0 at the
// bottom, rows packed without gaps.

#include <cstddef>
#include <cstdint>

namespace vell {

enum PixelFormat : uint32_t {
    PixelGrey = 0,       // 1 byte: grey
    PixelGreyAlpha = 1,  // 2 bytes: grey, alpha
    PixelRGB = 2,        // 3 bytes: red, green, blue
    PixelRGBA = 3,       // 4 bytes: red, green, blue, alpha
    PixelNone = 4,       // no pixels
};

// 1 to 4 for the four pixel formats, 0 for none.
uint32_t bytesPerPixel(PixelFormat format);
uint32_t bitsPerPixel(PixelFormat format);
// True for grey + alpha and RGBA; a format outside the four is fatal.
bool formatHasAlpha(PixelFormat format);

// What an image decoder delivers: a size, a format and its rows in the decoder's order.
class BitmapLoader {
public:
    virtual ~BitmapLoader() = default;
    virtual uint32_t width() const = 0;
    virtual uint32_t height() const = 0;
    virtual PixelFormat pixelFormat() const = 0;
    // Row i (width x bytes-per-pixel bytes), valid while the loader lives.
    virtual const uint8_t* row(uint32_t i) const = 0;
};

// A pixel buffer that owns its memory. Move-only; a cleared bitmap is 0 x 0 of format none.
class Bitmap {
public:
    Bitmap() = default;
    ~Bitmap() { clear(); }
    Bitmap(Bitmap&& other) noexcept;
    Bitmap& operator=(Bitmap&& other) noexcept;
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    // Allocates uninitialised pixels (freeing any held before).
    void create(uint32_t width, uint32_t height, PixelFormat format);
    void createLike(const Bitmap& source);
    void createCopy(const Bitmap& source);
    // Creates out from the loader's rows; with flip, loader row height - 1 becomes bitmap row 0.
    static void fromLoader(const BitmapLoader& loader, Bitmap& out, bool flip);
    // Takes over pixels allocated with new[] of width x height x bytes-per-pixel bytes.
    void adopt(uint8_t* pixels, uint32_t width, uint32_t height, PixelFormat format);

    void clear();
    void fillZero();
    // Every pixel (r, g, b, a); fatal for a bitmap with pixels that is not RGBA.
    void fill(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    // Each 2 x 2 block holds black, blue, red and green (RGB and RGBA; others unchanged).
    void fillTestPattern();
    // out is source on the smallest power-of-two canvas that holds it, zero elsewhere.
    static void padToPowerOfTwo(Bitmap& out, const Bitmap& source);
    // Replaces the bitmap with the RGBA image the platform decoder reads from path, its rows in
    // the decoder's order (top first); false, bitmap untouched, when it cannot.
    bool loadImage(const char* path);
    // Writes the pixels as a PNG through the platform encoder, row 0 as the file's first row.
    bool savePNG(const char* path) const;

    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    PixelFormat format() const { return format_; }
    uint8_t* pixels() { return pixels_; }
    const uint8_t* pixels() const { return pixels_; }
    uint8_t* pixelsEnd() { return pixels_ + byteSize(); }
    const uint8_t* pixelsEnd() const { return pixels_ + byteSize(); }
    bool hasPixels() const { return pixels_ != nullptr; }
    uint8_t* row(uint32_t i) { return pixels_ + size_t(i) * rowBytes(); }
    const uint8_t* row(uint32_t i) const { return pixels_ + size_t(i) * rowBytes(); }
    size_t rowBytes() const { return size_t(width_) * bytesPerPixel(); }
    size_t byteSize() const { return rowBytes() * height_; }
    uint32_t bytesPerPixel() const { return vell::bytesPerPixel(format_); }
    uint32_t bitsPerPixel() const { return vell::bitsPerPixel(format_); }
    static bool sameSize(const Bitmap& a, const Bitmap& b) {
        return a.width_ == b.width_ && a.height_ == b.height_;
    }

private:
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    PixelFormat format_ = PixelNone;
    uint8_t* pixels_ = nullptr;
};

// Copies source into destination at (x, y), clipped, converting the pixel format; mirroring
// reverses the clipped part.
void blitBitmap(Bitmap& destination, const Bitmap& source, int32_t x, int32_t y, bool mirrorX, bool mirrorY);
// As blitBitmap, but adds each byte (mod 256); both bitmaps must be RGBA.
void addBitmap(Bitmap& destination, const Bitmap& source, int32_t x, int32_t y, bool mirrorX, bool mirrorY);
// Draws source over destination by the source's alpha; both RGBA and of the same size (else fatal).
void blendBitmap(Bitmap& destination, const Bitmap& source);
// Alpha-weighted box blur of the given radius along rows / columns; strength scales the result.
// Both RGBA and of the same size (else fatal). The cost per pixel does not depend on the radius.
void blurBitmapHorizontal(Bitmap& destination, const Bitmap& source, uint32_t radius, float strength);
void blurBitmapVertical(Bitmap& destination, const Bitmap& source, uint32_t radius, float strength);
// A glow of the given radius around an RGBA source (else fatal), on a canvas ceil(radius) + 1
// larger on every side.
void glowBitmap(Bitmap& out, const Bitmap& source, float radius, float glowStrength, float centreWeight);

}  // namespace vell
