// Bitmap and PVR texture assets through the asset service: descriptions, premultiplication, the
// PVR level tables and their upload, with files made by Pillow and ImageMagick.

#include "AssetTestSupport.h"
#include "ImageFixtures.h"
#include "RecordingRenderer.h"

#include "assets/AssetKey.h"
#include "assets/CollectiveWorker.h"
#include "assets/formats/AssetCreators.h"
#include "assets/formats/BitmapAsset.h"
#include "assets/formats/BitmapTextureAsset.h"
#include "assets/formats/PVRTextureAsset.h"
#include "gpu/RendererTexture.h"
#include "gpu/TextureLevelUploader.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace vell::test {

namespace {

// Hashes of the type ids that useRenderer declares in its configuration; assets are requested by
// them.
const uint32_t kBitmap = hashName("Bitmap");
const uint32_t kTexture = hashName("Texture");

// A recording renderer that keeps what it is given to upload: bitmap textures' pixels and PVR
// textures' levels.
class UploadingRenderer : public RecordingRenderer, public TextureLevelUploader {
public:
    struct BitmapUpload {
        std::vector<uint8_t> pixels;
        PixelFormat format;
        TextureDescription description;
    };
    // The data pointer inside level is kept as it was given and must not be read after the upload,
    // when the texture drops its pixels. Comparisons use the copy in bytes.
    struct LevelUpload {
        TextureLevelUpload level;
        std::vector<uint8_t> bytes;
    };

    // A texture with no content that records its own destruction, so a test can see where that
    // falls among the other renderer calls.
    class LevelTexture : public RendererTexture {
    public:
        explicit LevelTexture(RecordingRenderer& renderer) : renderer_(renderer) {}
        ~LevelTexture() override { renderer_.record("deleteLevelTexture"); }
        const Vector2& getSize() const override { return size_; }
        const Vector2& getImageSize() const override { return size_; }

    private:
        // The destructor records through this reference, so the renderer must outlive its
        // textures.
        RecordingRenderer& renderer_;
        Vector2 size_{0.0f, 0.0f};
    };

    RendererTexture* createBitmapTexture(const Bitmap& bitmap, const TextureDescription& description) override {
        // Copies the pixels at the moment of the call, so they can be compared later whatever
        // becomes of the bitmap.
        bitmaps.push_back({std::vector<uint8_t>(bitmap.pixels(), bitmap.pixelsEnd()), bitmap.format(), description});
        return RecordingRenderer::createBitmapTexture(bitmap, description);
    }
    RendererTexture* createLevelTexture() override {
        record("createLevelTexture");
        return new LevelTexture(*this);
    }
    void uploadLevels(RendererTexture&, const TextureDescription& description, const TextureLevelUpload* levels,
                      uint32_t count) override {
        // One line for the whole call: count covers the levels of all faces together, so six faces
        // of four levels read as 24.
        record("uploadLevels type %d, %u levels", description.type, count);
        for (uint32_t i = 0; i < count; ++i)
            uploads.push_back({levels[i], std::vector<uint8_t>(levels[i].data, levels[i].data + levels[i].size)});
    }

    // This and the next method only pass the node on to the recording base, whose queue is worked
    // off by processPendingUploads.
    void queueTextureUpload(PendingUpload& node) override { RecordingRenderer::queueTextureUpload(node); }
    void cancelTextureUpload(PendingUpload& node) override { RecordingRenderer::cancelTextureUpload(node); }

    std::vector<BitmapUpload> bitmaps;
    // One element for each level of each face, in the order they were handed over. Like bitmaps,
    // it grows until a test clears it.
    std::vector<LevelUpload> uploads;
};

// A PVR fixture as its generator describes it.
struct PVRFixture {
    std::string name;
    uint32_t faces = 0;
    // Offset in the file of the first byte of the largest level.
    size_t dataStart = 0;
    std::vector<uint32_t> levelSizes;  // one face, largest first

    // The file bytes of one level and face.
    std::vector<uint8_t> levelBytes(const std::vector<uint8_t>& file, uint32_t level, uint32_t face) const {
        // The file stores all faces of a level before the next level. With sizes {64, 16} and six
        // faces, level 1 of face 2 starts at dataStart + 64 * 6 + 2 * 16 = dataStart + 416.
        size_t at = dataStart;
        for (uint32_t l = 0; l < level; ++l) at += size_t(levelSizes[l]) * faces;
        at += size_t(face) * levelSizes[level];
        return std::vector<uint8_t>(file.begin() + at, file.begin() + at + levelSizes[level]);
    }
};

// Reads one fixture from each manifest line: name, number of faces, start of the data, then the
// level sizes. A manifest that can't be opened gives an empty list, which the test using it
// catches by checking the count.
std::vector<PVRFixture> pvrFixtures() {
    std::ifstream manifest(textureFixtureDir() + "/manifest.txt");
    std::vector<PVRFixture> fixtures;
    std::string line;
    while (std::getline(manifest, line)) {
        std::istringstream in(line);
        PVRFixture f;
        in >> f.name >> f.faces >> f.dataStart;
        // The number of levels is not written down; reading goes on until the line has no more
        // numbers.
        for (uint32_t size; in >> size;) f.levelSizes.push_back(size);
        fixtures.push_back(f);
    }
    return fixtures;
}

class TextureAssets : public AssetServiceTest {
protected:
    void SetUp() override {
        // The base sets up the context that useRenderer registers the renderer with, so it goes
        // first.
        AssetServiceTest::SetUp();
        useRenderer(&renderer);
    }
    // Starts a fresh asset service with this renderer (null: none registered).
    void useRenderer(Renderer* service) {
        if (collective != nullptr) {
            TearDown();
            // Named with its class on purpose: a plain SetUp() would be the one above, which calls
            // useRenderer again.
            AssetServiceTest::SetUp();
        }
        // Without a service the context simply has no "Renderer" entry, a case the textures must
        // cope with.
        if (service != nullptr) context->addService(hashName("Renderer"), service);
        // A texture key can have two sources in the same folder, a text description (.json) and
        // binary levels (.pvr). Bitmaps have a folder and a type of their own and are matched to
        // textures by key.
        loadConfig(R"({"types": [
            {"id": "Bitmap", "paths": [
                {"path": "bitmaps", "extensions": [".png", ".tga"], "type": "binary", "flags": ["source"]}]},
            {"id": "Texture", "paths": [
                {"path": "textures", "extensions": [".json"], "type": "text", "flags": ["source"]},
                {"path": "textures", "extensions": [".pvr"], "type": "binary", "flags": ["source"]}]}]})");
        registerAssetCreators(context);
    }
    // Copies a texture fixture to folder/key.ext.
    void place(const std::string& fixture, const std::string& folder, const std::string& key) {
        std::filesystem::create_directories(game.file(folder));
        // The fixture's extension is kept from its last dot on, so "texels.png" placed as "tex0"
        // in "bitmaps" becomes bitmaps/tex0.png. An existing file is replaced, so a key can be
        // placed again.
        std::string extension = fixture.substr(fixture.rfind('.'));
        std::filesystem::copy_file(textureFixtureDir() + "/" + fixture, game.file(folder + "/" + key + extension),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // Returns null when no texture can be made; otherwise the caller holds a reference and must
    // release it.
    TextureAsset* getTexture(const char* key) {
        return static_cast<TextureAsset*>(assetCast(collective->getAsset(kTexture, HashId(key)), kTexture));
    }

    UploadingRenderer renderer;
};

TEST_F(TextureAssets, BitmapTexturesHandTheirDescriptionAndPremultipliedPixelsToTheRenderer) {
    struct Case {
        const char* bitmap;
        const char* description;        // null: no description file
        std::vector<uint8_t> expected;  // empty: the bitmap's own pixels
        TextureDescription described;
    };
    // Fills in a whole expected description. wrapR is fixed to clamp, as none of the descriptions
    // here sets it.
    auto describe = [](int32_t type, int32_t wrapS, int32_t wrapT, int32_t filtering, float gamma, bool premultiplied) {
        TextureDescription d;
        d.type = type;
        d.wrapS = wrapS;
        d.wrapT = wrapT;
        d.wrapR = WrapClamp;
        d.filtering = filtering;
        d.gammaLevel = gamma;
        d.premultiplied = premultiplied;
        return d;
    };
    // Values that are not known fall back to what a texture without description gets: "Cube" with
    // a capital stays 2-D and "mirror" becomes clamp, while "cube" and "repeat" are taken. A file
    // without a "texture" object, or one cut short, still gives a texture with those defaults. For
    // opaque.png premultiplication is on, yet the pixels must arrive unchanged.
    const Case cases[] = {
        {"texels.png",
         R"({"texture": {"premultiplied": true, "type": "Cube", "wrap-s": "mirror", "wrap-t": "repeat",
                         "filtering": "linear", "gamma-level": 2.2}})",
         {100, 50, 25, 128, 9, 8, 7, 255, 0, 0, 0, 0, 1, 1, 1, 1},
         describe(Texture2D, WrapClamp, WrapRepeat, FilterTrilinear, 2.2f, true)},
        {"texels.png", nullptr, {}, describe(Texture2D, WrapClamp, WrapClamp, FilterTrilinear, 1.0f, false)},
        {"texels.png", R"({"texture": {"type": "cube", "filtering": "nearest", "premultiplied": false}})", {},
         describe(TextureCube, WrapClamp, WrapClamp, FilterNearest, 1.0f, false)},
        {"opaque.png", R"({"texture": {"premultiplied": true, "filtering": "bilinear"}})", {},
         describe(Texture2D, WrapClamp, WrapClamp, FilterBilinear, 1.0f, true)},
        {"picture.tga", R"({"other": {"premultiplied": true}})", {},
         describe(Texture2D, WrapClamp, WrapClamp, FilterTrilinear, 1.0f, false)},
        {"picture.tga", "{\"texture\": ", {}, describe(Texture2D, WrapClamp, WrapClamp, FilterTrilinear, 1.0f, false)},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A key for each case, so no case is answered with an asset or a description file of an
        // earlier one.
        std::string key = "tex" + std::to_string(n++);
        SCOPED_TRACE(key);
        place(c.bitmap, "bitmaps", key);
        if (c.description) writeGameFile("textures/" + key + ".json", c.description);
        renderer.bitmaps.clear();

        TextureAsset* texture = getTexture(key.c_str());
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->formatType(), hashName("BitmapTexture"));
        EXPECT_NE(texture->rendererTexture(), nullptr);
        const TextureDescription& d = *texture->getDescription();
        const TextureDescription& e = c.described;
        // Put side by side as floats, so a mismatch prints all fields at once.
        EXPECT_EQ(std::vector<float>({float(d.type), float(d.wrapS), float(d.wrapT), float(d.wrapR),
                                      float(d.filtering), d.gammaLevel, float(d.premultiplied)}),
                  std::vector<float>({float(e.type), float(e.wrapS), float(e.wrapT), float(e.wrapR),
                                      float(e.filtering), e.gammaLevel, float(e.premultiplied)}));

        // Loading must create exactly one bitmap texture, not one for each attempt or format.
        ASSERT_EQ(renderer.bitmaps.size(), 1u);
        EXPECT_EQ(renderer.bitmaps[0].description.premultiplied, e.premultiplied);
        EXPECT_EQ(renderer.bitmaps[0].description.filtering, e.filtering);
        // The bitmap asset of the same key is the source of the texture's pixels. Where the case
        // lists no expected bytes, the upload must equal them byte for byte.
        Asset* bitmap = collective->getAsset(kBitmap, HashId(key.c_str()));
        ASSERT_NE(bitmap, nullptr);
        const Bitmap& source = static_cast<BitmapAsset*>(bitmap)->bitmap();
        EXPECT_EQ(renderer.bitmaps[0].format, source.format());
        EXPECT_EQ(renderer.bitmaps[0].pixels,
                  c.expected.empty() ? std::vector<uint8_t>(source.pixels(), source.pixelsEnd()) : c.expected);
        bitmap->release();
        texture->release();
    }
}

TEST_F(TextureAssets, APVRFileWinsAndAnyOtherTextureComesFromTheBitmap) {
    place("opaque.png", "bitmaps", "both");
    place("rgba_wide_16x2.pvr", "textures", "both");
    place("opaque.png", "bitmaps", "plain");
    place("pvrtc.pvr", "textures", "pvrtc");
    place("opaque.png", "bitmaps", "pvrtc");
    place("rgba4444.pvr", "textures", "coarse");
    LogCapture capture;
    struct Case {
        const char* key;
        const char* format;  // null: no texture
    };
    // "both" has two usable sources and takes the PVR file. The PVR file of "pvrtc" is refused, so
    // its bitmap steps in, while "coarse" is refused too but has no bitmap to fall back on. Each
    // refusal leaves a log line, checked at the end.
    const Case cases[] = {
        {"both", "PVRTexture"}, {"plain", "BitmapTexture"}, {"pvrtc", "BitmapTexture"}, {"coarse", nullptr},
        {"missing", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        TextureAsset* texture = getTexture(c.key);
        if (c.format == nullptr) {
            EXPECT_EQ(texture, nullptr);
            continue;
        }
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->formatType(), hashName(c.format));
        texture->release();
    }
    EXPECT_TRUE(capture.contains("PVRTextureAsset", "Invalid PVR texture type (pvrtc)"));
    EXPECT_TRUE(capture.contains("PVRTextureAsset", "Invalid PVR texture type (coarse)"));
}

TEST_F(TextureAssets, PVRTexturesKeepTheLevelsTheQualityAllowsAndUploadEveryFace) {
    std::vector<PVRFixture> fixtures = pvrFixtures();
    // Keeps the loop below from passing with nothing to do when the manifest is missing or
    // incomplete.
    ASSERT_EQ(fixtures.size(), 6u);
    int n = 0;
    for (const PVRFixture& f : fixtures) {
        std::vector<uint8_t> file = readBytes(textureFixtureDir() + "/" + f.name);
        uint32_t chain = uint32_t(f.levelSizes.size());
        // Quality is the number of largest levels to leave out; 40 is more than the chains have
        // and must stop at the smallest level.
        for (int32_t quality : {0, 2, 40}) {
            std::string key = "pvr" + std::to_string(n++);
            SCOPED_TRACE(f.name + " at quality " + std::to_string(quality));
            place(f.name, "textures", key);
            // Six faces alone don't make the description a cube map, so those fixtures get one
            // that says so; otherwise the upload would log a complaint and the capture below would
            // not stay empty.
            if (f.faces == 6) writeGameFile("textures/" + key + ".json", R"({"texture": {"type": "cube"}})");
            // Must be set before the texture is loaded, because the levels are chosen then and not
            // at the upload.
            renderer.setTextureQuality(quality);
            renderer.uploads.clear();
            renderer.clearCalls();

            LogCapture capture;
            TextureAsset* texture = getTexture(key.c_str());
            ASSERT_NE(texture, nullptr);
            auto* pvr = static_cast<PVRTextureAsset*>(texture);
            EXPECT_EQ(pvr->formatType(), hashName("PVRTexture"));
            const PVRTextureData& data = pvr->textureData();
            // For the 16x2 file with five levels, quality 2 gives first = 2 and leaves three
            // levels, while quality 40 is held at 4 and leaves one. At least one level remains in
            // this way.
            uint32_t first = std::min<uint32_t>(uint32_t(quality), chain - 1);
            ASSERT_EQ(data.levelCount(), chain - first);
            uint32_t faceBytes = 0;
            for (uint32_t k = 0; k < data.levelCount(); ++k) {
                EXPECT_EQ(data.level(k).size, f.levelSizes[first + k]);
                // Offsets count within a single face and start at 0 with the first level kept, not
                // with the first level of the file.
                EXPECT_EQ(data.level(k).offset, faceBytes);
                faceBytes += data.level(k).size;
            }
            EXPECT_EQ(data.faceBytes(), faceBytes);
            // width() is still the full width from the file, so the first kept level is that width
            // halved first times: 16 >> 2 = 4. It doesn't go below 1.
            EXPECT_EQ(data.level(0).width, std::max(1u, data.width() >> first));
            ASSERT_NE(pvr->rendererTexture(), nullptr);
            // Loading only queues the upload, and the texture keeps its pixels until the queue is
            // worked off.
            EXPECT_TRUE(pvr->uploadPending());
            EXPECT_TRUE(renderer.uploads.empty());  // nothing reaches the device while loading

            renderer.processPendingUploads();
            EXPECT_FALSE(pvr->uploadPending());
            // The pixels are dropped once the renderer has had them, so data can still be asked
            // for its levels but not for their bytes.
            EXPECT_FALSE(data.hasPixels());
            char line[64];
            std::snprintf(line, sizeof line, "uploadLevels type %d, %u levels", f.faces == 6 ? TextureCube : Texture2D,
                          f.faces * data.levelCount());
            EXPECT_EQ(renderer.calls(), (std::vector<std::string>{"createLevelTexture", "queueTextureUpload",
                                                                  "processPendingUploads", line}));
            ASSERT_EQ(renderer.uploads.size(), f.faces * data.levelCount());
            size_t i = 0;
            // The upload goes face by face with all levels of a face together, the other way round
            // from the file, which is why the expected bytes are looked up through levelBytes.
            for (uint32_t face = 0; face < f.faces; ++face)
                for (uint32_t k = 0; k < data.levelCount(); ++k, ++i) {
                    const UploadingRenderer::LevelUpload& up = renderer.uploads[i];
                    EXPECT_EQ(up.level.face, face);
                    // Levels are renumbered from 0 for the renderer; first + k leads back to the
                    // level in the file.
                    EXPECT_EQ(up.level.level, k);
                    EXPECT_EQ(up.level.format, data.format());
                    EXPECT_EQ(up.level.width, data.level(k).width);
                    ASSERT_EQ(up.bytes, f.levelBytes(file, first + k, face)) << "face " << face << " level " << k;
                }
            // A fixture whose faces and description agree must load and upload without a word in
            // the log.
            EXPECT_EQ(capture.size(), 0u);
            texture->release();
        }
    }
}

TEST_F(TextureAssets, TheFacesOfTheFileChooseBetweenA2DTextureAndACubeMap) {
    place("rgb_cube_8.pvr", "textures", "sky");
    TextureAsset* texture = getTexture("sky");
    ASSERT_NE(texture, nullptr);
    // No description file was placed, so the type is the 2-D default although the file has six
    // faces.
    EXPECT_EQ(texture->getDescription()->type, Texture2D);
    LogCapture capture;
    renderer.processPendingUploads();
    EXPECT_TRUE(capture.contains("PVRTexture", "Texture is a cube map but texture target is not GL_TEXTURE_CUBE"));
    // The faces win over the description: type 1 is the cube map here, with 6 faces of 4 levels
    // (8, 4, 2, 1), 24 in all.
    EXPECT_EQ(renderer.calls().back(), "uploadLevels type 1, 24 levels");
    EXPECT_EQ(renderer.uploads.back().level.face, 5u);
    texture->release();

    // One face is a 2-D texture, whatever the description says.
    place("rgba_wide_16x2.pvr", "textures", "flat");
    writeGameFile("textures/flat.json", R"({"texture": {"type": "cube"}})");
    texture = getTexture("flat");
    ASSERT_NE(texture, nullptr);
    // The description keeps the type it was given; only the upload below goes out as 2-D, with the
    // five levels 16, 8, 4, 2, 1.
    EXPECT_EQ(texture->getDescription()->type, TextureCube);
    renderer.processPendingUploads();
    EXPECT_EQ(renderer.calls().back(), "uploadLevels type 0, 5 levels");
    texture->release();
}

TEST_F(TextureAssets, OrderedTexturesLoadOnTheLoaderAndUploadOnTheFrameThread) {
    place("rgba_wide_16x2.pvr", "textures", "ordered");
    place("texels.png", "bitmaps", "painted");
    RecordingDelegate delegate;
    // The delegate holds on to the delivered assets, so they live past the frames until
    // releaseKept.
    delegate.keep = true;
    collective->orderAsset(kTexture, makeAssetKey("ordered"), &delegate);
    collective->orderAsset(kTexture, makeAssetKey("painted"), &delegate);
    twoFrames();
    ASSERT_EQ(delegate.kept.size(), 2u);
    // After two frames both assets are delivered, but only the bitmap texture has reached the
    // renderer. The PVR levels wait for processPendingUploads.
    EXPECT_TRUE(renderer.uploads.empty());
    EXPECT_EQ(renderer.bitmaps.size(), 1u);

    renderer.processPendingUploads();
    EXPECT_EQ(renderer.uploads.size(), 5u);
    for (Asset* texture : delegate.kept) EXPECT_NE(static_cast<TextureAsset*>(texture)->rendererTexture(), nullptr);
    delegate.releaseKept();
}

TEST_F(TextureAssets, ATextureDestroyedBeforeItsUploadWithdrawsIt) {
    place("rgba_wide_16x2.pvr", "textures", "brief");
    TextureAsset* texture = getTexture("brief");
    ASSERT_NE(texture, nullptr);
    texture->release();
    // Releasing the last reference held here is not enough, as the service still has the texture
    // in its cache; this call lets it go.
    collective->releaseCachedAssets();
    renderer.processPendingUploads();
    EXPECT_TRUE(renderer.uploads.empty());
    // The upload is withdrawn before the renderer texture is deleted, so the queue never holds a
    // node whose texture is gone, and the later pass finds nothing to do.
    EXPECT_EQ(renderer.calls(), (std::vector<std::string>{"createLevelTexture", "queueTextureUpload",
                                                          "cancelTextureUpload", "deleteLevelTexture",
                                                          "processPendingUploads"}));
}

TEST_F(TextureAssets, WithoutARendererTexturesLoadWithNoRendererTexture) {
    RecordingRenderer plain;  // a renderer that cannot upload prepared levels
    // Neither service takes PVR levels, but the second still makes bitmap textures, so only the
    // bitmap's result differs between the rounds.
    for (Renderer* service : {static_cast<Renderer*>(nullptr), static_cast<Renderer*>(&plain)}) {
        SCOPED_TRACE(service ? "no level uploader" : "no renderer");
        useRenderer(service);
        // Has an effect only in the round where plain is registered: the five levels become four
        // there, while without a renderer all five are kept.
        plain.setTextureQuality(1);
        place("opaque.png", "bitmaps", "plain");
        place("rgba_wide_16x2.pvr", "textures", "levels");
        TextureAsset* bitmapTexture = getTexture("plain");
        ASSERT_NE(bitmapTexture, nullptr);
        EXPECT_EQ(bitmapTexture->rendererTexture() != nullptr, service != nullptr);
        TextureAsset* pvr = getTexture("levels");
        ASSERT_NE(pvr, nullptr);
        EXPECT_EQ(pvr->rendererTexture(), nullptr);
        const PVRTextureData& data = static_cast<PVRTextureAsset*>(pvr)->textureData();
        EXPECT_EQ(data.levelCount(), service ? 4u : 5u);
        // With no upload to hand them to, the pixels stay in memory.
        EXPECT_TRUE(data.hasPixels());
        pvr->release();
        bitmapTexture->release();
    }
    // The service must stop using plain before that local is destroyed, so it is started again
    // with the fixture's renderer.
    useRenderer(&renderer);  // before plain goes
}

// A bitmap format that accepts every key and decodes nothing.
class EmptyBitmapAsset : public BitmapAsset {
public:
    using BitmapAsset::BitmapAsset;
    uint32_t formatType() const override { return hashName("EmptyBitmap"); }
    bool load() override { return true; }
};

TEST_F(TextureAssets, ABitmapWithoutPixelsMakesNoTexture) {
    // Takes over the bitmap type for this test. The load succeeds for any key without a file, so
    // what fails is the step from an empty bitmap to a texture.
    collective->registerCreator(std::make_shared<LoadingCreator<EmptyBitmapAsset>>(kBitmap));
    EXPECT_EQ(getTexture("hollow"), nullptr);
    EXPECT_TRUE(renderer.bitmaps.empty());
}

TEST_F(TextureAssets, CutOrUnusablePVRFilesGiveNoTexture) {
    std::vector<uint8_t> good = readBytes(textureFixtureDir() + "/rgba_wide_16x2.pvr");
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The header takes 52 bytes, so the second case ends inside it and the third has a header but
    // no level data. The last fixture is complete, but its three faces fit neither a 2-D texture
    // nor a cube map.
    const Case cases[] = {
        {"empty", {}},
        {"half a header", std::vector<uint8_t>(good.begin(), good.begin() + 30)},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 52)},
        {"last byte missing", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"three faces", readBytes(textureFixtureDir() + "/rgb_three_faces_4.pvr")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::create_directories(game.file("textures"));
        writeBytes(game.file("textures/bad.pvr"), c.bytes);
        EXPECT_EQ(getTexture("bad"), nullptr);
    }
    // The files are refused before a renderer texture is created, so there is nothing to undo.
    EXPECT_TRUE(renderer.calls().empty());
}

}  // namespace

}  // namespace vell::test
