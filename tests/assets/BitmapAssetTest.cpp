// The PNG, JPEG 2000 and TGA bitmap assets loaded through the asset service, with files made by
// Pillow, ImageMagick and opj_compress.

#include "AssetTestSupport.h"
#include "ImageFixtures.h"

#include "assets/formats/AssetCreators.h"
#include "assets/formats/BitmapAsset.h"
#include "assets/formats/JP2Reader.h"
#include "assets/formats/PNGLoader.h"
#include "assets/formats/TGAFormat.h"
#include "core/Exception.h"

#include <filesystem>

namespace vell::test {

namespace {

const uint32_t kBitmap = hashName("Bitmap");

// Fixture for the real creators: three formats share the asset type "Bitmap" and one folder, and
// the extension of the file that is found decides which format loads it.
class BitmapAssets : public AssetServiceTest {
protected:
    // One "bitmaps" folder whose extensions are tried in the given order, and the game's creators.
    void configure(const char* extensions) {
        // The argument is pasted into the JSON as it stands, so it must be a complete array such
        // as [".png", ".tga"].
        loadConfig(std::string(R"({"types": [{"id": "Bitmap", "paths": [{"path": "bitmaps", "extensions": )") +
                   extensions + R"(, "type": "binary", "flags": ["source"]}]}]})");
        registerAssetCreators(context);
    }
    // Places a file as bitmaps/<key>.<ext>.
    void place(const std::string& file, const std::string& key, const std::string& extension) {
        std::filesystem::create_directories(game.file("bitmaps"));
        std::filesystem::copy_file(file, game.file("bitmaps/" + key + "." + extension),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // The base SetUp has to run first, because configure writes into the game folder and needs the
    // context and collective made there.
    void SetUp() override {
        AssetServiceTest::SetUp();
        configure(R"([".png", ".jp2", ".tga"])");
    }
};

// What the format's reader makes of the file on its own.
bool readDirectly(const ImageFixture& f, Bitmap& out) {
    // The three readers fail in different ways: readPNG throws, while readTGA and loadJP2File
    // return false. Both ways end as false here; a PNG that reads without an exception falls
    // through to the final true.
    std::string path = imageFixtureDir() + "/" + f.name;
    std::vector<uint8_t> bytes = readBytes(path);
    try {
        if (f.format == "png") readPNG(bytes.data(), bytes.size(), out);
        if (f.format == "tga") return readTGA(bytes.data(), bytes.size(), out);
        if (f.format == "jp2") return loadJP2File(path.c_str(), out);
    } catch (const Exception&) {
        return false;
    }
    return true;
}

TEST_F(BitmapAssets, EveryToolMadeFileLoadsAsItsFormatOrGivesNoAsset) {
    struct Format {
        const char* name;
        uint32_t format;
    };
    const Format formats[] = {{"png", hashName("PNGBitmap")}, {"jp2", hashName("JP2Bitmap")},
                              {"tga", hashName("TGABitmap")}};
    for (const Format& format : formats) {
        std::vector<ImageFixture> fixtures = imageFixtures(format.name);
        // An empty fixture list would let the loop pass without checking anything.
        ASSERT_FALSE(fixtures.empty());
        for (const ImageFixture& f : fixtures) {
            SCOPED_TRACE(f.name);
            // The key is the file name without its extension. Files of earlier rounds stay in the
            // folder, so a stem must not occur in two formats: .png is tried before .jp2 and .tga,
            // and the wrong file would be loaded.
            std::string key = f.name.substr(0, f.name.rfind('.'));
            place(imageFixtureDir() + "/" + f.name, key, f.format);
            Asset* asset = collective->getAsset(kBitmap, HashId(key.c_str()));
            if (!f.readable) {
                EXPECT_EQ(asset, nullptr);
                continue;
            }
            ASSERT_NE(asset, nullptr);
            // The asset type is "Bitmap" for all three, so the format type is what shows which
            // loader made the asset.
            EXPECT_EQ(asset->formatType(), format.format);
            Bitmap expected;
            ASSERT_TRUE(readDirectly(f, expected));
            const Bitmap& bitmap = static_cast<BitmapAsset*>(assetCast(asset, kBitmap))->bitmap();
            EXPECT_EQ(bitmap.width(), f.width);
            EXPECT_EQ(bitmap.format(), expected.format());
            EXPECT_EQ(std::vector<uint8_t>(bitmap.pixels(), bitmap.pixelsEnd()),
                      std::vector<uint8_t>(expected.pixels(), expected.pixelsEnd()));
            asset->release();
        }
    }
}

TEST_F(BitmapAssets, TheConfiguredExtensionOrderPicksTheFormat) {
    const std::string png = imageFixtureDir() + "/pil_rgb_5x4.png";
    const std::string tga = imageFixtureDir() + "/pil_rgb_top_6x2.tga";
    struct Case {
        const char* extensions;
        bool both;  // the key exists as PNG and as TGA; else as TGA only
        const char* format;
        uint32_t width;
    };
    // The two images differ in width, 5 for the PNG and 6 for the TGA, so the width confirms which
    // file was read. With .png listed first but only stone.tga present, the lookup moves on to
    // .tga and gives 6.
    const Case cases[] = {
        {R"([".png", ".tga"])", false, "TGABitmap", 6},
        {R"([".png", ".tga"])", true, "PNGBitmap", 5},
        {R"([".tga", ".png"])", true, "TGABitmap", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extensions);
        // Each case needs a new collective, as the config and the loaded assets belong to the old
        // one. The game folder is a member of the fixture and outlives TearDown, so the bitmaps
        // must be removed by hand.
        TearDown();
        std::filesystem::remove_all(game.file("bitmaps"));
        // Calls the base version, since this class's own SetUp would load the default extension
        // order before the one under test.
        AssetServiceTest::SetUp();
        configure(c.extensions);
        place(tga, "stone", "tga");
        if (c.both) place(png, "stone", "png");
        Asset* asset = collective->getAsset(kBitmap, HashId("stone"));
        ASSERT_NE(asset, nullptr);
        EXPECT_EQ(asset->formatType(), hashName(c.format));
        EXPECT_EQ(static_cast<BitmapAsset*>(asset)->bitmap().width(), c.width);
        asset->release();
    }
}

TEST_F(BitmapAssets, CutOrCorruptFilesGiveNoAssetAndAreReported) {
    struct Case {
        const char* fixture;
        const char* extension;
        size_t keep;  // bytes kept of the file
        const char* module;
        const char* message;  // expected report, null: none asked for
    };
    // A keep of 1000 is meant to leave these small files whole, so those cases fail for their
    // content. Keeping 7 bytes cuts inside the 8-byte PNG signature; 60 bytes of the 7x4 RGBA TGA
    // fall short of the 18 + 7 * 4 * 4 = 130 it needs.
    const Case cases[] = {
        {"pil_rgba_9x7.png", "png", 40, nullptr, nullptr},
        {"pil_rgba_9x7.png", "png", 7, nullptr, nullptr},
        {"pil_rgba_bottom_7x4.tga", "tga", 60, "tga_utils", "Not a valid TGA file stream"},
        {"pil_rgb_rle_5x3.tga", "tga", 1000, "tga_utils", "RLE compressed TGAs not supported"},
        {"opj_rgb8_5x3.jp2", "jp2", 60, "JP2BitmapAsset", nullptr},
        {"pil_rgb_5x4.png", "tga", 1000, "tga_utils", nullptr},  // a PNG under the wrong name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " as " + c.extension);
        std::vector<uint8_t> bytes = readBytes(imageFixtureDir() + "/" + c.fixture);
        bytes.resize(std::min(bytes.size(), c.keep));
        // Without this a bad.png from an earlier case would be found ahead of bad.tga, because
        // .png comes first in the configured order.
        std::filesystem::remove_all(game.file("bitmaps"));
        std::filesystem::create_directories(game.file("bitmaps"));
        writeBytes(game.file(std::string("bitmaps/bad.") + c.extension), bytes);
        LogCapture capture;
        EXPECT_EQ(collective->getAsset(kBitmap, HashId("bad")), nullptr);
        if (c.message != nullptr) {
            EXPECT_TRUE(capture.contains(c.module, c.message));
        } else if (c.module != nullptr) {
            // With a module but no message, one record of any kind is enough; its module and text
            // are not compared.
            EXPECT_GT(capture.size(), 0u);
        }
    }
}

TEST_F(BitmapAssets, JPEG2000ReportsNameTheResolvedPath) {
    std::filesystem::create_directories(game.file("bitmaps"));
    // These twelve bytes are just the signature box that opens a JP2 file, so the file is found
    // and opened but has no header to read.
    writeBytes(game.file("bitmaps/broken.jp2"), {0, 0, 0, 12, 'j', 'P', ' ', ' ', 13, 10, 0x87, 10});
    LogCapture capture;
    EXPECT_EQ(collective->getAsset(kBitmap, HashId("broken")), nullptr);
    bool named = false;
    // One matching record is enough. The text looked for includes the game folder, so a report
    // that gave only the key or the path below the base folder would not count.
    for (const LogRecord& record : capture.records())
        named |= record.module == "JP2BitmapAsset" &&
                 record.message.find(game.file("bitmaps/broken.jp2")) != std::string::npos;
    EXPECT_TRUE(named);
}

}  // namespace

}  // namespace vell::test
