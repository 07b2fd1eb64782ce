// The font face and text assets loaded through the asset service from a game folder.

#include "AssetTestSupport.h"

#include "assets/formats/AssetCreators.h"
#include "assets/formats/Bitmap.h"
#include "assets/formats/FreetypeFontFaceAsset.h"
#include "assets/formats/TextAsset.h"
#include "assets/formats/TextSpan.h"
#include "core/Platform.h"

#include <filesystem>

namespace vell::test {

namespace {

// Loads fonts and texts by type and name through the asset service and checks what comes back. The
// fixture sets up a game folder with one good file per type, and its config maps a name to a
// folder and extension. A loaded font must behave like a face opened directly from the same file,
// and a loaded text must give its code points. Sources that are missing or unreadable must give
// null and a log message.
const uint32_t kFontFace = hashName("FontFace");
const uint32_t kText = hashName("Text");

class FontTextAssets : public AssetServiceTest {
protected:
    // The names asked for later come from these file names: fonts/sans.ttf is found as "sans" and
    // text/menu.json as "menu".
    void SetUp() override {
        AssetServiceTest::SetUp();
        loadConfig(R"({"types": [
            {"id": "FontFace", "paths": [{"path": "fonts", "extensions": [".ttf"], "type": "binary", "flags": ["source"]}]},
            {"id": "Text", "paths": [{"path": "text", "extensions": [".json"], "type": "text", "flags": ["source"]}]}]})");
        registerAssetCreators(context);
        std::filesystem::create_directories(game.file("fonts"));
        std::filesystem::create_directories(game.file("text"));
        std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", game.file("fonts/sans.ttf"));
        std::filesystem::copy_file(fixturePath("text/texts.json"), game.file("text/menu.json"));
    }
};

TEST_F(FontTextAssets, FontFacesRenderLikeTheirFace) {
    Asset* asset = collective->getAsset(kFontFace, HashId("sans"));
    ASSERT_NE(asset, nullptr);
    // The format names the concrete implementation, while the cast below goes by the general type
    // the asset was requested as.
    EXPECT_EQ(asset->formatType(), hashName("FreetypeFontFace"));
    auto* font = static_cast<FontFaceAsset*>(assetCast(asset, kFontFace));

    FreetypeFontFace face;
    face.load(std::make_unique<FileStream>(readFileData(game.file("fonts/sans.ttf").c_str())));
    const TextSpan spans[] = {{{1, 1, 1, 1}, 18.0f, 0, true}};
    // Code points ending in a zero, since the call takes no length.
    const uint32_t text[] = {'F', 'o', 'n', 't', 0};
    Bitmap viaAsset, direct;
    int32_t assetSize[4], directSize[4];
    font->createTextBitmap(text, spans, 0, 72.0f, 1, 1, &assetSize[0], &assetSize[1], &assetSize[2], &assetSize[3],
                           viaAsset);
    face.createTextBitmap(text, spans, 0, 72.0f, 1, 1, &directSize[0], &directSize[1], &directSize[2],
                          &directSize[3], direct);
    EXPECT_EQ(std::vector<int32_t>(assetSize, assetSize + 4), std::vector<int32_t>(directSize, directSize + 4));
    EXPECT_EQ(std::vector<uint8_t>(viaAsset.pixels(), viaAsset.pixelsEnd()),
              std::vector<uint8_t>(direct.pixels(), direct.pixelsEnd()));
    // Measurements depend on the current size, so both faces get the same one before they are
    // compared.
    font->setSize(72.0f, 32.0f);
    face.setSize(72.0f, 32.0f);
    EXPECT_EQ(font->lineHeight(), face.lineHeight());
    EXPECT_EQ(font->advance('A', 'V'), face.advance('A', 'V'));
    // Gives back the reference that getAsset handed out.
    asset->release();
}

TEST_F(FontTextAssets, TextAssetsFindTheirTexts) {
    Asset* asset = collective->getAsset(kText, HashId("menu"));
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->formatType(), kText);
    auto* texts = static_cast<TextAsset*>(assetCast(asset, kText));
    const LocalizedText* hello = texts->findText(HashId("hello"));
    ASSERT_NE(hello, nullptr);
    // Reads one element past the length to check the terminating zero as well: 'H', 'i', 0.
    EXPECT_EQ(std::vector<uint32_t>(hello->codePoints, hello->codePoints + hello->length + 1),
              (std::vector<uint32_t>{72, 105, 0}));
    ASSERT_NE(texts->findText(HashId("pc-only")), nullptr);
    EXPECT_EQ(texts->findText(HashId("pc-only"))->length, 4u);
    asset->release();
}

TEST_F(FontTextAssets, MissingOrBrokenSourcesGiveNoAsset) {
    writeGameFile("fonts/broken.ttf", "no glyphs in here");
    // The text stops after 20 characters, where a value should follow, so the parser reports
    // column 21.
    writeGameFile("text/broken.json", "{\"texts\": {\"entry\": ");
    LogCapture capture;
    EXPECT_EQ(collective->getAsset(kFontFace, HashId("missing")), nullptr);
    EXPECT_EQ(collective->getAsset(kText, HashId("missing")), nullptr);
    EXPECT_EQ(collective->getAsset(kFontFace, HashId("broken")), nullptr);
    EXPECT_TRUE(capture.contains("AssetStorage", "Could not load fonts/broken.ttf: FreeType cannot open the face (error 85)"));
    EXPECT_EQ(collective->getAsset(kText, HashId("broken")), nullptr);
    EXPECT_TRUE(capture.contains("JSONDataTree", "JSON parse error in text/broken.json at line 1, column 21"));
    // The parse error is the one report of the file.
    size_t naming = 0;
    // Adds one for a record that mentions the file, whichever part of the program logged it, so a
    // second report from the storage would make the count 2.
    for (const LogRecord& record : capture.records()) naming += record.message.find("text/broken.json") != std::string::npos;
    EXPECT_EQ(naming, 1u);
    // A missing asset names the file it was looked for as.
    EXPECT_TRUE(capture.contains("AssetStorage", "Could not load FontFace 'missing': no file fonts/missing.ttf"));
}

}  // namespace

}  // namespace vell::test
