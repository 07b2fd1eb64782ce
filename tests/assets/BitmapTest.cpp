// The bitmap model: loader rows, blits with clipping, mirroring and conversion, composition,
// blurs, glow and padding.

#include "TestSupport.h"

#include "assets/formats/Bitmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace vell;

namespace {

// The bytes run row after row with no gaps and must number w * h * bytes per pixel: a 2 by 1 RGBA
// bitmap takes 8. The copy is a single run over the whole buffer, so the list in a test reads in
// the same order as the rows.
Bitmap makeBitmap(uint32_t w, uint32_t h, PixelFormat format, std::vector<uint8_t> bytes) {
    Bitmap b;
    b.create(w, h, format);
    EXPECT_EQ(bytes.size(), b.byteSize());
    std::copy(bytes.begin(), bytes.end(), b.pixels());
    return b;
}

// Every byte from a small hash of its index, so that blits show which source byte went where.
Bitmap patterned(uint32_t w, uint32_t h, PixelFormat format, uint32_t seed = 1) {
    // The shift by 5 brings better mixed bits of the product into the low byte that is kept. With
    // seed 1, byte 0 is 97 >> 5 = 3 and byte 1 is 208, so neighbours differ visibly. The same
    // size, format and seed give the same bytes on each run.
    Bitmap b;
    b.create(w, h, format);
    for (size_t i = 0; i < b.byteSize(); ++i) b.pixels()[i] = uint8_t((i * 2654435761u + seed * 97) >> 5);
    return b;
}

// Copies one pixel in its own format, so the result has 1 to 4 bytes and the expected list must
// have the same length. x and y are not checked here; they must lie inside the bitmap.
std::vector<uint8_t> pixelAt(const Bitmap& b, uint32_t x, uint32_t y) {
    const uint8_t* p = b.row(y) + x * b.bytesPerPixel();
    return std::vector<uint8_t>(p, p + b.bytesPerPixel());
}

// Takes the whole buffer including alpha, so comparing two results covers the contents but not
// width, height or format.
std::vector<uint8_t> bytes(const Bitmap& b) {
    return std::vector<uint8_t>(b.pixels(), b.pixelsEnd());
}

// The smallest loader whose row order can be seen: one grey column with 10 in row 0 and 20 in row
// 1.
class TwoRowLoader : public BitmapLoader {
public:
    uint32_t width() const override { return 1; }
    uint32_t height() const override { return 2; }
    PixelFormat pixelFormat() const override { return PixelGrey; }
    // Hands out a pointer into the loader itself, so the loader has to outlive any use of the row.
    const uint8_t* row(uint32_t i) const override { return &rows_[i]; }

private:
    uint8_t rows_[2] = {10, 20};
};

TEST(Bitmap, FromLoaderFlipsRowsWhenAsked) {
    TwoRowLoader loader;
    Bitmap out;
    // With flipping on, the loader's row 1 becomes row 0 of the result, giving 20, 10. The second
    // call reuses the same output bitmap, so it must replace the earlier pixels.
    Bitmap::fromLoader(loader, out, true);
    EXPECT_EQ(bytes(out), (std::vector<uint8_t>{20, 10}));
    Bitmap::fromLoader(loader, out, false);
    EXPECT_EQ(bytes(out), (std::vector<uint8_t>{10, 20}));
}

TEST(Bitmap, FormatSizesAndAlpha) {
    struct Case {
        PixelFormat format;
        uint32_t bytes;
        bool alpha;
    };
    for (Case c : {Case{PixelGrey, 1, false}, Case{PixelGreyAlpha, 2, true}, Case{PixelRGB, 3, false},
                   Case{PixelRGBA, 4, true}}) {
        EXPECT_EQ(bytesPerPixel(c.format), c.bytes);
        EXPECT_EQ(bitsPerPixel(c.format), c.bytes * 8);
        EXPECT_EQ(formatHasAlpha(c.format), c.alpha);
    }
    // PixelNone has the value 4, just past the four real formats, and the message prints that
    // number. Changing the order of the enum would change the text expected here.
    EXPECT_FATAL(formatHasAlpha(PixelNone), "formatHasAlpha: Invalid pixel format 4");
}

TEST(Bitmap, CopiesMovesAndClears) {
    Bitmap a = patterned(3, 2, PixelRGB);
    Bitmap copy;
    copy.createCopy(a);
    EXPECT_EQ(bytes(copy), bytes(a));
    Bitmap moved = std::move(copy);
    // Reads the bitmap after it was moved from: it must no longer claim pixels, since moved now
    // holds them.
    EXPECT_FALSE(copy.hasPixels());
    EXPECT_EQ(bytes(moved), bytes(a));
    moved.clear();
    EXPECT_EQ(moved.width(), 0u);
    // Clearing resets the format as well as the size, so a cleared bitmap looks like one that was
    // never created.
    EXPECT_EQ(moved.format(), PixelNone);
    EXPECT_FALSE(moved.hasPixels());
}

TEST(Bitmap, FillIsForRGBAOnly) {
    Bitmap b;
    b.create(2, 1, PixelRGBA);
    b.fill(1, 2, 3, 4);
    EXPECT_EQ(bytes(b), (std::vector<uint8_t>{1, 2, 3, 4, 1, 2, 3, 4}));
    // Creating again on a bitmap that already has pixels must take over the new format, otherwise
    // the fill below would still be accepted.
    b.create(2, 1, PixelRGB);
    EXPECT_FATAL(b.fill(1, 2, 3, 4), "fill: Bitmap is not RGBA");
}

TEST(Bitmap, TestPatternBlocks) {
    Bitmap b;
    // At 2 by 2 each of the four blocks is one pixel: black and blue in row 0, red and green in
    // row 1. The RGB canvas further down has to give the same colours with the alpha byte left
    // out.
    b.create(2, 2, PixelRGBA);
    b.fillTestPattern();
    EXPECT_EQ(pixelAt(b, 0, 0), (std::vector<uint8_t>{0, 0, 0, 255}));
    EXPECT_EQ(pixelAt(b, 1, 0), (std::vector<uint8_t>{0, 0, 255, 255}));
    EXPECT_EQ(pixelAt(b, 0, 1), (std::vector<uint8_t>{255, 0, 0, 255}));
    EXPECT_EQ(pixelAt(b, 1, 1), (std::vector<uint8_t>{0, 255, 0, 255}));
    b.create(2, 2, PixelRGB);
    b.fillTestPattern();
    EXPECT_EQ(pixelAt(b, 1, 1), (std::vector<uint8_t>{0, 255, 0}));
}

TEST(Blit, ClipsAtEveryEdge) {
    struct Case {
        int32_t x, y;
        uint32_t dx0, dy0, sx0, sy0, cols, rows;  // expected area: destination start, source start, size
    };
    // A negative position skips source pixels: x = -2 with the 5 wide source starts at source
    // column 2 and leaves 3 columns. A position near the far edge shortens the area: at 4, 5 only
    // 8 - 4 = 4 columns and 8 - 5 = 3 rows fit. The last four positions touch the destination's
    // border from outside, where an off-by-one in the clipping would copy a row or column.
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0, 5, 4},     {-2, 0, 0, 0, 2, 0, 3, 4},   {0, -3, 0, 0, 0, 3, 5, 1},
        {4, 5, 4, 5, 0, 0, 4, 3},     {-1, 6, 0, 6, 1, 0, 4, 2},   {-5, 0, 0, 0, 0, 0, 0, 0},
        {0, -4, 0, 0, 0, 0, 0, 0},    {8, 0, 0, 0, 0, 0, 0, 0},    {0, 8, 0, 0, 0, 0, 0, 0},
    };
    Bitmap source = patterned(5, 4, PixelGrey);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        Bitmap dst;
        dst.create(8, 8, PixelGrey);
        // Zeroing first lets the loop below also catch writes outside the expected area.
        dst.fillZero();
        blitBitmap(dst, source, c.x, c.y, false, false);
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
                bool inside = x >= c.dx0 && x < c.dx0 + c.cols && y >= c.dy0 && y < c.dy0 + c.rows;
                // Maps a destination pixel back to its source pixel. The subtractions are
                // unsigned, so they are evaluated only for pixels inside the area, where they
                // cannot wrap.
                uint8_t expected = inside ? source.row(c.sy0 + y - c.dy0)[c.sx0 + x - c.dx0] : 0;
                ASSERT_EQ(dst.row(y)[x], expected) << x << "," << y;
            }
    }
}

TEST(Blit, MirroringReversesTheClippedPart) {
    Bitmap source = makeBitmap(4, 2, PixelGrey, {1, 2, 3, 4, 5, 6, 7, 8});
    Bitmap dst;
    dst.create(3, 2, PixelGrey);
    // Clipping comes before mirroring: the row 1, 2, 3, 4 keeps 2, 3, 4 and lands as 4, 3, 2.
    // Mirroring the full row first would give 3, 2, 1 instead. The vertical flip below swaps the
    // two rows and leaves the order within them alone.
    blitBitmap(dst, source, -1, 0, true, false);  // columns 1..3 land, reversed
    EXPECT_EQ(bytes(dst), (std::vector<uint8_t>{4, 3, 2, 8, 7, 6}));
    blitBitmap(dst, source, -1, 0, false, true);
    EXPECT_EQ(bytes(dst), (std::vector<uint8_t>{6, 7, 8, 2, 3, 4}));
}

TEST(Blit, ConvertsBetweenEveryPairOfFormats) {
    // Listed in the order of the enum values 0 to 3, because the loops use one index both for this
    // array and for the cast to PixelFormat. Going from colour to grey, 10, 20, 31 becomes 20,
    // their sum 61 divided by 3 without the fraction. A source without alpha yields 255, and alpha
    // that the destination cannot hold is dropped without scaling the colour.
    Bitmap sources[4] = {makeBitmap(1, 1, PixelGrey, {90}), makeBitmap(1, 1, PixelGreyAlpha, {90, 40}),
                         makeBitmap(1, 1, PixelRGB, {10, 20, 31}), makeBitmap(1, 1, PixelRGBA, {10, 20, 31, 40})};
    // expected[destination][source]
    const std::vector<uint8_t> expected[4][4] = {
        {{90}, {90}, {20}, {20}},
        {{90, 255}, {90, 40}, {20, 255}, {20, 40}},
        {{90, 90, 90}, {90, 90, 90}, {10, 20, 31}, {10, 20, 31}},
        {{90, 90, 90, 255}, {90, 90, 90, 40}, {10, 20, 31, 255}, {10, 20, 31, 40}},
    };
    for (uint32_t d = 0; d < 4; ++d)
        for (uint32_t s = 0; s < 4; ++s) {
            Bitmap dst;
            dst.create(1, 1, PixelFormat(d));
            blitBitmap(dst, sources[s], 0, 0, false, false);
            EXPECT_EQ(bytes(dst), expected[d][s]) << "destination " << d << " source " << s;
        }
}

TEST(Blit, FormatNoneIsFatalOnlyWhenAPixelIsReached) {
    // none has no size and no format, so the first blit must finish without looking at the format.
    Bitmap none, dst;
    dst.create(2, 2, PixelRGBA);
    blitBitmap(dst, none, 0, 0, false, false);  // nothing to copy
    Bitmap oddSource;
    // Gives a bitmap of format PixelNone a real size, so one pixel overlaps the destination and
    // the format has to be examined.
    oddSource.adopt(new uint8_t[4], 1, 1, PixelNone);
    EXPECT_FATAL(blitBitmap(dst, oddSource, 0, 0, false, false), "blitBitmap: Invalid pixel format");
}

TEST(AddBitmap, SumsBytesModulo256) {
    // The sums wrap instead of stopping at 255: 100 + 200 = 300 becomes 44, and 255 + 1 becomes 0.
    // Alpha is added like the colours, and the second pixel lies outside the 1 by 1 source, so its
    // 9s must remain.
    Bitmap dst = makeBitmap(2, 1, PixelRGBA, {100, 0, 255, 1, 9, 9, 9, 9});
    Bitmap src = makeBitmap(1, 1, PixelRGBA, {200, 5, 1, 0});
    addBitmap(dst, src, 0, 0, false, false);
    EXPECT_EQ(bytes(dst), (std::vector<uint8_t>{44, 5, 0, 1, 9, 9, 9, 9}));
    addBitmap(dst, src, 3, 0, false, false);  // entirely outside: nothing, even before format checks
    Bitmap grey;
    grey.create(1, 1, PixelGrey);
    EXPECT_FATAL(addBitmap(dst, grey, 0, 0, false, false), "addBitmap: Bitmap is not RGBA");
}

TEST(BlendBitmap, DrawsBySourceAlpha) {
    struct Case {
        std::vector<uint8_t> destination, source, expected;
    };
    // In the third case the source weighs 128/255 and the destination 127/255. Blue is (50 * 128 +
    // 100 * 127) / 255 = 74.9, expected as 74, so the fraction is dropped. Alpha is mixed by the
    // same weights: (128 * 128 + 200 * 127) / 255 = 163.86 gives 163.
    const Case cases[] = {
        {{10, 20, 30, 40}, {200, 100, 50, 255}, {200, 100, 50, 255}},
        {{10, 20, 30, 40}, {200, 100, 50, 0}, {10, 20, 30, 40}},
        {{0, 255, 100, 200}, {255, 0, 50, 128}, {128, 127, 74, 163}},
    };
    for (const Case& c : cases) {
        Bitmap dst = makeBitmap(1, 1, PixelRGBA, c.destination);
        blendBitmap(dst, makeBitmap(1, 1, PixelRGBA, c.source));
        EXPECT_EQ(bytes(dst), c.expected);
    }
}

// The blur of one line of RGBA pixels summed window by window, in double precision.
std::vector<uint8_t> referenceBlur(const std::vector<const uint8_t*>& line, int radius, float strength) {
    int n = int(line.size());
    std::vector<uint8_t> out;
    // Rounds to the nearest byte and limits only the top, which suffices because strengths and
    // sums here are never negative.
    auto byte = [](double v) { return uint8_t(std::min(255.0, std::floor(v * 255.0 + 0.5))); };
    for (int x = 0; x < n; ++x) {
        double a = 0, r = 0, g = 0, b = 0;
        // The window is cut at both ends of the line; pixels beyond it count as transparent.
        for (int k = std::max(0, x - radius); k <= std::min(n - 1, x + radius); ++k) {
            double alpha = line[k][3] / 255.0;
            a += alpha;
            r += line[k][0] / 255.0 * alpha;
            g += line[k][1] / 255.0 * alpha;
            b += line[k][2] / 255.0 * alpha;
        }
        // Alphas are whole multiples of 1/255, so only a window without any alpha falls below this
        // bound. It would otherwise divide zero by zero.
        if (a < 1.0 / 255.0) {
            out.insert(out.end(), {0, 0, 0, 0});
            continue;
        }
        out.insert(out.end(), {byte(r * strength / a), byte(g * strength / a), byte(b * strength / a),
                               byte(a * strength / (2 * radius + 1))});
    }
    return out;
}

// Allows a difference of 1 per byte for rounding at another precision. The assertions return from
// this helper alone, so the calling test goes on to its next line or column.
void expectNear(const std::vector<uint8_t>& actual, const std::vector<uint8_t>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) ASSERT_NEAR(actual[i], expected[i], 1) << "byte " << i;
}

TEST(Blur, MatchesAWindowSumAtEveryRadius) {
    struct Case {
        uint32_t w, h, radius;
        float strength;
    };
    // Radius 0 has a window of one pixel, radius 20 is longer than both sides of the 9 by 12
    // bitmap, and the 1 by 1 bitmap is smaller than its window. Strength 1.5 drives values into
    // the limit of 255.
    for (Case c : {Case{17, 5, 0, 1.0f}, Case{17, 5, 1, 1.0f}, Case{17, 5, 3, 0.7f}, Case{9, 12, 20, 1.5f},
                   Case{1, 1, 2, 1.0f}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " r" << c.radius);
        Bitmap src = patterned(c.w, c.h, PixelRGBA, c.radius + 3), horizontal, vertical;
        horizontal.createLike(src);
        vertical.createLike(src);
        blurBitmapHorizontal(horizontal, src, c.radius, c.strength);
        blurBitmapVertical(vertical, src, c.radius, c.strength);
        for (uint32_t y = 0; y < c.h; ++y) {
            std::vector<const uint8_t*> line;
            // Collects pointers to pixels instead of copying them, so the reference can walk a row
            // and a column with the same code.
            for (uint32_t x = 0; x < c.w; ++x) line.push_back(src.row(y) + x * 4);
            expectNear(std::vector<uint8_t>(horizontal.row(y), horizontal.row(y) + c.w * 4),
                       referenceBlur(line, int(c.radius), c.strength));
        }
        for (uint32_t x = 0; x < c.w; ++x) {
            std::vector<const uint8_t*> line;
            std::vector<uint8_t> column;
            for (uint32_t y = 0; y < c.h; ++y) {
                line.push_back(src.row(y) + x * 4);
                // A column's pixels lie one row length apart, so they are gathered into one run to
                // match the layout of the reference output.
                column.insert(column.end(), vertical.row(y) + x * 4, vertical.row(y) + x * 4 + 4);
            }
            expectNear(column, referenceBlur(line, int(c.radius), c.strength));
        }
    }
}

TEST(Blur, UniformOpaqueImageKeepsItsColourAndFadesOnlyAtTheEdges) {
    Bitmap src, dst;
    src.create(12, 1, PixelRGBA);
    src.fill(200, 100, 50, 255);
    dst.createLike(src);
    blurBitmapHorizontal(dst, src, 2, 1.0f);
    // The window is 5 pixels. At x = 0 three of them lie on the line, giving 255 * 3 / 5 = 153,
    // and at x = 1 four, giving 204. Colour stays constant because it is divided by the alpha that
    // was really summed.
    const uint8_t expectedAlpha[] = {153, 204, 255, 255, 255, 255, 255, 255, 255, 255, 204, 153};
    for (uint32_t x = 0; x < 12; ++x)
        EXPECT_EQ(pixelAt(dst, x, 0), (std::vector<uint8_t>{200, 100, 50, expectedAlpha[x]})) << x;
}

TEST(Glow, CanvasAndWeights) {
    // One opaque white pixel; radius 1.5 weighs the 4 edge neighbours 1.25 and the corners 0.25.
    Bitmap src;
    src.create(1, 1, PixelRGBA);
    src.fill(255, 255, 255, 255);
    Bitmap out;
    // The weights equal radius squared minus distance squared: 2.25 - 1 = 1.25 beside the pixel
    // and 2.25 - 2 = 0.25 at its corners, 6 in total. At distance 2 the value is negative, so
    // nothing is drawn there. The centre shows just the source at 255 * 0.5.
    glowBitmap(out, src, 1.5f, 1.0f, 0.5f);
    ASSERT_EQ(out.width(), 1u + 2 * 2 + 2);
    ASSERT_EQ(out.format(), PixelRGBA);
    const uint32_t c = 3;  // the source pixel sits at ceil(radius) + 1
    EXPECT_EQ(pixelAt(out, c, c), (std::vector<uint8_t>(4, 128)));             // 127.5 rounds up
    EXPECT_EQ(pixelAt(out, c + 1, c), (std::vector<uint8_t>(4, 53)));          // 255 * 1.25 / 6
    EXPECT_EQ(pixelAt(out, c + 1, c + 1), (std::vector<uint8_t>(4, 11)));      // 255 * 0.25 / 6
    EXPECT_EQ(pixelAt(out, c + 2, c), (std::vector<uint8_t>(4, 0)));
    EXPECT_EQ(pixelAt(out, 0, 0), (std::vector<uint8_t>(4, 0)));

    glowBitmap(out, src, 0.5f, 1.0f, 1.0f);  // ceil(0.5) = 1: four pixels wider, and no taps
    EXPECT_EQ(out.width(), 5u);
    EXPECT_EQ(out.height(), 5u);
    EXPECT_EQ(pixelAt(out, 2, 2), (std::vector<uint8_t>(4, 255)));
    EXPECT_EQ(pixelAt(out, 1, 2), (std::vector<uint8_t>(4, 0)));
}

TEST(Bitmap, FiltersRefuseBitmapsTheyWouldOverrun) {
    // The smaller bitmap differs by a single column, so a comparison of heights alone would let it
    // pass. The RGB bitmap has the right size but the wrong format, which separates the two
    // messages.
    Bitmap rgba = patterned(4, 4, PixelRGBA), smaller = patterned(3, 4, PixelRGBA), rgb = patterned(4, 4, PixelRGB);
    Bitmap out;
    EXPECT_FATAL(blendBitmap(rgba, smaller), "blendBitmap: Bitmaps differ in size");
    EXPECT_FATAL(blendBitmap(rgba, rgb), "blendBitmap: Bitmap is not RGBA");
    EXPECT_FATAL(blurBitmapHorizontal(smaller, rgba, 1, 1.0f), "blurBitmapHorizontal: Bitmaps differ in size");
    EXPECT_FATAL(blurBitmapVertical(rgb, rgba, 1, 1.0f), "blurBitmapVertical: Bitmap is not RGBA");
    EXPECT_FATAL(glowBitmap(out, rgb, 1.0f, 1.0f, 1.0f), "glowBitmap: Bitmap is not RGBA");
}

TEST(PadToPowerOfTwo, PlacesTheSourceBottomLeftOnAZeroCanvas) {
    struct Case {
        uint32_t w, h, paddedW, paddedH;
    };
    // 5 grows to 8 and 17 to 32, while 8 and 1 are powers of two already and stay. A width of 0
    // becomes 1, so an empty source still gives a canvas, here 1 by 2 and all zero.
    for (Case c : {Case{5, 8, 8, 8}, Case{1, 1, 1, 1}, Case{3, 17, 4, 32}, Case{0, 2, 1, 2}}) {
        Bitmap src = patterned(c.w, c.h, PixelGreyAlpha), out;
        Bitmap::padToPowerOfTwo(out, src);
        // The size is asserted first because the pixel loop below would read outside a smaller
        // canvas.
        ASSERT_EQ(out.width(), c.paddedW);
        ASSERT_EQ(out.height(), c.paddedH);
        ASSERT_EQ(out.format(), PixelGreyAlpha);
        // A source pixel keeps its own x and y, so the padding lies at the higher columns and
        // rows.
        for (uint32_t y = 0; y < c.paddedH; ++y)
            for (uint32_t x = 0; x < c.paddedW; ++x)
                ASSERT_EQ(pixelAt(out, x, y), (x < c.w && y < c.h) ? pixelAt(src, x, y) : std::vector<uint8_t>(2, 0));
    }
}

}  // namespace

namespace {

TEST(Bitmap, SavesAndLoadsThroughThePlatformCodec) {
    test::TempDir dir;
    Bitmap source;
    source.create(3, 2, PixelRGBA);
    // Every fourth byte is alpha and stays 255, so the colours survive a codec that multiplies
    // them by alpha. The other bytes wrap past 255, for instance i = 13 gives 273 - 256 = 17.
    for (size_t i = 0; i < source.byteSize(); ++i) source.pixels()[i] = (i % 4 == 3) ? 255 : uint8_t(i * 21);
    ASSERT_TRUE(source.savePNG(dir.file("saved.png").c_str()));
    Bitmap back;
    ASSERT_TRUE(back.loadImage(dir.file("saved.png").c_str()));
    EXPECT_EQ(back.format(), PixelRGBA);
    EXPECT_EQ(bytes(back), bytes(source));

    // ImageMagick's view of the file: row 0 is the file's first (top) row.
    ASSERT_TRUE(std::system(("convert " + dir.file("saved.png") + " -depth 8 rgba:" + dir.file("saved.rgba")).c_str()) == 0);
    // The converted file is bare pixels, 4 bytes each with no header, so its first 4 bytes are the
    // top left pixel. Matching row 0 shows that bitmap rows are saved from the top down, which a
    // round trip alone could not show.
    std::FILE* f = std::fopen(dir.file("saved.rgba").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    uint8_t first[4] = {};
    ASSERT_EQ(std::fread(first, 1, 4, f), 4u);
    std::fclose(f);
    EXPECT_EQ(std::vector<uint8_t>(first, first + 4), pixelAt(source, 0, 0));

    // A failed load must leave the bitmap's earlier pixels in place.
    EXPECT_FALSE(back.loadImage(dir.file("missing.png").c_str()));
    EXPECT_EQ(bytes(back), bytes(source));
}

}  // namespace
