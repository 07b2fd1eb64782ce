/*
 * Checks image loading and PNG saving by comparing exact bytes. Loading is tested on fixtures that
 * store much the same small picture in different PNG forms, with the expected straight colours
 * passed through premultiplied first. Saved files are decoded by ImageMagick in a separate
 * process, so an error shared by the saver and the loader cannot hide itself. The failure tests
 * use damaged files and PNGs assembled byte by byte, and require that a refused load leaves no
 * pixels behind.
 */
#include "TestSupport.h"

#include "core/ImageFiles.h"

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <zlib.h>

using namespace vell;

namespace {

using Pixels = std::vector<uint8_t>;  // straight RGBA, top row first

// Three pixels by two, with alphas 255, 128, 0 in the top row and 255, 64, 200 below, so opaque,
// partial and fully transparent pixels are all covered.
const Pixels kColours = {255, 0, 0, 255, 0, 255, 0, 128, 0,  0,  255, 0,
                         255, 255, 255, 255, 10, 20, 30, 64, 200, 100, 50, 200};

Pixels premultiplied(const Pixels& straight) {
    Pixels out = straight;
    // Adding 127 before dividing by 255 rounds to the nearest value: 10 at alpha 64 gives (640 +
    // 127) / 255 = 3, where plain division gives 2. Alpha itself is left as copied, and the length
    // must be a multiple of four.
    for (size_t i = 0; i < out.size(); i += 4)
        for (int c = 0; c < 3; ++c) out[i + c] = static_cast<uint8_t>((straight[i + c] * straight[i + 3] + 127) / 255);
    return out;
}

// What ImageMagick decodes a file to, as 8-bit channels of the given map ("RGBA", "RGB", "I").
Pixels decodeWithImageMagick(const std::string& path, const std::string& map) {
    // These output formats are bare samples without a header, so the result holds exactly width *
    // height * channels bytes and can be compared directly.
    std::string command = "convert '" + path + "' -depth 8 " + (map == "I" ? "gray" : map == "RGB" ? "rgb" : "rgba") + ":-";
    FILE* p = popen(command.c_str(), "r");
    Pixels out;
    // An int, not a byte, so that a sample of 0xFF stays distinct from EOF.
    int c;
    while ((c = fgetc(p)) != EOF) out.push_back(static_cast<uint8_t>(c));
    pclose(p);
    return out;
}

}  // namespace

TEST(ImageFiles, DecodesEveryPngKindToPremultipliedRgbaTopRowFirst) {
    // Expected colours are straight. Files without transparency expect alpha 255, and grey files
    // expect the grey level repeated in red, green and blue.
    struct Case {
        const char* file;
        Pixels straight;
    } cases[] = {
        {"rgba8.png", kColours},
        {"rgba16.png", kColours},
        {"interlaced.png", kColours},
        {"palette.png", kColours},
        {"rgb8.png", {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255, 10, 20, 30, 255, 200, 100, 50, 255}},
        {"gray-alpha.png", {0, 0, 0, 255, 128, 128, 128, 128, 255, 255, 255, 0, 255, 255, 255, 255, 40, 40, 40, 64, 200, 200, 200, 200}},
        {"bits.png", {0, 0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<uint8_t[]> pixels;
        uint32_t width = 0, height = 0;
        // Stops the test on failure, because the comparison below reads from the pixel buffer.
        ASSERT_TRUE(loadImageFile(test::fixturePath(std::string("images/") + c.file).c_str(), pixels, width, height))
            << c.file;
        EXPECT_EQ(width, 3u) << c.file;
        EXPECT_EQ(height, 2u) << c.file;
        // 24 bytes are 3 * 2 pixels of four channels, with no padding between rows. The match is
        // exact, so the loader has to round as premultiplied does.
        EXPECT_EQ(Pixels(pixels.get(), pixels.get() + 24), premultiplied(c.straight)) << c.file;
    }
}

TEST(ImageFiles, BrokenFilesFailWithoutPixels) {
    test::TempDir dir;
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // file is loaded.
    std::ofstream(dir.file("text.png")) << "this is not an image at all";
    std::ofstream(dir.file("empty.png")) << "";
    for (std::string path : {test::fixturePath("images/truncated.png"), dir.file("text.png"), dir.file("empty.png"),
                             dir.file("missing.png"), dir.path()}) {
        test::LogCapture capture;
        // Starts with a real buffer and nonzero sizes, so the checks prove that a failed load
        // clears them rather than merely leaving them alone.
        auto pixels = std::make_unique<uint8_t[]>(4);
        uint32_t width = 7, height = 7;
        EXPECT_FALSE(loadImageFile(path.c_str(), pixels, width, height)) << path;
        EXPECT_EQ(pixels, nullptr);
        EXPECT_EQ(width, 0u);
        EXPECT_EQ(height, 0u);
    }
}

#if defined(__SANITIZE_ADDRESS__)
// Declared by hand; the function itself comes from the sanitizer's runtime, which calls the hooks
// on allocation and release.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc)(const volatile void*, size_t),
                                                         void (*free)(const volatile void*));
namespace {
// Atomic because the hook runs on whichever thread allocates.
std::atomic<size_t> gLargestAllocation{0};
void recordAllocation(const volatile void*, size_t size) {
    size_t seen = gLargestAllocation.load();
    // Raises the maximum without a lock. A failed exchange reloads seen: with size 500 and seen
    // 100, if another thread stores 800 first, seen becomes 800 and the loop ends. The hook must
    // not allocate, as it would then call itself.
    while (size > seen && !gLargestAllocation.compare_exchange_weak(seen, size)) {
    }
}
void ignoreFree(const volatile void*) {}
}  // namespace
#endif

// Files of a hundred bytes that declare a 16384 x 16384 image, or a text chunk of two gigabytes,
// are refused before the decoder takes the memory they declare.
TEST(ImageFiles, FilesThatDeclareMoreThanTheyHoldAreRefusedUpFront) {
    // Builds one PNG chunk: big-endian length, four-letter type, data, checksum. The declared
    // length is separate from the data's size so that a chunk can claim more than it holds.
    auto chunk = [](const char* type, const std::vector<uint8_t>& data, uint32_t declared) {
        std::vector<uint8_t> out;
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(declared >> shift));
        for (int k = 0; k < 4; ++k) out.push_back(uint8_t(type[k]));
        for (uint8_t byte : data) out.push_back(byte);
        // The checksum covers type and data but not the length, so it starts four bytes in and
        // spans data.size() + 4 bytes.
        const uint32_t crc = static_cast<uint32_t>(crc32(0, out.data() + 4, static_cast<uInt>(data.size() + 4)));
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(crc >> shift));
        return out;
    };
    auto png = [&](uint32_t side, const std::vector<uint8_t>& extra) {
        // Width and height are both side, followed by 8 bits per channel and colour type 6, which
        // is RGBA. That makes the 13 bytes declared for IHDR.
        const std::vector<uint8_t> header = {uint8_t(side >> 24), uint8_t(side >> 16), uint8_t(side >> 8), uint8_t(side),
                                             uint8_t(side >> 24), uint8_t(side >> 16), uint8_t(side >> 8), uint8_t(side),
                                             8, 6, 0, 0, 0};
        std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        // IHDR has to come first and IEND last; extra goes between them, and an empty one adds
        // nothing.
        for (const auto& part : {chunk("IHDR", header, 13), extra,
                                 chunk("IDAT", {0x78, 0x9C, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01}, 9),
                                 chunk("IEND", {}, 0)})
            for (uint8_t byte : part) file.push_back(byte);
        return file;
    };
    // Each case overstates one thing: the first its dimensions, the second, a 1 x 1 image, only
    // the length of its text chunk, which really holds three bytes.
    const struct Case {
        const char* name;
        std::vector<uint8_t> file;
    } cases[] = {
        {"huge image", png(16384, {})},
        {"huge text", png(1, chunk("tEXt", {'k', 0, 'v'}, 0x7FFFFFF0u))},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        const std::string path = dir.file("declared.png");
        // Both cases share one path, so the file is truncated first, and binary mode keeps newline
        // bytes from being translated.
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(c.file.data()), std::streamsize(c.file.size()));
        std::unique_ptr<uint8_t[]> pixels;
        uint32_t width = 1, height = 1;
#if defined(__SANITIZE_ADDRESS__)
        // Reset for each case, so a peak from the previous one is not counted again.
        gLargestAllocation = 0;
        __sanitizer_install_malloc_and_free_hooks(&recordAllocation, &ignoreFree);
#endif
        const bool loaded = loadImageFile(path.c_str(), pixels, width, height);
#if defined(__SANITIZE_ADDRESS__)
        __sanitizer_install_malloc_and_free_hooks(nullptr, nullptr);
        // Limits the largest single request, not the total, to 1 MiB. The declared image would
        // need 16384 * 16384 * 4 bytes, which is 1 GiB.
        EXPECT_LT(gLargestAllocation.load(), size_t(1) << 20) << c.name;
#endif
        EXPECT_FALSE(loaded) << c.name;
        EXPECT_EQ(nullptr, pixels) << c.name;
        EXPECT_EQ(0u, width) << c.name;
    }
}

TEST(ImageFiles, SavedPngsReadBackUnchanged) {
    test::TempDir dir;
    struct Case {
        uint32_t channels;
        const char* map;
        // Holds 4 * channels bytes: 16, 12 and 4 for the three cases.
        Pixels pixels;  // 2 x 2
    } cases[] = {
        {4, "RGBA", {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 64}},
        {3, "RGB", {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30}},
        {1, "I", {0, 85, 170, 255}},
    };
    for (const Case& c : cases) {
        std::string path = dir.file(std::string(c.map) + ".png");
        ASSERT_TRUE(savePNGFile(c.pixels.data(), 2, 2, c.channels, path.c_str())) << c.map;
        // Equality with the input shows that saving writes the colours as given, without
        // premultiplying or dividing by alpha.
        EXPECT_EQ(decodeWithImageMagick(path, c.map), c.pixels) << c.map;
    }
    // Our own decoder gives the RGBA image back premultiplied.
    std::unique_ptr<uint8_t[]> pixels;
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(loadImageFile(dir.file("RGBA.png").c_str(), pixels, width, height));
    // Depends on cases[0] being the RGBA case. Its second pixel, 0 255 0 at alpha 128, comes back
    // as 0 128 0 128.
    EXPECT_EQ(Pixels(pixels.get(), pixels.get() + 16), premultiplied(cases[0].pixels));

    // Must exist before the calls below, since its size is checked against their messages.
    test::LogCapture capture;
    // Three separate refusals, an unsupported channel count, a zero width and a folder that does
    // not exist, each of which has to log exactly one message for the total of 3 to hold.
    EXPECT_FALSE(savePNGFile(cases[0].pixels.data(), 2, 2, 5, dir.file("five.png").c_str()));
    EXPECT_FALSE(savePNGFile(cases[0].pixels.data(), 0, 2, 4, dir.file("zero.png").c_str()));
    EXPECT_FALSE(savePNGFile(cases[0].pixels.data(), 2, 2, 4, dir.file("no/folder.png").c_str()));
    EXPECT_EQ(capture.size(), 3u);
}
