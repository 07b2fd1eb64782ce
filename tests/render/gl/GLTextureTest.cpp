// GL textures: bitmap uploads in every pixel format, filtering, sizes, render-target textures
// and PVR levels through the renderer's level uploader, read back from GL.

#include "GLRendererTestSupport.h"
#include "ImageFixtures.h"

#include "assets/formats/Bitmap.h"
#include "assets/formats/PNGLoader.h"
#include "assets/formats/PVRTextureData.h"
#include "gpu/TextureDescription.h"
#include "gpu/TextureLevelUploader.h"
#include "render/gl/GLBitmapTexture.h"
#include "render/gl/GLBufferUtils.h"
#include "render/gl/GLRenderTargetTexture.h"
#include "render/gl/GLStateCache.h"

#include <memory>

namespace vell::test {
namespace {

class GLTextureTest : public GLRendererTest {
protected:
    // Filtering is a plain integer so that tests can also pass a code the renderer rejects, as
    // AnUnknownFilteringCodeIsFatalAtUpload does with 3.
    static TextureDescription description(int32_t filtering) {
        TextureDescription d;
        d.setLoadDefaults();
        d.filtering = filtering;
        return d;
    }
    // Level bytes of the bound texture target, tightly packed.
    static std::vector<uint8_t> level(GLenum target, GLint level, GLenum format, size_t bytes) {
        // The caller must have bound the texture, and bytes must cover the whole level, because GL
        // writes without knowing the vector's size. The 0xcd fill makes a read that wrote nothing
        // differ from a black image.
        std::vector<uint8_t> out(bytes, 0xcd);
        // llvmpipe generates mipmaps by drawing on its own threads; its texture read-back does
        // not always wait for them.
        gl().glFinish();
        // With the default alignment of 4, the 9-byte rows of a 3 × 3 RGB image would start at 0,
        // 12 and 24 and end at byte 33, past a 27-byte vector.
        gl().glPixelStorei(GL_PACK_ALIGNMENT, 1);
        gl().glGetTexImage(target, level, format, GL_UNSIGNED_BYTE, out.data());
        return out;
    }
    // Gives 0 as the width of a level that was never defined, which is how the filtering test
    // tells that a texture has no mipmaps.
    static GLint levelParameter(GLenum target, GLint level, GLenum name) {
        GLint value = 0;
        gl().glGetTexLevelParameteriv(target, level, name, &value);
        return value;
    }
};

// A row of three RGB pixels is 9 bytes, not a multiple of 4, so an upload with GL's default unpack
// alignment would take rows from the wrong offsets. GL's first row is the bottom one; reading back
// the bitmap's bytes in their own order therefore shows that the bitmap's first row lands at the
// bottom.
TEST_F(GLTextureTest, ThreeByThreeRGBUploadsWithoutRowPaddingBottomRowFirst) {
    Bitmap bitmap;
    bitmap.create(3, 3, PixelRGB);
    // The bytes run from 10 to 36 without a repeat, so a shifted row or swapped channel cannot
    // compare equal.
    for (size_t i = 0; i < bitmap.byteSize(); ++i) bitmap.pixels()[i] = uint8_t(10 + i);
    std::unique_ptr<GLTexture> texture(static_cast<GLTexture*>(renderer->createBitmapTexture(bitmap, description(1))));
    // Creating the texture makes no GL object yet; the name appears at the upload step.
    EXPECT_EQ(texture->getName(), 0u);
    renderer->processPendingUploads();
    ASSERT_NE(texture->getName(), 0u);
    EXPECT_EQ(texture->getTarget(), uint32_t(GL_TEXTURE_2D));
    gl().glBindTexture(GL_TEXTURE_2D, texture->getName());
    EXPECT_EQ(level(GL_TEXTURE_2D, 0, GL_RGB, 27), std::vector<uint8_t>(bitmap.pixels(), bitmap.pixelsEnd()));
    gl().glBindTexture(GL_TEXTURE_2D, 0);
}

TEST_F(GLTextureTest, PNGsOfEveryPixelFormatReadBackEqual) {
    struct Case {
        const char* file;
        PixelFormat format;
        GLenum glFormat;
    };
    // Each GL format serves twice: as the expected result of glPixelFormat and as the format of
    // the read-back. The images are 5 pixels wide, so their rows are 5, 10, 15 and 20 bytes, and
    // only the last is a multiple of 4.
    const Case cases[] = {{"gl/grey.png", PixelGrey, GL_LUMINANCE},
                          {"gl/grey-alpha.png", PixelGreyAlpha, GL_LUMINANCE_ALPHA},
                          {"gl/rgb.png", PixelRGB, GL_RGB},
                          {"gl/rgba.png", PixelRGBA, GL_RGBA}};
    for (const Case& c : cases) {
        std::string bytes = readAll(fixturePath(c.file));
        Bitmap bitmap;
        readPNG(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), bitmap);
        ASSERT_EQ(bitmap.format(), c.format) << c.file;
        EXPECT_EQ(glPixelFormat(c.format), c.glFormat);
        std::unique_ptr<GLTexture> texture(
            static_cast<GLTexture*>(renderer->createBitmapTexture(bitmap, description(2))));
        renderer->processPendingUploads();
        gl().glBindTexture(GL_TEXTURE_2D, texture->getName());
        EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 5) << c.file;
        EXPECT_EQ(level(GL_TEXTURE_2D, 0, c.glFormat, bitmap.byteSize()),
                  std::vector<uint8_t>(bitmap.pixels(), bitmap.pixelsEnd()))
            << c.file;
        GLint filter = 0;
        gl().glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
        // Filtering code 2, passed to description above, has to arrive in GL as nearest sampling.
        EXPECT_EQ(filter, GL_NEAREST);
        gl().glBindTexture(GL_TEXTURE_2D, 0);
    }
    // A bitmap without a pixel format has no GL counterpart, and asking for one is fatal rather
    // than answered with a default.
    EXPECT_THROW(glPixelFormat(PixelNone), FatalError);
}

// The longer side sets the chain's length: 256 halves to 1 in eight steps, giving levels 0 to 8,
// while the height of 128 reaches 1 at level 7 and stays there.
TEST_F(GLTextureTest, TrilinearFilteringMakesAFullChainAndBilinearOneLevel) {
    Bitmap bitmap;
    bitmap.create(256, 128, PixelRGBA);
    bitmap.fill(200, 100, 50, 255);
    for (int32_t filtering : {FilterTrilinear, FilterBilinear}) {
        std::unique_ptr<GLTexture> texture(
            static_cast<GLTexture*>(renderer->createBitmapTexture(bitmap, description(filtering))));
        EXPECT_EQ(texture->getSize(), (Vector2{256.0f, 128.0f}));
        EXPECT_EQ(texture->getImageSize(), (Vector2{256.0f, 128.0f}));
        renderer->processPendingUploads();
        gl().glBindTexture(GL_TEXTURE_2D, texture->getName());
        // Level 8 is the 1 × 1 end of a full chain; a texture without mipmaps has no level 1.
        EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 8, GL_TEXTURE_WIDTH), filtering == FilterTrilinear ? 1 : 0);
        EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH), filtering == FilterTrilinear ? 128 : 0);
        if (filtering == FilterTrilinear) {
            // Averaging a single colour gives that colour again, so the last level must hold
            // exactly the fill, whatever filter built the chain.
            EXPECT_EQ(level(GL_TEXTURE_2D, 8, GL_RGBA, 4), (std::vector<uint8_t>{200, 100, 50, 255}));
        }
        gl().glBindTexture(GL_TEXTURE_2D, 0);
    }
}

// Both factories ignore the cube type in the description and make a 2D texture. Cube textures come
// from the level uploader, which expectPVRLevels covers.
TEST_F(GLTextureTest, ACubeDescriptionGivesABitmapOrTargetTextureA2DTexture) {
    Bitmap bitmap;
    bitmap.create(4, 4, PixelRGBA);
    bitmap.fill(1, 2, 3, 4);
    TextureDescription cube = description(1);
    cube.type = TextureCube;
    std::unique_ptr<GLTexture> texture(static_cast<GLTexture*>(renderer->createBitmapTexture(bitmap, cube)));
    // Width and height differ, so swapping them on the way to GL would show.
    std::unique_ptr<GLTexture> target(static_cast<GLTexture*>(renderer->createRenderTargetTexture(16, 8, cube)));
    renderer->processPendingUploads();
    EXPECT_EQ(texture->getTarget(), uint32_t(GL_TEXTURE_2D));
    EXPECT_EQ(target->getTarget(), uint32_t(GL_TEXTURE_2D));
    gl().glBindTexture(GL_TEXTURE_2D, target->getName());
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 16);
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT), 8);
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA8);
    gl().glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(target->getSize(), (Vector2{16.0f, 8.0f}));
}

// A saved image fills the same GL texture again, at the next upload step, with its own size and
// sampling; a replacement made while the first upload is still queued is the one uploaded.
TEST_F(GLTextureTest, AReplacedImageFillsTheSameTextureAtTheNextUploads) {
    // Each image gets its own size and colour, so a read-back tells which of them was uploaded.
    auto solid = [](uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b) {
        Bitmap bitmap;
        bitmap.create(width, height, PixelRGBA);
        bitmap.fill(r, g, b, 255);
        return bitmap;
    };
    std::unique_ptr<RendererTexture> texture(
        renderer->createBitmapTexture(solid(2, 2, 255, 0, 0), description(FilterNearest)));
    auto* gl2d = static_cast<GLBitmapTexture*>(texture.get());
    // Replaces the image before any upload has run: the queued entry must then take the 4 × 2
    // green image, not the 2 × 2 red one it was created with.
    EXPECT_TRUE(texture->replaceImage(solid(4, 2, 0, 255, 0), description(FilterNearest)));
    renderer->processPendingUploads();
    const uint32_t name = gl2d->getName();
    ASSERT_NE(name, 0u);
    gl().glBindTexture(GL_TEXTURE_2D, name);
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH), 4) << "the queued upload took the replacement";
    // Index 1 is the first pixel's green byte: 255 in the replacement, 0 in the red original.
    EXPECT_EQ(level(GL_TEXTURE_2D, 0, GL_RGBA, 4 * 2 * 4)[1], 255);

    // This time the texture already exists in GL. The replacement queues a new upload, and getSize
    // reports 2 × 3 at once, before the pixels have been sent.
    EXPECT_TRUE(texture->replaceImage(solid(2, 3, 0, 0, 255), description(FilterTrilinear)));
    EXPECT_TRUE(gl2d->uploadPending());
    EXPECT_EQ(texture->getSize().x, 2.0f);
    EXPECT_EQ(texture->getSize().y, 3.0f);
    renderer->processPendingUploads();
    // A new name here would leave whatever had bound the old one showing the old image.
    EXPECT_EQ(gl2d->getName(), name) << "the same GL texture, which materials bind";
    gl().glBindTexture(GL_TEXTURE_2D, name);
    EXPECT_EQ(levelParameter(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT), 3);
    const std::vector<uint8_t> blue = level(GL_TEXTURE_2D, 0, GL_RGBA, 2 * 3 * 4);
    EXPECT_EQ(std::vector<uint8_t>(blue.begin(), blue.begin() + 4), (std::vector<uint8_t>{0, 0, 255, 255}));
    GLint minFilter = 0;
    gl().glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    // The texture was made with nearest filtering, so a mipmapped minifying filter shows that
    // sampling is set again along with the pixels.
    EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_LINEAR);
    gl().glBindTexture(GL_TEXTURE_2D, 0);
    // The raw glBindTexture calls above bypass the state cache, so it has to be told before more
    // work goes through the renderer.
    glState().forgetActiveUnit();

    // A render target is no image: nothing changes.
    std::unique_ptr<RendererTexture> target(renderer->createRenderTargetTexture(4, 4, description(FilterNearest)));
    EXPECT_FALSE(target->replaceImage(solid(2, 2, 1, 2, 3), description(FilterNearest)));
}

TEST_F(GLTextureTest, AnUnknownFilteringCodeIsFatalAtUpload) {
    Bitmap bitmap;
    bitmap.create(1, 1, PixelGrey);
    bitmap.fillZero();
    // Creation accepts the unknown code 3; it is only the upload step below that throws.
    std::unique_ptr<RendererTexture> texture(renderer->createBitmapTexture(bitmap, description(3)));
    EXPECT_THROW(renderer->processPendingUploads(), FatalError);
}

// Each kept level of each face of a PVR file, uploaded through the renderer's level uploader,
// reads back as the file's bytes.
void expectPVRLevels(GLRenderer& renderer, const std::string& file, uint32_t quality) {
    SCOPED_TRACE(file + " at quality " + std::to_string(quality));
    std::vector<uint8_t> bytes = readBytes(textureFixtureDir() + "/" + file);
    PVRTextureData data;
    // The quality decides how many of the largest levels are skipped, so level 0 from here on is
    // the first kept level, not necessarily the file's first.
    data.read(bytes.data(), bytes.size(), quality, file.c_str());
    TextureDescription description;
    description.setLoadDefaults();
    description.type = data.faces() == 6 ? TextureCube : Texture2D;
    // The entries hold raw pointers to the level bytes, used for the upload and again for the
    // comparison, so bytes and data must live until the end of the function.
    std::vector<TextureLevelUpload> levels;
    for (uint32_t face = 0; face < data.faces(); ++face)
        for (uint32_t k = 0; k < data.levelCount(); ++k)
            levels.push_back({face, k, data.format(), data.level(k).width, data.level(k).height, data.level(k).size,
                              data.levelData(face, k)});
    std::unique_ptr<GLTexture> texture(static_cast<GLTexture*>(renderer.createLevelTexture()));
    EXPECT_EQ(texture->getSize(), (Vector2{0.0f, 0.0f}));
    // Uploads at once: the texture has a GL name right after this call, with no
    // processPendingUploads in between.
    renderer.uploadLevels(*texture, description, levels.data(), uint32_t(levels.size()));
    ASSERT_NE(texture->getName(), 0u);
    gl().glBindTexture(texture->getTarget(), texture->getName());
    // DXT levels are read back as stored blocks, since glGetTexImage would decompress them. A 32 ×
    // 8 level is 8 × 2 blocks: 128 bytes in DXT1, 256 in DXT5.
    const bool compressed = data.format() == PVRFormatDXT1 || data.format() == PVRFormatDXT5;
    for (const TextureLevelUpload& upload : levels) {
        // GL numbers the six cube face targets consecutively from positive X, so face 3 is
        // negative Y. Level queries and read-backs take a face target, while binding takes the
        // cube target itself.
        GLenum target = data.faces() == 6 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + upload.face : GL_TEXTURE_2D;
        std::vector<uint8_t> expected(upload.data, upload.data + upload.size);
        std::vector<uint8_t> actual(upload.size, 0xcd);
        GLint width = 0;
        gl().glGetTexLevelParameteriv(target, GLint(upload.level), GL_TEXTURE_WIDTH, &width);
        EXPECT_EQ(width, GLint(upload.width)) << "level " << upload.level;
        // Small RGB levels need this: a row of 2 pixels is 6 bytes, which alignment 4 would pad to
        // 8.
        gl().glPixelStorei(GL_PACK_ALIGNMENT, 1);
        if (compressed)
            gl().glGetCompressedTexImage(target, GLint(upload.level), actual.data());
        else
            gl().glGetTexImage(target, GLint(upload.level), data.format() == PVRFormatRGB888 ? GL_RGB : GL_RGBA,
                               GL_UNSIGNED_BYTE, actual.data());
        EXPECT_EQ(actual, expected) << "face " << upload.face << " level " << upload.level;
    }
    gl().glBindTexture(texture->getTarget(), 0);
}

// Covers each read-back path: plain RGBA, both DXT formats and a cube of RGB faces, with a nonzero
// quality for one 2D file and for the cube.
TEST_F(GLTextureTest, PVRLevelsOfEveryFaceReadBackEqual) {
    expectPVRLevels(*renderer, "rgba_256.pvr", 0);
    expectPVRLevels(*renderer, "rgba_256.pvr", 2);
    expectPVRLevels(*renderer, "dxt1_32x8.pvr", 0);
    expectPVRLevels(*renderer, "dxt5_32x8.pvr", 0);
    expectPVRLevels(*renderer, "rgb_cube_8.pvr", 0);
    expectPVRLevels(*renderer, "rgb_cube_8.pvr", 1);
}

}  // namespace
}  // namespace vell::test
