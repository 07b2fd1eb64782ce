/*
 * Manages the memory behind bitmaps and carries out the copying, blending, blurring and glowing
 * done on them. Creating or adopting frees the pixels held before, so an output bitmap must not
 * also be the source unless the method checks for it. Blits and adds first clip both axes, then
 * fetch source pixels through one helper that mirrors inside the clipped area. Blits convert
 * between formats by way of a common texel, while adding, blending, blurring and glowing work on
 * RGBA bytes alone.
 */
#include "assets/formats/Bitmap.h"

#include "core/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace vell {

namespace {

const char* const kModule = "Bitmap";

// Nearest integer, halves away from zero, clamped to a byte.
uint8_t roundToByte(float value) {
    float r = std::round(value);
    // The negated test also catches NaN, which would otherwise reach the cast, where its result is
    // undefined.
    if (!(r > 0.0f)) return 0;
    if (r >= 255.0f) return 255;
    return static_cast<uint8_t>(r);
}

// One pixel of any format spread into colour, alpha and its grey value.
struct Texel {
    uint32_t r, g, b, a, grey;
};

// Formats without alpha load as opaque, 255. The grey of a colour pixel is the plain average
// rounded down: (10, 20, 40) gives 70 / 3 = 23.
inline Texel loadTexel(PixelFormat format, const uint8_t* p) {
    switch (format) {
        case PixelGrey: return {p[0], p[0], p[0], 255, p[0]};
        case PixelGreyAlpha: return {p[0], p[0], p[0], p[1], p[0]};
        case PixelRGB: return {p[0], p[1], p[2], 255, (uint32_t(p[0]) + p[1] + p[2]) / 3};
        default: return {p[0], p[1], p[2], p[3], (uint32_t(p[0]) + p[1] + p[2]) / 3};
    }
}

inline void storeTexel(PixelFormat format, uint8_t* p, const Texel& t) {
    switch (format) {
        case PixelGrey: p[0] = uint8_t(t.grey); break;
        case PixelGreyAlpha: p[0] = uint8_t(t.grey); p[1] = uint8_t(t.a); break;
        case PixelRGB: p[0] = uint8_t(t.r); p[1] = uint8_t(t.g); p[2] = uint8_t(t.b); break;
        default: p[0] = uint8_t(t.r); p[1] = uint8_t(t.g); p[2] = uint8_t(t.b); p[3] = uint8_t(t.a); break;
    }
}

// The part of a source line that lands inside a destination line when placed at pos.
struct Span {
    int64_t destinationStart;
    int64_t sourceStart;
    int64_t count;  // <= 0: nothing lands
};

// Placing 10 source pixels at -3 on a line of 5 skips the first 3, leaves 7 and is cut to 5:
// destinationStart 0, sourceStart 3, count 5. Placing 3 pixels at 4 on the same line leaves a
// count of 1. A placement wholly outside gives a count of zero or less, which BlitArea::empty
// tests.
Span clipSpan(int32_t pos, uint32_t sourceLength, uint32_t destinationLength) {
    Span s;
    int64_t available;
    if (pos >= 0) {
        s.destinationStart = pos;
        s.sourceStart = 0;
        available = sourceLength;
    } else {
        s.destinationStart = 0;
        // Widening before the negation matters for the lowest int32_t, whose positive counterpart
        // does not fit in 32 bits.
        s.sourceStart = -int64_t(pos);
        available = int64_t(sourceLength) + pos;
    }
    s.count = available;
    if (s.destinationStart + available > int64_t(destinationLength))
        s.count = int64_t(destinationLength) - s.destinationStart;
    return s;
}

struct BlitArea {
    Span columns, rows;
    bool empty() const { return columns.count <= 0 || rows.count <= 0; }
};

BlitArea clipBlit(const Bitmap& destination, const Bitmap& source, int32_t x, int32_t y) {
    return {clipSpan(x, source.width(), destination.width()), clipSpan(y, source.height(), destination.height())};
}

// Mirroring reverses the pixels that survived clipping, not the whole source line. With
// sourceStart 3 and count 5, j = 0 reads column 7 and j = 4 reads column 3. The area must not be
// empty, and i and j must stay below its counts.
inline const uint8_t* sourcePixel(const Bitmap& source, const BlitArea& area, int64_t i, int64_t j, bool mirrorX,
                                  bool mirrorY) {
    int64_t sx = area.columns.sourceStart + (mirrorX ? area.columns.count - 1 - j : j);
    int64_t sy = area.rows.sourceStart + (mirrorY ? area.rows.count - 1 - i : i);
    return source.row(uint32_t(sy)) + size_t(sx) * source.bytesPerPixel();
}

// Gives 1 for 0 and leaves exact powers as they are. The 64-bit p lets the loop end for v above
// 2^31, where a 32-bit one would wrap to zero and never get there.
uint64_t nextPowerOfTwo(uint32_t v) {
    uint64_t p = 1;
    while (p < v) p <<= 1;
    return p;
}

// Running sums of one blur window: alpha and alpha-weighted colours, bytes taken as 0..1.
struct BlurSums {
    float a = 0, r = 0, g = 0, b = 0;

    // Colours are weighted by alpha so that a fully transparent pixel adds nothing, whatever
    // colour its bytes hold.
    void add(const uint8_t* p) {
        float alpha = p[3] / 255.0f;
        a += alpha;
        r += p[0] / 255.0f * alpha;
        g += p[1] / 255.0f * alpha;
        b += p[2] / 255.0f * alpha;
    }
    void remove(const uint8_t* p) {
        float alpha = p[3] / 255.0f;
        a -= alpha;
        r -= p[0] / 255.0f * alpha;
        g -= p[1] / 255.0f * alpha;
        b -= p[2] / 255.0f * alpha;
    }
};

// Adding 0.5 before the truncating cast rounds to nearest. Both limits are tested before the cast,
// and NaN ends up as 0.
inline uint8_t blurByte(float value) {
    float v = value * 255.0f + 0.5f;
    if (v > 255.0f) return 255;
    if (!(v > 0.0f)) return 0;
    return static_cast<uint8_t>(v);
}

// Colour is divided by the alpha gathered, which undoes the weighting, but alpha is divided by the
// full window. With radius 1 and strength 1, one opaque red pixel among three clear ones in the
// window gives red 255 and alpha 255 / 3 = 85. Below the threshold the pixel is cleared, so
// rounding residue left in the running sums is never used as a divisor.
inline void writeBlurred(uint8_t* out, const BlurSums& s, float strength, float windowPixels) {
    if (s.a >= 0.003921569f) {
        out[0] = blurByte(s.r * strength / s.a);
        out[1] = blurByte(s.g * strength / s.a);
        out[2] = blurByte(s.b * strength / s.a);
        out[3] = blurByte(s.a * strength / windowPixels);
    } else {
        out[0] = out[1] = out[2] = out[3] = 0;
    }
}

void requireRGBA(const Bitmap& bitmap, const char* operation) {
    if (bitmap.format() != PixelRGBA) fatal(kModule, "%s: Bitmap is not RGBA", operation);
}

// The filters read and write both bitmaps as RGBA of one size; anything else would run past a buffer.
void requireSameSizeRGBA(const Bitmap& destination, const Bitmap& source, const char* operation) {
    requireRGBA(destination, operation);
    requireRGBA(source, operation);
    if (!Bitmap::sameSize(destination, source)) fatal(kModule, "%s: Bitmaps differ in size", operation);
}

}  // namespace

uint32_t bytesPerPixel(PixelFormat format) {
    static const uint32_t kBytes[] = {1, 2, 3, 4, 0};
    // The table needs an entry for each value up to PixelNone; larger values answer 0 instead of
    // reading past it.
    return format <= PixelNone ? kBytes[format] : 0;
}

uint32_t bitsPerPixel(PixelFormat format) {
    return bytesPerPixel(format) * 8;
}

bool formatHasAlpha(PixelFormat format) {
    switch (format) {
        case PixelGrey:
        case PixelRGB: return false;
        case PixelGreyAlpha:
        case PixelRGBA: return true;
        default: fatal(kModule, "formatHasAlpha: Invalid pixel format %u", unsigned(format));
    }
}

Bitmap::Bitmap(Bitmap&& other) noexcept
    : width_(other.width_), height_(other.height_), format_(other.format_), pixels_(other.pixels_) {
    // The source must let go of the buffer, or both destructors would delete it.
    other.width_ = other.height_ = 0;
    other.format_ = PixelNone;
    other.pixels_ = nullptr;
}

Bitmap& Bitmap::operator=(Bitmap&& other) noexcept {
    if (this != &other) {
        // After this call the bitmap is in the cleared state, and the swaps hand exactly that
        // state to other.
        clear();
        std::swap(width_, other.width_);
        std::swap(height_, other.height_);
        std::swap(format_, other.format_);
        std::swap(pixels_, other.pixels_);
    }
    return *this;
}

void Bitmap::create(uint32_t width, uint32_t height, PixelFormat format) {
    clear();
    width_ = width;
    height_ = height;
    format_ = format;
    // byteSize reads the three fields set just above, so they must come first. At least one byte
    // is allocated, so hasPixels is true even for a 0 x 0 bitmap after create.
    pixels_ = new uint8_t[std::max<size_t>(byteSize(), 1)];
}

void Bitmap::createLike(const Bitmap& source) {
    create(source.width_, source.height_, source.format_);
}

void Bitmap::createCopy(const Bitmap& source) {
    // Without this test createLike would free the very pixels that are to be copied.
    if (&source == this) return;
    createLike(source);
    if (source.pixels_) std::memcpy(pixels_, source.pixels_, byteSize());
}

void Bitmap::fromLoader(const BitmapLoader& loader, Bitmap& out, bool flip) {
    uint32_t height = loader.height();
    out.create(loader.width(), height, loader.pixelFormat());
    size_t rowBytes = out.rowBytes();
    for (uint32_t k = 0; k < height; ++k)
        std::memcpy(out.row(k), loader.row(flip ? height - 1 - k : k), rowBytes);
}

void Bitmap::adopt(uint8_t* pixels, uint32_t width, uint32_t height, PixelFormat format) {
    // This frees the current buffer, so pixels must not be the one the bitmap already owns.
    clear();
    width_ = width;
    height_ = height;
    format_ = format;
    pixels_ = pixels;
}

void Bitmap::clear() {
    delete[] pixels_;
    pixels_ = nullptr;
    width_ = height_ = 0;
    format_ = PixelNone;
}

void Bitmap::fillZero() {
    if (pixels_) std::memset(pixels_, 0, byteSize());
}

void Bitmap::fill(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    // Testing the size before the format lets a cleared bitmap, whose format is PixelNone, pass
    // without a fatal report.
    if (byteSize() == 0) return;
    requireRGBA(*this, "fill");
    const uint8_t texel[4] = {r, g, b, a};
    for (uint8_t* p = pixels_; p != pixels_ + byteSize(); p += 4) std::memcpy(p, texel, 4);
}

void Bitmap::fillTestPattern() {
    if (format_ != PixelRGB && format_ != PixelRGBA) return;
    uint32_t bpp = bytesPerPixel();
    for (uint32_t i = 0; i < height_; ++i) {
        uint8_t* p = row(i);
        for (uint32_t j = 0; j < width_; ++j, p += bpp) {
            bool oddRow = i & 1, oddColumn = j & 1;
            // Even rows alternate black and blue, odd rows red and green, starting at column 0.
            p[0] = (oddRow && !oddColumn) ? 255 : 0;
            p[1] = (oddRow && oddColumn) ? 255 : 0;
            p[2] = (!oddRow && oddColumn) ? 255 : 0;
            if (bpp == 4) p[3] = 255;
        }
    }
}

void Bitmap::padToPowerOfTwo(Bitmap& out, const Bitmap& source) {
    out.create(uint32_t(nextPowerOfTwo(source.width_)), uint32_t(nextPowerOfTwo(source.height_)), source.format_);
    // New pixels are uninitialised and the blit covers just the source's area, so the rest must be
    // zeroed first. A 5 x 3 source lands in the first 5 columns and 3 rows of an 8 x 4 canvas.
    out.fillZero();
    blitBitmap(out, source, 0, 0, false, false);
}

void blitBitmap(Bitmap& destination, const Bitmap& source, int32_t x, int32_t y, bool mirrorX, bool mirrorY) {
    BlitArea area = clipBlit(destination, source, x, y);
    if (area.empty()) return;
    // The texel helpers treat any other format as RGBA, so an invalid one has to be stopped here.
    // Cleared bitmaps do not get this far, as their clipped area is empty.
    if (destination.format() > PixelRGBA || source.format() > PixelRGBA)
        fatal(kModule, "blitBitmap: Invalid pixel format");

    PixelFormat from = source.format(), to = destination.format();
    uint32_t toBytes = destination.bytesPerPixel();
    for (int64_t i = 0; i < area.rows.count; ++i) {
        uint8_t* out = destination.row(uint32_t(area.rows.destinationStart + i)) +
                       size_t(area.columns.destinationStart) * toBytes;
        // Equal formats copy a whole clipped row at once. Vertical mirroring still works because
        // it only changes which source row is picked. memcpy requires that the two rows do not
        // overlap.
        if (from == to && !mirrorX) {
            std::memcpy(out, sourcePixel(source, area, i, 0, false, mirrorY), size_t(area.columns.count) * toBytes);
            continue;
        }
        for (int64_t j = 0; j < area.columns.count; ++j, out += toBytes)
            storeTexel(to, out, loadTexel(from, sourcePixel(source, area, i, j, mirrorX, mirrorY)));
    }
}

void addBitmap(Bitmap& destination, const Bitmap& source, int32_t x, int32_t y, bool mirrorX, bool mirrorY) {
    BlitArea area = clipBlit(destination, source, x, y);
    if (area.empty()) return;
    requireRGBA(destination, "addBitmap");
    requireRGBA(source, "addBitmap");
    for (int64_t i = 0; i < area.rows.count; ++i) {
        uint8_t* out = destination.row(uint32_t(area.rows.destinationStart + i)) +
                       size_t(area.columns.destinationStart) * 4;
        for (int64_t j = 0; j < area.columns.count; ++j, out += 4) {
            const uint8_t* in = sourcePixel(source, area, i, j, mirrorX, mirrorY);
            // The sum wraps instead of saturating: 200 + 100 is stored as 44.
            for (int c = 0; c < 4; ++c) out[c] = uint8_t(out[c] + in[c]);
        }
    }
}

void blendBitmap(Bitmap& destination, const Bitmap& source) {
    requireSameSizeRGBA(destination, source, "blendBitmap");
    uint8_t* d = destination.pixels();
    const uint8_t* s = source.pixels();
    size_t count = size_t(destination.width()) * destination.height();
    for (size_t i = 0; i < count; ++i, d += 4, s += 4) {
        // With alpha 128, a source byte of 200 over 100 gives (200 * 128 + 100 * 127) / 255 = 150,
        // rounded down. The two weights add up to 255, so the result always fits a byte.
        uint32_t alpha = s[3], rest = 255 - alpha;
        for (int c = 0; c < 3; ++c) d[c] = uint8_t((s[c] * alpha + d[c] * rest) / 255);
        d[3] = uint8_t((d[3] * rest + alpha * alpha) / 255);
    }
}

// Keeps one running sum per row: each step drops the pixel leaving the window and adds the one
// entering it. The source must be a separate bitmap, because pixels are read again when they
// leave, after their place in the output has been written.
void blurBitmapHorizontal(Bitmap& destination, const Bitmap& source, uint32_t radius, float strength) {
    requireSameSizeRGBA(destination, source, "blurBitmapHorizontal");
    int64_t width = source.width(), r = radius;
    // The divisor stays at the full window size near the borders, so pixels beyond the edge count
    // as transparent and alpha fades there.
    float windowPixels = float(2 * r + 1);
    for (uint32_t y = 0; y < source.height(); ++y) {
        const uint8_t* in = source.row(y);
        uint8_t* out = destination.row(y);
        BlurSums sums;
        // Loads the part of the window right of x = 0 except its last pixel, which the loop adds.
        // With radius 2, pixels 0 and 1 are summed here and x = 0 adds pixel 2. The minimum covers
        // a radius wider than the row.
        for (int64_t p = 0; p < std::min(r, width); ++p) sums.add(in + p * 4);
        for (int64_t x = 0; x < width; ++x) {
            if (x - r - 1 >= 0) sums.remove(in + (x - r - 1) * 4);
            if (x + r < width) sums.add(in + (x + r) * 4);
            writeBlurred(out + x * 4, sums, strength, windowPixels);
        }
    }
}

void blurBitmapVertical(Bitmap& destination, const Bitmap& source, uint32_t radius, float strength) {
    requireSameSizeRGBA(destination, source, "blurBitmapVertical");
    // One window per column, advanced a row at a time so that memory is read in order.
    int64_t height = source.height(), r = radius;
    uint32_t width = source.width();
    float windowPixels = float(2 * r + 1);
    std::vector<BlurSums> sums(width);
    auto addRow = [&](int64_t y) {
        const uint8_t* in = source.row(uint32_t(y));
        for (uint32_t x = 0; x < width; ++x) sums[x].add(in + size_t(x) * 4);
    };
    // Same priming as in the horizontal blur, with whole rows in place of pixels.
    for (int64_t p = 0; p < std::min(r, height); ++p) addRow(p);
    for (int64_t y = 0; y < height; ++y) {
        if (y - r - 1 >= 0) {
            const uint8_t* in = source.row(uint32_t(y - r - 1));
            for (uint32_t x = 0; x < width; ++x) sums[x].remove(in + size_t(x) * 4);
        }
        if (y + r < height) addRow(y + r);
        uint8_t* out = destination.row(uint32_t(y));
        for (uint32_t x = 0; x < width; ++x) writeBlurred(out + size_t(x) * 4, sums[x], strength, windowPixels);
    }
}

void glowBitmap(Bitmap& out, const Bitmap& source, float radius, float glowStrength, float centreWeight) {
    requireRGBA(source, "glowBitmap");
    int64_t f = int64_t(std::ceil(radius));
    if (f < 0) f = 0;
    // Radius 2.5 gives f = 3 and pad = 4, so a 10 pixel wide source becomes 18 wide.
    int64_t pad = f + 1;
    int64_t sw = source.width(), sh = source.height();
    out.create(uint32_t(sw + 2 * pad), uint32_t(sh + 2 * pad), source.format());
    out.fillZero();

    struct Tap {
        int64_t k, l;
        float weight;
    };
    std::vector<Tap> taps;
    float total = 0.0f;
    for (int64_t l = -f; l <= f; ++l)
        for (int64_t k = -f; k <= f; ++k) {
            // The centre pixel is left out of the glow because it is added separately, scaled by
            // centreWeight.
            if (k == 0 && l == 0) continue;
            // The weight is the squared radius less the squared distance. For radius 2 the four
            // direct neighbours weigh 3, the four diagonal ones 2, and those at distance 2 weigh 0
            // and are dropped, which makes a total of 20.
            float e = radius * radius - float(k * k + l * l);
            if (e > 0.0f) {
                taps.push_back({k, l, e});
                total += e;
            }
        }

    auto inside = [&](int64_t x, int64_t y) { return x >= 0 && y >= 0 && x < sw && y < sh; };
    for (int64_t Y = 0; Y < int64_t(out.height()); ++Y) {
        uint8_t* o = out.row(uint32_t(Y));
        for (int64_t X = 0; X < int64_t(out.width()); ++X, o += 4) {
            int64_t cx = X - pad, cy = Y - pad;
            float sum[4] = {0, 0, 0, 0};
            for (const Tap& t : taps) {
                // Taps outside the source are skipped while total keeps their weight, so the glow
                // weakens away from the image.
                if (!inside(cx + t.k, cy + t.l)) continue;
                const uint8_t* p = source.row(uint32_t(cy + t.l)) + (cx + t.k) * 4;
                for (int c = 0; c < 4; ++c) sum[c] += p[c] * t.weight;
            }
            const uint8_t* centre = inside(cx, cy) ? source.row(uint32_t(cy)) + cx * 4 : nullptr;
            for (int c = 0; c < 4; ++c) {
                // A radius of 1 or less from zero up yields no taps and a total of 0; the test
                // then avoids a division by zero.
                float glow = total > 0.001f ? sum[c] * glowStrength / total : 0.0f;
                float base = centre ? centre[c] * centreWeight : 0.0f;
                o[c] = roundToByte(base + glow);
            }
        }
    }
}

}  // namespace vell
