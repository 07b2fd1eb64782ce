// Texture channels, texture descriptions, premultiplication and PVR level tables.

#include "TestSupport.h"

#include "assets/formats/Bitmap.h"
#include "assets/formats/PVRTextureData.h"
#include "assets/formats/Premultiply.h"
#include "assets/formats/TextureChannel.h"
#include "gpu/TextureDescription.h"
#include "core/DataStream.h"
#include "core/Exception.h"
#include "core/Hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace vell;

namespace {

TEST(TextureChannel, LooksUpNamesAndHashes) {
    struct Case {
        std::string name;
        int32_t channel;
    };
    // Names match exactly, and 15 is the answer for what names no channel: other capitals, an
    // empty text, or "#" without a number after it. "#" followed by the decimal hash of "normal"
    // gives 7, the same as the name itself.
    const Case cases[] = {
        {"decal0", 0},   {"albedo", 2},  {"normal", 7},   {"llut", 13},  {"shadow0", 14},
        {"#" + std::to_string(hashName("normal")), 7},   {"Albedo", 15}, {"", 15},
        {"decal2", 15},  {"#", 15},      {"#abc", 15},
    };
    for (const Case& c : cases) EXPECT_EQ(getTextureChannelByName(c.name.c_str()), c.channel) << c.name;
    EXPECT_EQ(getTextureChannelByHash(hashName("emission")), ChannelEmission);
    EXPECT_EQ(getTextureChannelByHash(12345), ChannelNone);
}

TEST(TextureChannel, RenderTargetNames) {
    struct Case {
        const char* name;
        bool isTarget;
        int32_t index;
    };
    // "@rt0" to "@rt7" map to their number plus one, so "@rt3" gives 4. The other names here give
    // 9, including "@rt8" and "@screen", which still count as render targets. An index of 9
    // therefore does not tell whether the name was a target.
    const Case cases[] = {
        {"@rt0", true, 1}, {"@rt3", true, 4}, {"@rt7", true, 8}, {"@rt8", true, 9},
        {"@screen", true, 9}, {"rt0", false, 9}, {"", false, 9},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isRenderTargetName(c.name), c.isTarget) << c.name;
        EXPECT_EQ(renderTargetIndex(c.name), c.index) << c.name;
    }
}

TEST(TextureDescription, StartsUnsetAndLoadsWithDefaultsForUnknownTexts) {
    TextureDescription d;
    EXPECT_EQ(d.type, TextureTypeUnset);
    EXPECT_EQ(d.wrapS, WrapUnset);
    EXPECT_EQ(d.filtering, FilterUnset);

    // The defaults are a separate step: a new description stays unset until they are asked for.
    d.setLoadDefaults();
    EXPECT_EQ(d.type, Texture2D);
    EXPECT_EQ(d.wrapR, WrapClamp);
    EXPECT_EQ(d.filtering, FilterTrilinear);

    // wrapR is left without a text and "mirror" is not a known wrap mode. Both must end as clamp,
    // while the known texts replace the defaults.
    TextureDescriptionValues values;
    values.type = "cube";
    values.wrapS = "repeat";
    values.wrapT = "mirror";
    values.filtering = "nearest";
    values.gammaLevel = 2.2f;
    values.premultiplied = true;
    d.apply(values);
    EXPECT_EQ(d.type, TextureCube);
    EXPECT_EQ(d.wrapS, WrapRepeat);
    EXPECT_EQ(d.wrapT, WrapClamp);
    EXPECT_EQ(d.wrapR, WrapClamp);
    EXPECT_EQ(d.filtering, FilterNearest);
    EXPECT_FLOAT_EQ(d.gammaLevel, 2.2f);
    EXPECT_TRUE(d.premultiplied);

    d.setLoadDefaults();
    EXPECT_TRUE(d.premultiplied);  // kept across loads
}

TEST(TextureDescription, TextsCompareExactly) {
    struct Case {
        const char* text;
        int32_t type, wrap, filtering;
    };
    // Each text goes through the three parsers, so a word known to one also shows the fallback of
    // the other two: "repeat" is a wrap mode but gives Texture2D and trilinear filtering. A null
    // text is accepted and gives the three fallbacks.
    const Case cases[] = {
        {"cube", TextureCube, WrapClamp, FilterTrilinear},
        {"Cube", Texture2D, WrapClamp, FilterTrilinear},
        {"repeat", Texture2D, WrapRepeat, FilterTrilinear},
        {"Repeat", Texture2D, WrapClamp, FilterTrilinear},
        {"bilinear", Texture2D, WrapClamp, FilterBilinear},
        {"linear", Texture2D, WrapClamp, FilterTrilinear},
        {nullptr, Texture2D, WrapClamp, FilterTrilinear},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseTextureType(c.text), c.type);
        EXPECT_EQ(parseTextureWrap(c.text), c.wrap);
        EXPECT_EQ(parseTextureFiltering(c.text), c.filtering);
    }
}

TEST(Premultiply, ScalesColoursOfRGBAOnlyAndOnlyWhenAsked) {
    Bitmap rgba;
    rgba.create(3, 1, PixelRGBA);
    // Three texels, one for each kind of alpha. With alpha 128 the colour 200 becomes 200 * 128 /
    // 255 = 100, alpha 255 leaves the colours as they are, and alpha 0 turns them to 0. Alpha
    // itself is kept.
    const uint8_t texels[] = {200, 100, 50, 128, 9, 8, 7, 255, 90, 80, 70, 0};
    std::copy(std::begin(texels), std::end(texels), rgba.pixels());

    TextureDescription description;
    description.premultiplied = true;
    Bitmap temporary;
    // The result refers either to the source or to the temporary, so both must outlive its use.
    // Comparing addresses shows which one was chosen, and thus whether a copy was made.
    const Bitmap& upload = bitmapForUpload(rgba, description, temporary);
    ASSERT_EQ(&upload, &temporary);
    EXPECT_EQ(std::vector<uint8_t>(upload.pixels(), upload.pixelsEnd()),
              (std::vector<uint8_t>{100, 50, 25, 128, 9, 8, 7, 255, 0, 0, 0, 0}));

    description.premultiplied = false;
    EXPECT_EQ(&bitmapForUpload(rgba, description, temporary), &rgba);
    description.premultiplied = true;
    // These formats come back as the source itself even with the flag set. That includes grey with
    // alpha, whose grey is not scaled.
    for (PixelFormat format : {PixelGrey, PixelGreyAlpha, PixelRGB}) {
        Bitmap other;
        other.create(1, 1, format);
        EXPECT_EQ(&bitmapForUpload(other, description, temporary), &other);
    }
}

TEST(Premultiply, EveryColourAndAlphaPairTruncates) {
    // Texel v holds colour v & 255 in red and blue, alpha v >> 8, and green equal to alpha.
    Bitmap all;
    all.create(256, 256, PixelRGBA);
    // The 65536 texels of a 256 by 256 bitmap hold each pair of an 8-bit colour and an 8-bit alpha
    // exactly once.
    for (uint32_t v = 0; v < 65536; ++v) {
        uint8_t* t = all.pixels() + v * 4;
        t[0] = t[2] = uint8_t(v);
        t[1] = t[3] = uint8_t(v >> 8);
    }
    Bitmap out;
    premultiplyAlpha(out, all);
    for (uint32_t v = 0; v < 65536; ++v) {
        const uint8_t* t = out.pixels() + v * 4;
        uint32_t c = v & 255, a = v >> 8;
        // Integer division sets the rule: colour 1 with alpha 254 gives 254 / 255 = 0, where
        // rounding would give 1. ASSERT ends the test at the first wrong pair instead of printing
        // thousands of failures.
        ASSERT_EQ((std::vector<uint32_t>{t[0], t[1], t[2], t[3]}),
                  (std::vector<uint32_t>{c * a / 255, a * a / 255, c * a / 255, a}))
            << "colour " << c << " alpha " << a;
    }
}

// A PVR version 3 file whose every level byte tells the level, face and position it belongs to.
struct PVRFile {
    // Either four channel letters in the low half with their bit counts in the high half, as
    // channels() builds it, or a small format code with the high half zero.
    uint64_t pixelFormat;
    uint32_t width, height, faces;
    // The number of metadata bytes placed between the header and the first level.
    uint32_t metadata = 0;
    std::vector<uint64_t> levelSizes;  // each level of one face, largest first

    // Face and position add at most 5 * 7 + 4 = 39, which is less than the step of 40 between
    // levels, so neighbouring levels never share a value. The sum wraps at 256: level 8 starts at
    // 320 - 256 = 64, which no other level of the nine-level, one-face file below uses.
    static uint8_t mark(uint32_t level, uint32_t face, uint64_t i) { return uint8_t(level * 40 + face * 7 + i % 5); }

    std::vector<uint8_t> bytes() const {
        // The header is cleared again below, so 0xAB remains in the metadata only. A reader that
        // did not skip the metadata would take those bytes for texels and fail the comparison with
        // mark().
        std::vector<uint8_t> f(kPVRHeaderBytes + metadata, 0xAB);
        // Writes the low byte first whatever the byte order of the machine running the test.
        auto put = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) f[at + i] = uint8_t(v >> (8 * i));
        };
        std::fill(f.begin(), f.begin() + kPVRHeaderBytes, 0);
        put(0, 0x03525650);
        put(8, uint32_t(pixelFormat));
        put(12, uint32_t(pixelFormat >> 32));
        // The format stores height before width. Only files that are not square would show a
        // mix-up.
        put(24, height);
        put(28, width);
        put(32, 1);
        put(36, 1);
        put(40, faces);
        put(44, uint32_t(levelSizes.size()));
        put(48, metadata);
        // The file holds the faces of one level together before the next level starts, whereas
        // PVRTextureData is asked by face first. The face number in each mark shows whether the
        // reader reorders them properly.
        for (uint32_t level = 0; level < levelSizes.size(); ++level)
            for (uint32_t face = 0; face < faces; ++face)
                for (uint64_t i = 0; i < levelSizes[level]; ++i) f.push_back(mark(level, face, i));
        return f;
    }
};

// Packs the letters into the low four bytes and the bit counts into the high four, first channel
// lowest. "rgb" with {5, 6, 5, 0} gives 0x0005060500626772. A name shorter than four letters
// leaves its remaining bytes zero.
uint64_t channels(const char* names, const uint8_t (&bits)[4]) {
    uint64_t v = 0;
    for (int i = 0; i < 4 && names[i]; ++i) v |= uint64_t(uint8_t(names[i])) << (8 * i);
    for (int i = 0; i < 4; ++i) v |= uint64_t(bits[i]) << (32 + 8 * i);
    return v;
}

const uint64_t kRGBA8888 = channels("rgba", {8, 8, 8, 8});

// Lists the level sizes from w by h down to 1 by 1, halving each side with truncation but never
// below 1. For 64 by 8 the levels are 64x8, 32x4, 16x2, 8x1, 4x1, 2x1 and 1x1. The size argument
// is a plain function pointer, so a lambda passed here cannot capture.
std::vector<uint64_t> chain(uint32_t w, uint32_t h, uint64_t (*size)(uint32_t, uint32_t)) {
    std::vector<uint64_t> sizes;
    for (;;) {
        sizes.push_back(size(w, h));
        if (w == 1 && h == 1) return sizes;
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
}

// Every kept level holds exactly the bytes of the file level it came from.
void expectLevelsFromFile(const PVRTextureData& t, uint32_t firstFileLevel) {
    // Kept level k is compared with file level firstFileLevel + k. A failing ASSERT leaves only
    // this helper, and the calling test goes on.
    for (uint32_t face = 0; face < t.faces(); ++face)
        for (uint32_t k = 0; k < t.levelCount(); ++k) {
            const uint8_t* data = t.levelData(face, k);
            for (uint64_t i = 0; i < t.level(k).size; ++i)
                ASSERT_EQ(data[i], PVRFile::mark(firstFileLevel + k, face, i)) << "face " << face << " level " << k;
        }
}

TEST(PVRTexture, RGBA8KeepsTheLevelsAfterTheSkippedOnes) {
    // The chain of a 256 by 256 image has nine levels, and the 12 bytes of metadata check that the
    // reader skips them.
    PVRFile file{kRGBA8888, 256, 256, 1, 12, chain(256, 256, [](uint32_t w, uint32_t h) { return uint64_t(w) * h * 4; })};
    std::vector<uint8_t> bytes = file.bytes();
    struct Case {
        uint32_t quality, levels, firstSide;
    };
    // The quality is the number of large levels to skip: 2 drops 256 and 128 and starts at 64. At
    // least one level stays, so 40 gives the same result as 8, the single 1 by 1 level.
    for (Case c : {Case{0, 9, 256}, Case{2, 7, 64}, Case{8, 1, 1}, Case{40, 1, 1}}) {
        SCOPED_TRACE(c.quality);
        PVRTextureData t;
        t.read(bytes.data(), bytes.size(), c.quality, "rock");
        EXPECT_EQ(t.format(), PVRFormatRGBA8888);
        // The texture still reports the width in the file, whatever was skipped. The size of the
        // first kept level has to be read from level(0).
        EXPECT_EQ(t.width(), 256u);
        ASSERT_EQ(t.levelCount(), c.levels);
        EXPECT_EQ(t.level(0).width, c.firstSide);
        // Offsets count from the first kept level, and the levels follow each other without gaps,
        // so the running sum ends at the bytes of one face.
        uint32_t offset = 0;
        for (uint32_t k = 0; k < t.levelCount(); ++k) {
            EXPECT_EQ(t.level(k).offset, offset);
            EXPECT_EQ(t.level(k).size, t.level(k).width * t.level(k).height * 4);
            offset += t.level(k).size;
        }
        EXPECT_EQ(t.faceBytes(), offset);
        // Nine minus the kept levels is the number really skipped, which for quality 40 is 8.
        expectLevelsFromFile(t, 9 - c.levels);
    }
}

TEST(PVRTexture, S3TCLevelsAreWholeBlocksOnNonSquareChains) {
    // Sides are rounded up to whole blocks of 4 by 4 texels, with 8 bytes a block for DXT1 and 16
    // for DXT3 and DXT5. A 5 by 9 level takes 2 by 3 blocks, so 48 bytes in DXT1, and a 12 by 1
    // level takes three blocks, so 48 bytes in DXT3.
    EXPECT_EQ(pvrLevelSize(PVRFormatDXT1, 8, 2), 16u);
    EXPECT_EQ(pvrLevelSize(PVRFormatDXT1, 8, 4), 16u);
    EXPECT_EQ(pvrLevelSize(PVRFormatDXT1, 5, 9), 2u * 3 * 8);
    EXPECT_EQ(pvrLevelSize(PVRFormatDXT5, 2, 2), 16u);
    EXPECT_EQ(pvrLevelSize(PVRFormatDXT3, 12, 1), 48u);

    struct Case {
        uint64_t containerFormat;
        int32_t format;
        uint32_t width, height;
        uint64_t (*size)(uint32_t, uint32_t);
    };
    // The block rule is written out again here so that the file does not depend on pvrLevelSize,
    // the function under test.
    auto dxt1 = [](uint32_t w, uint32_t h) { return uint64_t((w + 3) / 4) * ((h + 3) / 4) * 8; };
    auto dxt5 = [](uint32_t w, uint32_t h) { return uint64_t((w + 3) / 4) * ((h + 3) / 4) * 16; };
    // Each chain reaches levels with a side below 4, which still take a whole block. A size
    // computed from texels alone would shift the data of the levels after them. DXT3 uses the dxt5
    // sizes because its blocks are as large.
    for (Case c : {Case{7, PVRFormatDXT1, 64, 8, dxt1}, Case{11, PVRFormatDXT5, 4, 32, dxt5},
                   Case{9, PVRFormatDXT3, 16, 2, dxt5}}) {
        SCOPED_TRACE(c.format);
        std::vector<uint64_t> sizes = chain(c.width, c.height, c.size);
        std::vector<uint8_t> bytes = PVRFile{c.containerFormat, c.width, c.height, 1, 0, sizes}.bytes();
        PVRTextureData t;
        t.read(bytes.data(), bytes.size(), 1, "dxt");
        EXPECT_EQ(t.format(), c.format);
        ASSERT_EQ(t.levelCount(), sizes.size() - 1);
        expectLevelsFromFile(t, 1);
    }
}

TEST(PVRTexture, CubeMapsHoldEveryFaceWithEveryKeptLevel) {
    PVRFile file{kRGBA8888, 8, 8, 6, 0, chain(8, 8, [](uint32_t w, uint32_t h) { return uint64_t(w) * h * 4; })};
    std::vector<uint8_t> bytes = file.bytes();
    PVRTextureData t;
    t.read(bytes.data(), bytes.size(), 1, "sky");
    EXPECT_EQ(t.faces(), 6u);
    ASSERT_EQ(t.levelCount(), 3u);
    // Quality 1 skips the 8 by 8 level, leaving 16 + 4 + 1 texels of 4 bytes, 84 bytes. This is
    // the size of one face and not of the six together.
    EXPECT_EQ(t.faceBytes(), 4u * (16 + 4 + 1));
    expectLevelsFromFile(t, 1);
    t.releasePixels();
    EXPECT_FALSE(t.hasPixels());
}

TEST(PVRTexture, MapsChannelLayoutsToFormats) {
    struct Case {
        uint64_t field;
        int32_t format;
    };
    // Letters and bit counts must both match: "rgba" is accepted as 8888 and 5551 but not as 4444,
    // and "bgra" is refused even with 8 bits each. "l" and "i" share one format. Values without
    // bit counts are format codes, of which 7, 9 and 11 are the ones accepted here.
    const Case cases[] = {
        {kRGBA8888, PVRFormatRGBA8888},
        {channels("rgba", {5, 5, 5, 1}), PVRFormatRGBA5551},
        {channels("rgb", {8, 8, 8, 0}), PVRFormatRGB888},
        {channels("rgb", {5, 6, 5, 0}), PVRFormatRGB565},
        {channels("l", {8, 0, 0, 0}), PVRFormatL8},
        {channels("i", {8, 0, 0, 0}), PVRFormatL8},
        {channels("la", {8, 8, 0, 0}), PVRFormatLA88},
        {channels("rgba", {4, 4, 4, 4}), PVRFormatInvalid},
        {channels("bgra", {8, 8, 8, 8}), PVRFormatInvalid},
        {7, PVRFormatDXT1},
        {9, PVRFormatDXT3},
        {11, PVRFormatDXT5},
        {0, PVRFormatInvalid},
        {3, PVRFormatInvalid},
        {8, PVRFormatInvalid},
    };
    for (const Case& c : cases) EXPECT_EQ(pvrFormatFromHeader(c.field), c.format) << std::hex << c.field;
}

TEST(PVRTexture, RefusesUnusableFiles) {
    auto rgba = [](uint32_t w, uint32_t h) { return uint64_t(w) * h * 4; };
    // A 4 by 2 image has levels of 8, 2 and 1 texels, so 44 bytes follow the header. The first two
    // cases cut this valid file, once inside the header and once by a single byte at the end.
    std::vector<uint8_t> good = PVRFile{kRGBA8888, 4, 2, 1, 0, chain(4, 2, rgba)}.bytes();
    struct Case {
        std::string what;
        std::vector<uint8_t> file;
    };
    // An empty size list makes a file that ends after the header. "seven faces" does carry data
    // for each of its seven faces, so the face count alone is the reason to refuse it.
    std::vector<Case> cases = {
        {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 51)},
        {"last level cut", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"zero width", PVRFile{kRGBA8888, 0, 2, 1, 0, {8}}.bytes()},
        {"too wide", PVRFile{kRGBA8888, 8193, 1, 1, 0, {}}.bytes()},
        {"no faces", PVRFile{kRGBA8888, 4, 2, 0, 0, {}}.bytes()},
        {"seven faces", PVRFile{kRGBA8888, 1, 1, 7, 0, {4}}.bytes()},
        {"metadata past the end", PVRFile{kRGBA8888, 1, 1, 1, 0, {4}}.bytes()},
        {"huge claimed chain", PVRFile{kRGBA8888, 8192, 8192, 6, 0, {}}.bytes()},
    };
    // Index 6 is "metadata past the end", so a case added before it must move this index as well.
    // Setting the lowest and highest byte of the metadata size claims 0xFF0000FF bytes, which the
    // file does not have. The bytes are patched because PVRFile would otherwise really allocate
    // that much.
    cases[6].file[48] = 0xFF;
    cases[6].file[51] = 0xFF;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PVRTextureData t;
        EXPECT_THROW(t.read(c.file.data(), c.file.size(), 0, "bad"), Exception);
        // A refused file must leave no pixels behind.
        EXPECT_FALSE(t.hasPixels());
    }
}

TEST(PVRTexture, ReportsFormatsThisPlatformCannotUpload) {
    // One format is given as a code and one as a channel layout. The files have no level data, so
    // the logged message checked below shows that the format was the reason for the refusal.
    for (uint64_t field : {uint64_t(2), channels("rgba", {4, 4, 4, 4})}) {
        std::vector<uint8_t> bytes = PVRFile{field, 4, 4, 1, 0, {}}.bytes();
        test::LogCapture capture;
        PVRTextureData t;
        EXPECT_THROW(t.read(bytes.data(), bytes.size(), 0, "textures/pvrtc"), Exception);
        EXPECT_EQ(t.format(), PVRFormatInvalid);
        EXPECT_TRUE(capture.contains("PVRTextureAsset", "Invalid PVR texture type (textures/pvrtc)"));
    }
    // Asking for the size of a PVRTC level is a fatal error and not an exception, so callers must
    // have refused the format before they get there.
    EXPECT_FATAL(pvrLevelSize(PVRFormatPVRTC4, 4, 4), "PVRTC not supported on this platform");
}

}  // namespace

namespace {

TEST(TextureDescription, ReadsTheTextureObjectOfAJSONDocument) {
    struct Case {
        const char* text;  // null: no source
        TextureDescription expected;
    };
    // Expected values start from the load defaults, and with() changes only the fields a case is
    // about.
    TextureDescription defaults;
    defaults.setLoadDefaults();
    auto with = [&](auto change) {
        TextureDescription d = defaults;
        change(d);
        return d;
    };
    // No source, broken JSON and a document without a "texture" object each leave the defaults in
    // place. So do unknown words and values of the wrong type, such as a number for "type" or a
    // text for "gamma-level". The unknown key "extra" does not stop the others from being read.
    const Case cases[] = {
        {nullptr, defaults},
        {"{ not json", defaults},
        {R"({"other": {"type": "cube"}})", defaults},
        {R"({"texture": {"type": "cube", "wrap-s": "repeat", "wrap-t": "clamp", "wrap-r": "repeat",
                         "filtering": "bilinear", "gamma-level": 2.2, "premultiplied": true, "extra": 1}})",
         with([](TextureDescription& d) {
             d.type = TextureCube;
             d.wrapS = d.wrapR = WrapRepeat;
             d.filtering = FilterBilinear;
             d.gammaLevel = 2.2f;
             d.premultiplied = true;
         })},
        {R"({"texture": {"type": "Cube", "wrap-s": "mirror", "filtering": "linear"}})", defaults},
        {R"({"texture": {"type": 1, "gamma-level": "high", "premultiplied": "yes"}})", defaults},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "no source");
        // Each case needs a new description, because setting the load defaults keeps the
        // premultiplied flag. A shared one would carry the true of the full case into the cases
        // after it.
        TextureDescription d;
        if (c.text) {
            // The length leaves out the terminating zero, so the reader has to go by the stream's
            // size.
            StaticDataStream stream(c.text, uint32_t(std::strlen(c.text)));
            readTextureDescription(d, &stream, "textures/rock");
        } else {
            readTextureDescription(d, nullptr, "textures/rock");
        }
        EXPECT_EQ(d.type, c.expected.type);
        EXPECT_EQ(d.wrapS, c.expected.wrapS);
        EXPECT_EQ(d.wrapT, c.expected.wrapT);
        EXPECT_EQ(d.wrapR, c.expected.wrapR);
        EXPECT_EQ(d.filtering, c.expected.filtering);
        EXPECT_FLOAT_EQ(d.gammaLevel, c.expected.gammaLevel);
        EXPECT_EQ(d.premultiplied, c.expected.premultiplied);
    }
}

}  // namespace
