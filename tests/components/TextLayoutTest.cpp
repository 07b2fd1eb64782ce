// The text layout: markup, lines, alignment, glow borders and bounds, with DejaVu Sans held
// pixel for pixel against FreeType alone.

#include "RawFreetypeText.h"
#include "TestSupport.h"

#include "assets/formats/FreetypeFontFaceAsset.h"
#include "components/TextLayout.h"
#include "core/FileStream.h"
#include "core/Platform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace vell {
namespace {

const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr test::RawRgba kWhite{255, 255, 255, 255};

struct FaceDeleter {
    void operator()(FontFaceAsset* face) const { face->release(); }
};
using FacePointer = std::unique_ptr<FontFaceAsset, FaceDeleter>;

// A font face asset of its own, outside any asset service.
FacePointer openDejaVu() {
    auto* asset = new FreetypeFontFaceAsset(nullptr, HashId("sans"));
    asset->retain();
    auto data = readFileData(kDejaVuSans);
    EXPECT_NE(data, nullptr) << kDejaVuSans;
    EXPECT_TRUE(asset->face().load(std::make_unique<FileStream>(std::move(data))));
    return FacePointer(asset);
}

struct JobSettings {
    float points = 16.0f;
    float dpi = 72.0f;
    int32_t wrapWidth = 0;
    int32_t alignment = TextAlignLeft;
    float glowWidth = 0.0f, glowHeight = 0.0f, glowIntensity = 0.0f;
};

std::unique_ptr<TextLayoutJob> layout(FontFaceAsset* face, const std::u32string& text, const JobSettings& s = {}) {
    auto job = std::make_unique<TextLayoutJob>();
    job->fontFace = face;
    job->length = uint32_t(std::min<size_t>(text.size(), kMaxLayoutCodePoints));
    std::copy(text.begin(), text.begin() + job->length, job->text);
    job->fontHeight = s.points;
    job->dotsPerInch = s.dpi;
    job->wrapWidth = s.wrapWidth;
    job->wrap = s.wrapWidth != 0;
    job->alignment = s.alignment;
    job->glowWidth = s.glowWidth;
    job->glowHeight = s.glowHeight;
    job->glowIntensity = s.glowIntensity;
    layoutTextJob(*job);
    return job;
}

std::vector<uint8_t> pixelsOf(const Bitmap& image) {
    return std::vector<uint8_t>(image.pixels(), image.pixelsEnd());
}

// Adds a raw line into a composed image at (x, y) as the layout does: channel-wise, mod 256, clipped.
void addRaw(test::RawImage& into, const test::RawImage& line, int x0, int y0) {
    for (int y = 0; y < line.height; ++y)
        for (int x = 0; x < line.width; ++x) {
            const int tx = x0 + x, ty = y0 + y;
            if (tx < 0 || ty < 0 || tx >= into.width || ty >= into.height) continue;
            const uint8_t* s = &line.pixels[(size_t(y) * line.width + x) * 4];
            uint8_t* d = into.at(tx, ty);
            for (int c = 0; c < 4; ++c) d[c] = uint8_t(d[c] + s[c]);
        }
}

TEST(TextLayout, MarkupBecomesSpans) {
    struct Span {
        float r, g, b, a, size;
        uint32_t start;
    };
    struct Case {
        std::u32string text, processed;
        std::vector<Span> spans;
    };
    const Span base{1, 1, 1, 1, 16, 0};
    const Case cases[] = {
        {U"((cFF0000))Red", U"Red", {{1, 0, 0, 1, 16, 0}}},
        {U"((cFF000080))x", U"x", {{1, 0, 0, 128 / 255.0f, 16, 0}}},
        {U"((c))x", U"x", {{0, 0, 0, 1, 16, 0}}},
        {U"((c1A))x", U"x", {{26 / 255.0f, 0, 0, 1, 16, 0}}},
        {U"((cff00))x", U"x", {{0, 0, 0, 1, 16, 0}}},  // lower-case digits count 0
        {U"Big ((s200))BIG", U"Big BIG", {base, {1, 1, 1, 1, 32, 4}}},
        {U"((s))x", U"((s))x", {base}},
        {U"((s5x))y", U"((s5x))y", {base}},
        {U"a((b", U"a((b", {base}},
        {U"(((cFF0000))x", U"(x", {base, {1, 0, 0, 1, 16, 1}}},
        {U"((c0102030405))x", U"((c0102030405))x", {base}},  // a fifth pair
        {U"ab((cFF0000", U"ab((cFF0000", {base}},             // the end of the text
        {U"ab((c))", U"ab", {base}},                           // nothing follows the markup
        {U"((s50)c00FF00))ab", U"ab", {{0, 1, 0, 1, 8, 0}}},  // two commands in one markup
        {U"((s9999999999999999))x", U")x", {{1, 1, 1, 1, 160, 0}}},  // 16 digits end the command; 1000 % at most
        {U"((s99999999999999999))x", U"((s99999999999999999))x", {base}},  // a 17th digit: invalid
        {U"((cFF0000)q))a((s100))b", U"((cFF0000)q))ab", {base, {1, 0, 0, 1, 16, 14}}},  // kept from an invalid markup
        {U"((s100))((s200))a", U"a", {{1, 1, 1, 1, 32, 0}}},
    };
    const float white[4] = {1, 1, 1, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        std::vector<uint32_t> text(c.text.begin(), c.text.end());
        text.push_back(0);
        TextSpan spans[kMaxTextStyleSpans];
        const uint32_t length = parseTextMarkup(text.data(), uint32_t(c.text.size()), white, 16.0f, 72.0f, spans);
        EXPECT_EQ(std::u32string(text.begin(), text.begin() + length), c.processed);
        EXPECT_EQ(text[length], 0u);
        for (size_t i = 0; i < c.spans.size(); ++i) {
            const Span& e = c.spans[i];
            EXPECT_FLOAT_EQ(spans[i].colour[0], e.r) << i;
            EXPECT_FLOAT_EQ(spans[i].colour[1], e.g) << i;
            EXPECT_FLOAT_EQ(spans[i].colour[2], e.b) << i;
            EXPECT_FLOAT_EQ(spans[i].colour[3], e.a) << i;
            EXPECT_FLOAT_EQ(spans[i].size, e.size) << i;
            EXPECT_EQ(spans[i].start, e.start) << i;
            EXPECT_EQ(spans[i].last, i + 1 == c.spans.size()) << i;
        }
    }
}

TEST(TextLayout, SpansStopAtTheirBoundAndSizesAtTheirEm) {
    std::u32string text;
    for (int i = 0; i < 40; ++i) text += U"((c0000FF))x";
    std::vector<uint32_t> codes(text.begin(), text.end());
    codes.push_back(0);
    const float white[4] = {1, 1, 1, 1};
    TextSpan spans[kMaxTextStyleSpans + 1];
    spans[kMaxTextStyleSpans].start = 12345;  // a guard the parser must not touch
    EXPECT_EQ(parseTextMarkup(codes.data(), uint32_t(text.size()), white, 16.0f, 72.0f, spans), 40u);
    EXPECT_EQ(spans[kMaxTextStyleSpans].start, 12345u);
    EXPECT_TRUE(spans[kMaxTextStyleSpans - 1].last);
    EXPECT_EQ(spans[kMaxTextStyleSpans - 1].start, kMaxTextStyleSpans - 1);

    // The em of every span stays within kMaxTextEmPixels (512) pixels, the base span's too.
    const uint32_t big[] = {'x', 0};
    uint32_t copy[2] = {big[0], 0};
    EXPECT_EQ(parseTextMarkup(copy, 1, white, 1e9f, 144.0f, spans), 1u);
    EXPECT_FLOAT_EQ(spans[0].size, 256.0f);
}

TEST(TextLayout, OneLineIsRawFreetypePixelForPixel) {
    FacePointer face = openDejaVu();
    test::RawFreetypeText raw(kDejaVuSans);
    struct Case {
        std::u32string text;
        std::u32string drawn;
        std::vector<test::RawRgba> colours;
        float points;
        int dpi;
    };
    const test::RawRgba green{0, 255, 0, 255};
    const Case cases[] = {
        {U"Vell: AVAWAY to Tokyo.", U"Vell: AVAWAY to Tokyo.", {kWhite}, 16.0f, 72},
        {U"Red ((c00FF00))green", U"Red green", {kWhite, kWhite, kWhite, kWhite, green}, 16.0f, 72},
        {U"Wavy Tj \u00e9\u20ac", U"Wavy Tj \u00e9\u20ac", {kWhite}, 11.0f, 144},
        {U"ab\ncd", U"ab\ncd", {kWhite}, 20.0f, 72},  // without wrapping a line feed breaks nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.drawn.begin(), c.drawn.end()));
        auto job = layout(face.get(), c.text, {c.points, float(c.dpi)});
        std::vector<test::RawRgba> colours = c.colours;
        colours.resize(c.drawn.size(), colours.back());
        raw.setSize(c.points, c.dpi);
        test::RawImage expected = raw.render(c.drawn, colours, 1, 1);
        EXPECT_EQ(job->metrics.width, expected.width);
        EXPECT_EQ(job->metrics.height, expected.height);
        EXPECT_EQ(job->metrics.ascent, expected.ascent);
        EXPECT_EQ(job->metrics.descent, 0);
        EXPECT_EQ(job->metrics.uvOffset[1], 1.0f);
        EXPECT_EQ(job->metrics.uvScale[1], -1.0f);
        ASSERT_EQ(int(job->resultImage.width()), expected.width);
        ASSERT_EQ(int(job->resultImage.height()), expected.height);
        EXPECT_TRUE(pixelsOf(job->resultImage) == expected.pixels);
    }
}

TEST(TextLayout, WrappedLinesAreRawLinesComposed) {
    FacePointer face = openDejaVu();
    test::RawFreetypeText raw(kDejaVuSans);
    raw.setSize(16.0f, 72);
    // Wide enough for "alpha beta " but not for the "g" after it: the break falls on the blank,
    // which starts the next line; the line feed always breaks.
    const int32_t wrap = raw.width(U"alpha beta ") + 1;
    ASSERT_LT(wrap, raw.width(U"alpha beta g"));
    const std::u32string text = U"alpha beta gamma\nat";
    const std::vector<std::u32string> lines = {U"alpha beta", U" gamma", U"at"};
    for (int32_t alignment : {TextAlignLeft, TextAlignCenter}) {
        SCOPED_TRACE(alignment);
        auto job = layout(face.get(), text, {16.0f, 72.0f, wrap, alignment});
        std::vector<test::RawImage> rendered;
        int maxWidth = 0;
        for (const std::u32string& line : lines) {
            rendered.push_back(raw.render(line, {kWhite}));
            maxWidth = std::max(maxWidth, rendered.back().width);
        }
        const int lineHeight = raw.lineHeight();
        test::RawImage expected;
        expected.width = maxWidth + 2;
        expected.height = int(lines.size()) * lineHeight + 2;
        expected.pixels.assign(size_t(expected.width) * expected.height * 4, 0);
        for (size_t k = 0; k < rendered.size(); ++k) {
            const int shift = alignment == TextAlignCenter ? (maxWidth - rendered[k].width) / 2 : 0;
            addRaw(expected, rendered[k], 1 + shift, 1 + int(k) * lineHeight);
        }
        EXPECT_EQ(job->metrics.width, expected.width);
        EXPECT_EQ(job->metrics.height, expected.height);
        EXPECT_EQ(job->metrics.ascent, rendered[0].ascent);
        ASSERT_EQ(int(job->resultImage.width()), expected.width);
        ASSERT_EQ(int(job->resultImage.height()), expected.height);
        EXPECT_TRUE(pixelsOf(job->resultImage) == expected.pixels);
    }
}

TEST(TextLayout, GlowWidensTheBorders) {
    FacePointer face = openDejaVu();
    test::RawFreetypeText raw(kDejaVuSans);
    raw.setSize(16.0f, 72);
    const test::RawImage text = raw.render(U"Glow", {kWhite});
    struct Case {
        float width, height;
        int borderX, borderY;
    };
    const Case cases[] = {{0, 0, 1, 1}, {2.5f, 0, 4, 1}, {0, 1, 1, 2}, {3, 3, 4, 4}, {-3, 0, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        for (int32_t wrap : {0, 1000}) {
            auto job = layout(face.get(), U"Glow", {16.0f, 72.0f, wrap, TextAlignLeft, c.width, c.height, 1.0f});
            EXPECT_EQ(job->metrics.width, text.width + 2 * c.borderX);
            const int lines = wrap != 0 ? raw.lineHeight() : text.height;
            EXPECT_EQ(job->metrics.height, lines + 2 * c.borderY);
            EXPECT_EQ(int(job->resultImage.width()), job->metrics.width);
            EXPECT_EQ(int(job->resultImage.height()), job->metrics.height);
        }
    }
    // The glow itself reaches the border columns the text leaves empty.
    auto glowing = layout(face.get(), U"Glow", {16.0f, 72.0f, 0, TextAlignLeft, 2.5f, 0.0f, 1.0f});
    uint32_t borderAlpha = 0;
    for (uint32_t y = 0; y < glowing->resultImage.height(); ++y) borderAlpha += glowing->resultImage.row(y)[2 * 4 + 3];
    EXPECT_GT(borderAlpha, 0u);
}

TEST(TextLayout, EmptyTextsGiveTheSmallEmptyImage) {
    FacePointer face = openDejaVu();
    for (int32_t wrap : {0, 200}) {
        for (const std::u32string& text : {std::u32string(), std::u32string(U"((cFF0000))")}) {
            auto job = layout(face.get(), text, {16.0f, 72.0f, wrap});
            ASSERT_EQ(job->resultImage.width(), 4u);
            ASSERT_EQ(job->resultImage.height(), 4u);
            EXPECT_EQ(pixelsOf(job->resultImage), std::vector<uint8_t>(64, 0));
            if (wrap != 0) {
                EXPECT_EQ(job->metrics.width, 4);
                EXPECT_EQ(job->metrics.height, 4);
            }
        }
    }
}

TEST(TextLayout, HostileTextsFinishBounded) {
    FacePointer face = openDejaVu();
    test::RawFreetypeText raw(kDejaVuSans);
    raw.setSize(16.0f, 72);
    const int lineHeight = raw.lineHeight();

    std::u32string words;
    while (words.size() < 3000) words += U"lorem ipsum dolor ";
    std::u32string markups;
    for (int i = 0; i < 40; ++i) markups += U"((cFF00FF)s120))ab ";
    std::u32string feeds;
    for (int i = 0; i < 70; ++i) feeds += U"x\n";

    struct Case {
        const char* name;
        std::u32string text;
        JobSettings settings;
        int expectedHeight;  // 0: not checked
        bool warnsLines;
    };
    const Case cases[] = {
        {"3000 code points wrapped", words, {16.0f, 72.0f, 200}, 64 * lineHeight + 2, true},
        {"3000 code points on one line", words, {}, 4, false},  // too wide for a bitmap: the empty image
        {"40 markups", markups, {16.0f, 72.0f, 300}, 0, false},
        {"70 lines", feeds, {16.0f, 72.0f, 300}, 64 * lineHeight + 2, true},
        // Each line takes at least its first code point, however narrow the width.
        {"glyphs wider than the wrap width", U"WWW", {16.0f, 72.0f, 1}, 3 * lineHeight + 2, false},
        {"a huge size", U"((s9999999999999999))x", {16.0f, 72.0f, 300}, 0, false},
        {"a huge base size", U"x", {1e30f, 72.0f, 300}, 0, false},
        // The glow is taken as its bound, 16 points.
        {"a huge glow", U"x", {16.0f, 72.0f, 0, TextAlignLeft, 1e9f, 1e9f, 1.0f},
         raw.render(U"x", {kWhite}).height + 34, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture capture;
        auto job = layout(face.get(), c.text, c.settings);
        ASSERT_TRUE(job->resultImage.hasPixels());
        EXPECT_LE(job->resultImage.width(), 16384u);
        if (c.expectedHeight != 0) {
            EXPECT_EQ(job->metrics.height, c.expectedHeight);
        }
        EXPECT_EQ(capture.contains("TextLayout", "Text has more than 64 lines; the rest is dropped"), c.warnsLines);
    }
}

// A label's font height, resolution and glow are taken at most as their bounds: the layout of an
// absurd size makes the picture of the largest sensible one.
TEST(TextLayout, SizeResolutionAndGlowAreTakenAtMostAsTheirBounds) {
    struct Case {
        const char* name;
        JobSettings asked;
        uint32_t cut;
        JobSettings taken;
    };
    const Case cases[] = {
        {"within the bounds", {24.0f, 144.0f, 0, TextAlignLeft, 8.0f, 4.0f, 1.0f}, 0,
         {24.0f, 144.0f, 0, TextAlignLeft, 8.0f, 4.0f, 1.0f}},
        // The size the fuzzer found slow: a glow of 31.875 pixels is within 16 points at 216 dpi.
        {"a huge size", {1e30f, 216.0f, 0, TextAlignLeft, 31.875f, 0.0f, 1.0f}, TextCutFontHeight,
         {128.0f, 216.0f, 0, TextAlignLeft, 31.875f, 0.0f, 1.0f}},
        {"a huge resolution shrinks the glow's pixels with it", {16.0f, 1e6f, 0, TextAlignLeft, 1e4f, 0.0f, 1.0f},
         TextCutDotsPerInch, {16.0f, 288.0f, 0, TextAlignLeft, 1e4f * 288.0f / 1e6f, 0.0f, 1.0f}},
        {"a huge glow", {16.0f, 72.0f, 0, TextAlignLeft, 40.0f, 1e9f, 1.0f}, TextCutGlowWidth | TextCutGlowHeight,
         {16.0f, 72.0f, 0, TextAlignLeft, 16.0f, 16.0f, 1.0f}},
    };
    FacePointer face = openDejaVu();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextLayoutJob job;
        job.fontHeight = c.asked.points;
        job.dotsPerInch = c.asked.dpi;
        job.glowWidth = c.asked.glowWidth;
        job.glowHeight = c.asked.glowHeight;
        EXPECT_EQ(boundTextJob(job), c.cut);
        EXPECT_FLOAT_EQ(job.fontHeight, c.taken.points);
        EXPECT_FLOAT_EQ(job.dotsPerInch, c.taken.dpi);
        EXPECT_FLOAT_EQ(job.glowWidth, c.taken.glowWidth);
        EXPECT_FLOAT_EQ(job.glowHeight, c.taken.glowHeight);
        EXPECT_EQ(boundTextJob(job), 0u) << "a bounded job is within its bounds";
        // The layout bounds what it is given: the picture is the bounded settings' one.
        const std::u32string text = U"Twenty characters ok";
        auto asked = layout(face.get(), text, c.asked);
        auto taken = layout(face.get(), text, c.taken);
        EXPECT_EQ(asked->metrics.width, taken->metrics.width);
        EXPECT_EQ(asked->metrics.height, taken->metrics.height);
        EXPECT_TRUE(pixelsOf(asked->resultImage) == pixelsOf(taken->resultImage));
    }
}

// A label within every bound of its settings whose picture is still larger than its bound (18
// lines of 20 "W" at 128 points and 216 dpi, wrapped at 7,900 pixels, with a glow of 48 pixels
// across and 31.9 down: about 7,700 x 8,100 pixels) is laid out at the resolution that fits: the
// same lines, the picture within the bound and of the same size on screen. A label within it is
// laid out as asked.
TEST(TextLayout, APictureLargerThanAScreenIsLaidOutAtTheResolutionThatFits) {
    FacePointer face = openDejaVu();
    std::u32string text;
    for (int line = 0; line < 18; ++line) {
        if (line != 0) text += U'\n';
        text.append(20, U'W');
    }
    struct Case {
        const char* name;
        JobSettings settings;
        bool cut;
    };
    const Case cases[] = {
        {"the largest label", {128.0f, 216.0f, 7900, TextAlignLeft, 48.0f, 31.9f, 1.0f}, true},
        {"without its glow", {128.0f, 216.0f, 7900, TextAlignLeft, 0.0f, 0.0f, 0.0f}, true},
        {"at a tenth of the resolution", {128.0f, 21.6f, 790, TextAlignLeft, 4.8f, 3.2f, 1.0f}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto job = layout(face.get(), text, c.settings);
        const Bitmap& image = job->resultImage;
        ASSERT_TRUE(image.hasPixels());
        const uint64_t bound = c.settings.glowWidth > 0.0f ? kMaxTextGlowPicturePixels : kMaxTextPicturePixels;
        EXPECT_LE(uint64_t(image.width()) * image.height(), bound);
        EXPECT_EQ(job->cut, c.cut ? uint32_t(TextCutPicture) : 0u);
        if (!c.cut) {
            EXPECT_FLOAT_EQ(job->dotsPerInch, c.settings.dpi);
            continue;
        }
        // The picture asked for is over the bound, and what was made nearly fills it.
        EXPECT_GT(uint64_t(job->askedWidth) * uint64_t(job->askedHeight), bound);
        EXPECT_GT(uint64_t(image.width()) * image.height(), bound * 9 / 10);
        EXPECT_FLOAT_EQ(job->askedDotsPerInch, c.settings.dpi);
        const float scale = job->dotsPerInch / c.settings.dpi;
        EXPECT_LT(scale, 1.0f);
        EXPECT_NEAR(job->glowWidth, c.settings.glowWidth * scale, 1e-3f);
        EXPECT_NEAR(job->glowHeight, c.settings.glowHeight * scale, 1e-3f);
        // Drawn at the resolution it was made at, it keeps the size asked for, within a few pixels
        // a line and glyph for the whole-pixel rounding at both sizes.
        EXPECT_NEAR(double(image.width()) / scale, double(job->askedWidth), job->askedWidth * 0.03);
        EXPECT_NEAR(double(image.height()) / scale, double(job->askedHeight), job->askedHeight * 0.03);
        // It keeps its 18 lines.
        test::RawFreetypeText raw(kDejaVuSans);
        raw.setSize(128.0f, int(std::lround(job->dotsPerInch)));
        EXPECT_NEAR(double(image.height()), 18.0 * raw.lineHeight(), 18.0 * 2 + 2 * (std::ceil(job->glowHeight) + 1));
    }
}

TEST(TextLayout, Utf8TextsRenderAsTheirCodePoints) {
    struct Case {
        std::string bytes;
        std::u32string codePoints;
    };
    const Case cases[] = {
        {"plain", U"plain"},
        {"K\xc3\xa4se \xe2\x82\xac", U"K\u00e4se \u20ac"},
        {"a\xff" "b", U"a\uFFFD" "b"},       // an invalid lead byte
        {"a\xe2\x82" "b", U"a\uFFFD" "b"},   // a sequence cut short: one replacement
        {"a\xc0\xaf", U"a\uFFFD"},           // an overlong form
        {"\xe2\x82", U"\uFFFD"},             // the text ends inside a sequence
    };
    for (const Case& c : cases) {
        uint32_t out[16];
        const uint32_t count = decodeUtf8CodePoints(c.bytes.data(), uint32_t(c.bytes.size()), out, 16);
        EXPECT_EQ(std::u32string(out, out + count), c.codePoints) << c.bytes;
    }
    uint32_t two[2];
    EXPECT_EQ(decodeUtf8CodePoints("abc", 3, two, 2), 2u);

    FacePointer face = openDejaVu();
    const TextSpan spans[] = {{{1, 1, 1, 1}, 16.0f, 0, true}};
    TextMetrics viaUtf8, viaCodePoints;
    Bitmap a, b;
    renderUtf8Text(*face, "K\xc3\xa4se", spans, 72.0f, 1, 1, viaUtf8, a);
    const uint32_t text[] = {'K', 0xE4, 's', 'e', 0};
    renderCodePoints(*face, text, 4, spans, 72.0f, 1, 1, viaCodePoints, b);
    EXPECT_EQ(viaUtf8.width, viaCodePoints.width);
    EXPECT_EQ(pixelsOf(a), pixelsOf(b));

    int32_t width = 0, lineHeight = 0;
    measureText(*face, text, 4, spans, 72.0f, width, lineHeight);
    test::RawFreetypeText raw(kDejaVuSans);
    raw.setSize(16.0f, 72);
    EXPECT_EQ(width, raw.width(U"K\u00e4se"));
    EXPECT_EQ(lineHeight, raw.lineHeight());
}

}  // namespace
}  // namespace vell
