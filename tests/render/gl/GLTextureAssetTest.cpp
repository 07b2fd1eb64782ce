// Texture assets on the GL renderer: a PVR file's kept levels and a bitmap's pixels reach GL at
// the frame's pending-upload step, through the asset service as the game loads them.

#include "AssetTestSupport.h"
#include "GLTestContext.h"
#include "ImageFixtures.h"

#include "assets/formats/AssetCreators.h"
#include "assets/formats/PNGLoader.h"
#include "assets/formats/PVRTextureAsset.h"
#include "assets/formats/TextureAsset.h"
#include "core/HashId.h"
#include "render/gl/GLRenderTargetSet.h"
#include "render/gl/GLRenderer.h"
#include "render/gl/GLTexture.h"

namespace vell::test {
namespace {

// Has to match the "Texture" id in the configuration that SetUp loads; getTexture uses it both to
// look the asset up and to check the cast.
const uint32_t kTexture = hashName("Texture");

class GLTextureAssetTest : public AssetServiceTest {
protected:
    // The order matters: the GL context must be current before initGL makes any GL call, and the
    // base fixture must be up before its context is handed to the renderer. The renderer is
    // registered as a service before any test asks for a texture.
    void SetUp() override {
        ASSERT_TRUE(useGLTestContext());
        AssetServiceTest::SetUp();
        targets = GLRenderTargetSet::create();
        renderer = std::make_unique<GLRenderer>(context, targets);
        renderer->initGL();
        context->addService(hashName("Renderer"), renderer.get());
        loadConfig(R"({"types": [
            {"id": "Bitmap", "paths": [
                {"path": "bitmaps", "extensions": [".png"], "type": "binary", "flags": ["source"]}]},
            {"id": "Texture", "paths": [
                {"path": "textures", "extensions": [".json"], "type": "text", "flags": ["source"]},
                {"path": "textures", "extensions": [".pvr"], "type": "binary", "flags": ["source"]}]}]})");
        registerAssetCreators(context);
    }
    // Runs in reverse: the base fixture goes down while the renderer registered in its context
    // still exists, then the renderer goes, and last the target set it was constructed with.
    void TearDown() override {
        AssetServiceTest::TearDown();
        renderer.reset();
        GLRenderTargetSet::destroy(targets);
    }
    // Each test balances a successful call with release() on the returned asset.
    TextureAsset* getTexture(const char* key) {
        return static_cast<TextureAsset*>(assetCast(collective->getAsset(kTexture, HashId(key)), kTexture));
    }
    // Reads one level back with raw GL. GL is not told the vector's size, so bytes must cover the
    // whole level. The 0xcd fill keeps a read that wrote nothing from passing as black, and pack
    // alignment 1 stops GL padding rows: 5 RGB pixels are 15 bytes, which the default alignment of
    // 4 would stretch to 16.
    static std::vector<uint8_t> level(const GLTexture& texture, GLint level, GLenum format, size_t bytes) {
        std::vector<uint8_t> out(bytes, 0xcd);
        gl().glBindTexture(GL_TEXTURE_2D, texture.getName());
        gl().glPixelStorei(GL_PACK_ALIGNMENT, 1);
        gl().glGetTexImage(GL_TEXTURE_2D, level, format, GL_UNSIGNED_BYTE, out.data());
        gl().glBindTexture(GL_TEXTURE_2D, 0);
        return out;
    }

    GLRenderTargetSet* targets = nullptr;
    std::unique_ptr<GLRenderer> renderer;
};

TEST_F(GLTextureAssetTest, APVRTexturesKeptLevelsReachGLAtTheNextFrame) {
    // Set before the asset is loaded, since it decides which levels are kept: at 1 the 256 × 256
    // level is dropped.
    renderer->setTextureQuality(1);
    std::vector<uint8_t> file = readBytes(textureFixtureDir() + "/rgba_256.pvr");
    writeGameFile("textures/stone.pvr", std::string(file.begin(), file.end()));
    TextureAsset* texture = getTexture("stone");
    ASSERT_NE(texture, nullptr);
    auto* glTexture = dynamic_cast<GLTexture*>(texture->rendererTexture());
    ASSERT_NE(glTexture, nullptr);
    // Loading only queues the upload; the GL name stays 0 until processPendingUploads.
    EXPECT_EQ(glTexture->getName(), 0u);
    renderer->processPendingUploads();
    ASSERT_NE(glTexture->getName(), 0u);
    EXPECT_EQ(glTexture->getTarget(), uint32_t(GL_TEXTURE_2D));
    // Level 0 on the device is the file's 128 × 128 level, after 12 bytes of metadata and the
    // 256 × 256 level.
    const size_t start = 52 + 12 + 256 * 256 * 4;
    // start is 52 + 12 + 262144 = 262208, and the level is the next 65536 bytes of the file.
    EXPECT_EQ(level(*glTexture, 0, GL_RGBA, 128 * 128 * 4),
              std::vector<uint8_t>(file.begin() + long(start), file.begin() + long(start + 128 * 128 * 4)));
    texture->release();
}

TEST_F(GLTextureAssetTest, ABitmapTexturesPixelsReachGLAtTheNextFrame) {
    // The JSON names no bitmap, so the shared key "wall" is what ties the two files together.
    writeGameFile("bitmaps/wall.png", readAll(fixturePath("gl/rgb.png")));
    writeGameFile("textures/wall.json", R"({"texture": {"filtering": "nearest"}})");
    TextureAsset* texture = getTexture("wall");
    ASSERT_NE(texture, nullptr);
    auto* glTexture = dynamic_cast<GLTexture*>(texture->rendererTexture());
    ASSERT_NE(glTexture, nullptr);
    renderer->processPendingUploads();
    std::string png = readAll(fixturePath("gl/rgb.png"));
    Bitmap bitmap;
    readPNG(reinterpret_cast<const uint8_t*>(png.data()), png.size(), bitmap);
    // The fixture is decoded a second time here, so the expected bytes do not come from the asset
    // under test: 5 × 3 pixels of 3 bytes, 45 in all.
    EXPECT_EQ(level(*glTexture, 0, GL_RGB, bitmap.byteSize()), std::vector<uint8_t>(bitmap.pixels(), bitmap.pixelsEnd()));
    EXPECT_EQ(glTexture->getSize(), (Vector2{5.0f, 3.0f}));
    texture->release();
}

}  // namespace
}  // namespace vell::test
