// Font faces: rendered text against a raw FreeType computation of the same string (DejaVu Sans
// with its kern table, and Terminus's 1-bit bitmap strikes), measurements, spans and colours,
// bad sizes and files, and two threads rendering at once.

#include "TestSupport.h"

#include "assets/formats/Bitmap.h"
#include "assets/formats/FreetypeFontFace.h"
#include "assets/formats/TextSpan.h"
#include "core/DataStream.h"
#include "core/FileStream.h"
#include "core/Platform.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using namespace vell;

namespace {

// Compares text rendered by the font face class with the same text laid out by plain FreeType
// calls, byte for byte. One helper opens a face and another gathers the results of a call into a
// comparable value, which the reference class also produces. The tests use that pair for metrics,
// kerning and span colours, then turn to measurements, empty boxes, refused sizes, oversized text
// and data that is no font. The last ones render part of a longer text and run two faces on
// separate threads.
const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";  // has a 'kern' table
const char* const kDejaVuSansMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";  // has none
const char* const kTerminus = "/usr/share/fonts/opentype/terminus/terminus-normal.otb";  // 1-bit strikes only

struct Rgba {
    uint8_t r, g, b, a;
};

constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};

// Uses EXPECT because ASSERT needs a function returning void. A face that fails to load is
// therefore still returned, with the failure and its path recorded.
std::unique_ptr<FreetypeFontFace> openFace(const char* path) {
    auto face = std::make_unique<FreetypeFontFace>();
    auto data = readFileData(path);
    EXPECT_NE(data, nullptr) << path;
    EXPECT_TRUE(face->load(std::make_unique<FileStream>(std::move(data)))) << path;
    return face;
}

// Takes byte colours and divides by 255, so a channel such as 160 must come back as 160 in the
// rendered pixels. The last flag ends a span array, which carries no count.
TextSpan span(Rgba c, float size, uint32_t start, bool last) {
    return TextSpan{{c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f}, size, start, last};
}

// What one call renders: the out values and the pixels.
struct Rendered {
    // No width or height is negative, so one the call leaves unwritten stands out.
    int32_t width = -1, height = -1, ascent = -1, descent = -1;
    uint32_t bitmapWidth = 0, bitmapHeight = 0;
    std::vector<uint8_t> pixels;

    bool operator==(const Rendered&) const = default;
};

Rendered render(FreetypeFontFace& face, const std::u32string& text, const TextSpan* spans, uint32_t start = 0,
                float resolution = 72.0f, int32_t padX = 0, int32_t padY = 0) {
    Rendered r;
    Bitmap out;
    // The string's closing zero ends the text, as no length is passed. char32_t and uint32_t have
    // the same size, which the cast relies on.
    face.createTextBitmap(reinterpret_cast<const uint32_t*>(text.c_str()), spans, start, resolution, padX, padY,
                          &r.width, &r.height, &r.ascent, &r.descent, out);
    EXPECT_EQ(out.format(), PixelRGBA);
    r.bitmapWidth = out.width();
    r.bitmapHeight = out.height();
    r.pixels.assign(out.pixels(), out.pixelsEnd());
    return r;
}

// The same text laid out and rendered with FreeType alone, in a library of the test's own: the
// hinted glyph of each character at the pen (moved by the face's kerning), drawn where it has
// coverage in the colour of its character.
class RawFreetype {
public:
    explicit RawFreetype(const char* path) {
        EXPECT_EQ(FT_Init_FreeType(&library_), 0);
        EXPECT_EQ(FT_New_Face(library_, path, 0, &face_), 0);
    }
    ~RawFreetype() {
        // The face goes first: closing the library also destroys the faces opened from it, which
        // would leave this handle dangling.
        FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }
    FT_Face face() const { return face_; }

    // Works in two passes: the first places the glyphs and keeps their coverage, the second draws
    // them once the box around them is known. The text needs at least one visible glyph, since
    // otherwise the box limits keep their start values and give no usable size. There must be one
    // colour per character.
    Rendered render(const std::u32string& text, float points, int dpi, const std::vector<Rgba>& colours, int padX,
                    int padY) {
        // FreeType takes sizes in 1/64 point, so 11 points become 704. A width of 0 means the same
        // as the height.
        EXPECT_EQ(FT_Set_Char_Size(face_, 0, std::lround(points * 64), dpi, dpi), 0);
        struct Glyph {
            int left, top, width, rows;
            std::vector<uint8_t> coverage;
            Rgba colour;
        };
        std::vector<Glyph> glyphs;
        long pen = 0;
        FT_UInt previous = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            const FT_UInt index = FT_Get_Char_Index(face_, text[i]);
            FT_Vector kerning{0, 0};
            // Glyph index 0 stands for a missing character, and previous is also 0 at the start of
            // the text. Neither forms a kerning pair.
            if (FT_HAS_KERNING(face_) && previous != 0 && index != 0)
                FT_Get_Kerning(face_, previous, index, FT_KERNING_DEFAULT, &kerning);
            // Distances are in 1/64 pixel, so a kerning of -128 moves the pen back 2 whole pixels.
            pen += kerning.x >> 6;
            EXPECT_EQ(FT_Load_Glyph(face_, index, FT_LOAD_DEFAULT), 0);
            FT_GlyphSlot slot = face_->glyph;
            // Glyphs from a bitmap strike arrive already drawn; outlines still have to be
            // rendered.
            if (slot->format != FT_GLYPH_FORMAT_BITMAP) {
                EXPECT_EQ(FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL), 0);
            }
            const FT_Bitmap& b = slot->bitmap;
            // Left is measured from the start of the text and top upwards from the baseline. The
            // coverage is copied out below because the next glyph loaded reuses the slot.
            Glyph g{int(pen) + slot->bitmap_left, slot->bitmap_top, int(b.width), int(b.rows), {}, colours[i]};
            for (int y = 0; y < g.rows; ++y)
                for (int x = 0; x < g.width; ++x) {
                    // The pitch is the distance between rows in bytes, which can differ from the
                    // width because of padding or packed bits.
                    const uint8_t* row = b.buffer + y * b.pitch;
                    // In 1-bit glyphs the leftmost pixel is the highest bit: x = 10 is bit 5 of
                    // byte 1. A set bit becomes full coverage, 255.
                    g.coverage.push_back(b.pixel_mode == FT_PIXEL_MODE_MONO
                                             ? ((row[x / 8] >> (7 - x % 8)) & 1) * 255
                                             : row[x]);
                }
            // Blank glyphs such as spaces do not widen the box, but the pen still advances past
            // them.
            if (g.width > 0 && g.rows > 0) glyphs.push_back(std::move(g));
            pen += slot->advance.x >> 6;
            previous = index;
        }
        int xMin = 1 << 30, xMax = -(1 << 30), yMin = 1 << 30, yMax = -(1 << 30);
        for (const Glyph& g : glyphs) {
            xMin = std::min(xMin, g.left);
            xMax = std::max(xMax, g.left + g.width);
            // Heights count upwards, so a glyph with top 12 and 15 rows reaches down to -3.
            yMin = std::min(yMin, g.top - g.rows);
            yMax = std::max(yMax, g.top);
        }
        Rendered r;
        r.width = xMax - xMin + 2 * padX;
        r.height = yMax - yMin + 2 * padY;
        r.ascent = yMax;
        r.descent = yMin;
        r.bitmapWidth = r.width;
        r.bitmapHeight = r.height;
        r.pixels.assign(size_t(r.width) * r.height * 4, 0);
        for (const Glyph& g : glyphs)
            for (int y = 0; y < g.rows; ++y)
                for (int x = 0; x < g.width; ++x) {
                    const uint8_t c = g.coverage[y * g.width + x];
                    // Skipping empty pixels keeps a neighbour's pixels where two glyph boxes
                    // overlap. Where both have coverage, the later glyph replaces the earlier
                    // without blending.
                    if (c == 0) continue;
                    // Turns upward heights into downward rows: with yMax 18, a glyph top of 13 and
                    // padY 2, the glyph's first row lands in row 7.
                    uint8_t* p = &r.pixels[(size_t(yMax - g.top + y + padY) * r.width + (g.left - xMin + x + padX)) * 4];
                    p[0] = g.colour.r;
                    p[1] = g.colour.g;
                    p[2] = g.colour.b;
                    // Coverage scales the alpha alone and the fraction is dropped: 200 * 128 / 255
                    // gives 100. Red, green and blue stay at full strength.
                    p[3] = uint8_t(g.colour.a * c / 255);
                }
        return r;
    }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

std::vector<Rgba> repeat(Rgba colour, size_t count) {
    return std::vector<Rgba>(count, colour);
}

TEST(FreetypeFontFace, RendersTheMetricsAndPixelsOfRawFreetype) {
    struct Case {
        const char* font;
        std::u32string text;
        float points;
        int dpi;
        int padX, padY;
    };
    const Case cases[] = {
        {kDejaVuSans, U"Hello, AVA World!", 24.0f, 72, 3, 2},
        {kDejaVuSans, U"Wavy Tj \u00e9\u20ac", 11.0f, 96, 0, 0},  // kerned pairs, accents, a small size
        {kDejaVuSansMono, U"AV{x}", 30.0f, 72, 1, 5},
        {kTerminus, U"Hi, [mono]!", 16.0f, 72, 2, 2},  // 1-bit glyphs that are bitmaps already
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.font);
        auto face = openFace(c.font);
        // Four different channel values, with alpha below 255, so swapped channels or unscaled
        // alpha would show.
        const TextSpan spans[] = {span({255, 160, 32, 200}, c.points, 0, true)};
        RawFreetype raw(c.font);
        const Rendered expected = raw.render(c.text, c.points, c.dpi, repeat({255, 160, 32, 200}, c.text.size()),
                                             c.padX, c.padY);
        const Rendered actual = render(*face, c.text, spans, 0, float(c.dpi), c.padX, c.padY);
        EXPECT_EQ(actual.width, expected.width);
        EXPECT_EQ(actual.height, expected.height);
        EXPECT_EQ(actual.ascent, expected.ascent);
        EXPECT_EQ(actual.descent, expected.descent);
        EXPECT_EQ(actual.bitmapWidth, uint32_t(expected.width));
        EXPECT_EQ(actual.bitmapHeight, uint32_t(expected.height));
        EXPECT_TRUE(actual.pixels == expected.pixels);
    }
}

TEST(FreetypeFontFace, AppliesTheKernTable) {
    auto face = openFace(kDejaVuSans);
    RawFreetype raw(kDejaVuSans);
    const TextSpan spans[] = {span(kRed, 24.0f, 0, true)};
    // The pair is kerned at this size, so the two glyphs sit closer than their advances say.
    FT_Set_Char_Size(raw.face(), 0, 24 * 64, 72, 72);
    FT_Vector kerning;
    FT_Get_Kerning(raw.face(), FT_Get_Char_Index(raw.face(), 'A'), FT_Get_Char_Index(raw.face(), 'V'),
                   FT_KERNING_DEFAULT, &kerning);
    // Without real kerning at this size the comparisons below would prove nothing.
    ASSERT_LT(kerning.x >> 6, 0);
    EXPECT_EQ(render(*face, U"AV", spans), raw.render(U"AV", 24.0f, 72, repeat(kRed, 2), 0, 0));

    face->setSize(24.0f, 72.0f);
    // advance() is expected to match the unhinted advance, whereas the rendering above matches
    // hinted glyphs, so the reference loads the glyph again without hinting.
    FT_Load_Glyph(raw.face(), FT_Get_Char_Index(raw.face(), 'V'), FT_LOAD_NO_HINTING | FT_LOAD_NO_AUTOHINT);
    const int32_t unhinted = int32_t(raw.face()->glyph->advance.x >> 6);
    // A previous character of 0 means there is none, so no kerning is added.
    EXPECT_EQ(face->advance(0, 'V'), unhinted);
    EXPECT_EQ(face->advance('A', 'V'), unhinted + int32_t(kerning.x >> 6));

    // A face without a kern table never kerns.
    auto mono = openFace(kDejaVuSansMono);
    mono->setSize(24.0f, 72.0f);
    EXPECT_EQ(mono->advance('A', 'V'), mono->advance(0, 'V'));
}

TEST(FreetypeFontFace, LineHeightFollowsTheSize) {
    auto face = openFace(kDejaVuSans);
    RawFreetype raw(kDejaVuSans);
    // The arguments are points and resolution: 72 points at 32 dpi make 32 pixels. The line height
    // must exceed that.
    face->setSize(72.0f, 32.0f);
    FT_Set_Char_Size(raw.face(), 0, 72 * 64, 32, 32);
    EXPECT_EQ(face->lineHeight(), int32_t(raw.face()->size->metrics.height >> 6));
    EXPECT_GT(face->lineHeight(), 32);
}

// Texts whose box has no area give the 4 x 4 bitmap of zeros, while the out values keep the
// box's padded size (spaces still advance the pen).
TEST(FreetypeFontFace, EmptyBoxesGiveTheSmallEmptyBitmap) {
    auto face = openFace(kDejaVuSans);
    RawFreetype raw(kDejaVuSans);
    FT_Set_Char_Size(raw.face(), 0, 20 * 64, 72, 72);
    FT_Load_Glyph(raw.face(), FT_Get_Char_Index(raw.face(), ' '), FT_LOAD_DEFAULT);
    const int32_t space = int32_t(raw.face()->glyph->advance.x >> 6);

    const TextSpan spans[] = {span(kRed, 20.0f, 0, true)};
    struct Case {
        std::u32string text;
        int32_t width, ascent, descent;
    };
    // With no characters the ascent and descent keep their start values of -32000 and 32000.
    // Spaces count by pen position, without the advance after the last one, so three spaces are
    // two advances wide.
    const Case cases[] = {{U"", 0, -32000, 32000}, {U" ", 0, 0, 0}, {U"   ", 2 * space, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        const Rendered r = render(*face, c.text, spans, 0, 72.0f, 5, 7);
        EXPECT_EQ(r.width, c.width + 10);
        // The box itself has no height, which leaves twice the padding of 7.
        EXPECT_EQ(r.height, 14);
        EXPECT_EQ(r.ascent, c.ascent);
        EXPECT_EQ(r.descent, c.descent);
        EXPECT_EQ(r.bitmapWidth, 4u);
        EXPECT_EQ(r.bitmapHeight, 4u);
        // 4 * 4 pixels of 4 bytes make 64.
        EXPECT_EQ(r.pixels, std::vector<uint8_t>(64, 0));
    }
}

// One span array serves a text rendered in pieces; spans move one step a character.
TEST(FreetypeFontFace, SpansColourTheirCharacters) {
    auto face = openFace(kDejaVuSans);
    RawFreetype raw(kDejaVuSans);
    const TextSpan spans[] = {span(kRed, 20.0f, 0, false), span(kBlue, 20.0f, 3, true)};
    struct Case {
        const char* name;
        std::u32string text;
        const TextSpan* spans;
        uint32_t start;
        std::vector<Rgba> colours;
    };
    // The start value is the position of the piece's first character in the whole text, and span
    // starts are compared against that. In the last case 'd' at position 3 is already due for
    // blue, but the first step reaches just the red span, so blue begins with 'e'.
    const Case cases[] = {
        {"whole", U"abcdef", spans, 0, {kRed, kRed, kRed, kBlue, kBlue, kBlue}},
        {"first half", U"abc", spans, 0, repeat(kRed, 3)},
        {"second half from its span", U"def", spans + 1, 3, repeat(kBlue, 3)},
        {"second half from the first span", U"def", spans, 3, {kRed, kBlue, kBlue}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(render(*face, c.text, c.spans, c.start), raw.render(c.text, 20.0f, 72, c.colours, 0, 0));
    }
    // Before the first span applies, glyphs are laid out at the face's size and drawn transparent.
    face->setSize(20.0f, 72.0f);
    const TextSpan late[] = {span(kRed, 20.0f, 2, true)};
    EXPECT_EQ(render(*face, U"abcd", late), raw.render(U"abcd", 20.0f, 72, {{0, 0, 0, 0}, {0, 0, 0, 0}, kRed, kRed}, 0, 0));
}

TEST(FreetypeFontFace, ColoursClampToBytes) {
    auto face = openFace(kDejaVuSans);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float colour[4];
        Rgba expected;  // at full coverage
    };
    // A channel is clamped and then rounded: 0.5 * 255 = 127.5 gives 128. NaN becomes 0. In the
    // last row the colour is still written at alpha 0, which tells the pixel from the all-zero
    // background.
    const Case cases[] = {
        {{2.0f, -1.0f, 0.5f, 1.0f}, {255, 0, 128, 255}},
        {{nan, 0.2f, 1.0f, 0.5f}, {0, 51, 255, 128}},
        {{1.0f, 1.0f, 1.0f, nan}, {255, 255, 255, 0}},
    };
    for (const Case& c : cases) {
        const TextSpan spans[] = {{{c.colour[0], c.colour[1], c.colour[2], c.colour[3]}, 40.0f, 0, true}};
        // The stem of an l has pixels of full coverage.
        const Rendered r = render(*face, U"l", spans);
        // Searches the whole bitmap, so the test does not depend on where the stem falls.
        bool found = false;
        for (size_t i = 0; i < r.pixels.size(); i += 4)
            found = found || (r.pixels[i] == c.expected.r && r.pixels[i + 1] == c.expected.g &&
                              r.pixels[i + 2] == c.expected.b && r.pixels[i + 3] == c.expected.a);
        EXPECT_TRUE(found) << int(c.expected.r) << "," << int(c.expected.g) << "," << int(c.expected.b);
    }
}

// A size FreeType refuses (Terminus has no 15-pixel strike), or one that is no number, ends the
// layout with the characters before it.
TEST(FreetypeFontFace, ARefusedSizeKeepsTheCharactersBeforeIt) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* font;
        float good, bad;
    };
    const Case cases[] = {{kTerminus, 16.0f, 15.0f}, {kDejaVuSans, 20.0f, nan}, {kDejaVuSans, 20.0f, 1e30f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bad);
        auto face = openFace(c.font);
        // The bad size applies from character 2, so "abcd" must render exactly like "ab" with the
        // good span alone.
        const TextSpan spans[] = {span(kRed, c.good, 0, false), span(kBlue, c.bad, 2, true)};
        const TextSpan good[] = {span(kRed, c.good, 0, true)};
        EXPECT_EQ(render(*face, U"abcd", spans), render(*face, U"ab", good));
    }
}

// A text whose bitmap would pass the bitmap limits fails cleanly with the empty result.
TEST(FreetypeFontFace, AnOversizedTextFailsCleanly) {
    auto face = openFace(kDejaVuSans);
    test::LogCapture capture;
    const TextSpan spans[] = {span(kRed, 20000.0f, 0, true)};
    const Rendered r = render(*face, U"WW", spans, 0, 72.0f, 1, 1);
    EXPECT_TRUE(capture.contains("FreetypeFontFaceAsset", "createTextBitmap failed"));
    // The text adds nothing to the size: what remains is the padding of 1 on both sides.
    EXPECT_EQ(r.width, 2);
    EXPECT_EQ(r.height, 2);
    EXPECT_EQ(r.bitmapWidth, 4u);
    EXPECT_EQ(r.bitmapHeight, 4u);
}

TEST(FreetypeFontFace, BadFilesDoNotLoad) {
    test::LogCapture capture;
    FreetypeFontFace none;
    // A null stream must be refused with a plain false.
    EXPECT_FALSE(none.load(nullptr));

    const char junk[] = "not a font at all, just some text";
    FreetypeFontFace face;
    EXPECT_FALSE(face.load(std::make_unique<StaticDataStream>(junk, sizeof(junk))));
    EXPECT_NE(face.loadError(), 0);
    EXPECT_FALSE(face.isLoaded());

    // A face that did not load answers as an empty one.
    const TextSpan spans[] = {span(kRed, 20.0f, 0, true)};
    const Rendered r = render(face, U"abc", spans, 0, 72.0f, 1, 2);
    // Twice the padding of 1, and below twice the padding of 2, as for a text without characters.
    EXPECT_EQ(r.width, 2);
    EXPECT_EQ(r.height, 4);
    EXPECT_EQ(r.bitmapWidth, 4u);
    face.setSize(20.0f, 72.0f);
    EXPECT_EQ(face.advance('a', 'b'), 0);
    EXPECT_EQ(face.lineHeight(), 0);
}

TEST(FreetypeFontFace, TheArrayFormRendersAPartOfAText) {
    auto face = openFace(kDejaVuSans);
    const TextSpan spans[] = {span(kRed, 18.0f, 0, false), span(kBlue, 18.0f, 6, true)};
    const std::u32string text = U"first second";
    const Rendered whole = render(*face, U"second", spans + 1, 6, 72.0f, 2, 2);
    Rendered part;
    Bitmap out;
    // This form takes a count instead of relying on a closing zero, and reports no descent. "first
    // " has 6 characters, so the piece begins at position 6, where the blue span also starts.
    face->createTextBitmap(reinterpret_cast<const uint32_t*>(text.c_str()) + 6, 6, spans + 1, 6, 72.0f, 2, 2,
                           &part.width, &part.height, &part.ascent, out);
    EXPECT_EQ(part.width, whole.width);
    EXPECT_EQ(part.height, whole.height);
    EXPECT_EQ(part.ascent, whole.ascent);
    EXPECT_EQ(std::vector<uint8_t>(out.pixels(), out.pixelsEnd()), whole.pixels);
}

TEST(FreetypeFontFace, TwoThreadsRenderAtOnce) {
    auto sans = openFace(kDejaVuSans);
    auto mono = openFace(kDejaVuSansMono);
    const TextSpan spans[] = {span(kRed, 14.0f, 0, false), span(kBlue, 22.0f, 5, true)};
    const std::u32string text = U"Thread-safe text rendering";
    // The expected results are rendered before the threads start, so they come from undisturbed
    // faces.
    const Rendered expectedSans = render(*sans, text, spans);
    const Rendered expectedMono = render(*mono, text, spans);
    auto work = [&](FreetypeFontFace& face, const Rendered& expected, int& mismatches) {
        for (int i = 0; i < 40; ++i) {
            if (!(render(face, text, spans) == expected)) ++mismatches;
            // Changes the face's size between renders, from 10 to 49 points. The next render must
            // still match, because the span at character 0 sets the size again.
            face.setSize(10.0f + i, 72.0f);
            if (face.advance('T', 'h') <= 0) ++mismatches;
        }
    };
    int sansMismatches = 0, monoMismatches = 0;
    // Each thread has its own face and its own counter. std::ref and std::cref are needed because
    // std::thread copies its arguments, and the counters are read after both joins.
    std::thread a(work, std::ref(*sans), std::cref(expectedSans), std::ref(sansMismatches));
    std::thread b(work, std::ref(*mono), std::cref(expectedMono), std::ref(monoMismatches));
    a.join();
    b.join();
    EXPECT_EQ(sansMismatches, 0);
    EXPECT_EQ(monoMismatches, 0);
}

}  // namespace
