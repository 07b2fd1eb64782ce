#include "TestSupport.h"

#include "core/ImageFiles.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace vell;

namespace {

using Pixels = std::vector<uint8_t>;  // straight RGBA, top row first

const Pixels kColours = {255, 0, 0, 255, 0, 255, 0, 128, 0,  0,  255, 0,
                         255, 255, 255, 255, 10, 20, 30, 64, 200, 100, 50, 200};

Pixels premultiplied(const Pixels& straight) {
    Pixels out = straight;
    for (size_t i = 0; i < out.size(); i += 4)
        for (int c = 0; c < 3; ++c) out[i + c] = static_cast<uint8_t>((straight[i + c] * straight[i + 3] + 127) / 255);
    return out;
}

// What ImageMagick decodes a file to, as 8-bit channels of the given map ("RGBA", "RGB", "I").
Pixels decodeWithImageMagick(const std::string& path, const std::string& map) {
    std::string command = "convert '" + path + "' -depth 8 " + (map == "I" ? "gray" : map == "RGB" ? "rgb" : "rgba") + ":-";
    FILE* p = popen(command.c_str(), "r");
    Pixels out;
    int c;
    while ((c = fgetc(p)) != EOF) out.push_back(static_cast<uint8_t>(c));
    pclose(p);
    return out;
}

}  // namespace

TEST(ImageFiles, DecodesEveryPngKindToPremultipliedRgbaTopRowFirst) {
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
        ASSERT_TRUE(loadImageFile(test::fixturePath(std::string("images/") + c.file).c_str(), pixels, width, height))
            << c.file;
        EXPECT_EQ(width, 3u) << c.file;
        EXPECT_EQ(height, 2u) << c.file;
        EXPECT_EQ(Pixels(pixels.get(), pixels.get() + 24), premultiplied(c.straight)) << c.file;
    }
}

TEST(ImageFiles, BrokenFilesFailWithoutPixels) {
    test::TempDir dir;
    std::ofstream(dir.file("text.png")) << "this is not an image at all";
    std::ofstream(dir.file("empty.png")) << "";
    for (std::string path : {test::fixturePath("images/truncated.png"), dir.file("text.png"), dir.file("empty.png"),
                             dir.file("missing.png"), dir.path()}) {
        test::LogCapture capture;
        auto pixels = std::make_unique<uint8_t[]>(4);
        uint32_t width = 7, height = 7;
        EXPECT_FALSE(loadImageFile(path.c_str(), pixels, width, height)) << path;
        EXPECT_EQ(pixels, nullptr);
        EXPECT_EQ(width, 0u);
        EXPECT_EQ(height, 0u);
    }
}

TEST(ImageFiles, SavedPngsReadBackUnchanged) {
    test::TempDir dir;
    struct Case {
        uint32_t channels;
        const char* map;
        Pixels pixels;  // 2 x 2
    } cases[] = {
        {4, "RGBA", {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 64}},
        {3, "RGB", {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30}},
        {1, "I", {0, 85, 170, 255}},
    };
    for (const Case& c : cases) {
        std::string path = dir.file(std::string(c.map) + ".png");
        ASSERT_TRUE(savePNGFile(c.pixels.data(), 2, 2, c.channels, path.c_str())) << c.map;
        EXPECT_EQ(decodeWithImageMagick(path, c.map), c.pixels) << c.map;
    }
    // Our own decoder gives the RGBA image back premultiplied.
    std::unique_ptr<uint8_t[]> pixels;
    uint32_t width = 0, height = 0;
    ASSERT_TRUE(loadImageFile(dir.file("RGBA.png").c_str(), pixels, width, height));
    EXPECT_EQ(Pixels(pixels.get(), pixels.get() + 16), premultiplied(cases[0].pixels));

    test::LogCapture capture;
    EXPECT_FALSE(savePNGFile(cases[0].pixels.data(), 2, 2, 5, dir.file("five.png").c_str()));
    EXPECT_FALSE(savePNGFile(cases[0].pixels.data(), 0, 2, 4, dir.file("zero.png").c_str()));
    EXPECT_FALSE(savePNGFile(cases[0].pixels.data(), 2, 2, 4, dir.file("no/folder.png").c_str()));
    EXPECT_EQ(capture.size(), 3u);
}
