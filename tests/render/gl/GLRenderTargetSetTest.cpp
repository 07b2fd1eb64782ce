// Render targets: sizes, binding cache, storage, scissor, the four kinds sampled through
// materials, and refusal of numbers and descriptions the set cannot serve.

#include "GLRendererTestSupport.h"

#include "assets/formats/MeshData.h"
#include "assets/formats/TextureChannel.h"
#include "core/HashId.h"
#include "render/RenderUtils.h"
#include "gpu/RendererMaterial.h"
#include "gpu/TextureDescription.h"
#include "render/gl/GLTexture.h"

#include <EGL/egl.h>

namespace vell::test {
namespace {

// Positional shorthand for the descriptions below. With size mode 0 the tests give width and
// height and expect that size; with mode 1 they give a ratio of the screen and leave both at 0.
// The kinds passed are 0 for a 2D colour target, 1 for a cube, 2 for depth and 3 for one that
// draws into a lent texture.
RenderTargetConfig target(uint32_t kind, uint32_t sizeMode, float ratio, uint32_t width, uint32_t height) {
    return RenderTargetConfig{kind, sizeMode, ratio, width, height, false};
}

// Reads the width of mip level 0 back from the driver, so it tells whether storage exists: a
// texture that was named but never given an image reports 0. The start value of -1 stays if the
// query writes nothing. It leaves no 2D texture bound on the active unit.
GLint textureWidth(GLuint texture) {
    GLint width = -1;
    gl().glBindTexture(GL_TEXTURE_2D, texture);
    gl().glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    gl().glBindTexture(GL_TEXTURE_2D, 0);
    return width;
}

// The frame buffers and colour textures of targets 1 to targetCount.
struct TargetObjects {
    // Index i of both lists belongs to target i + 1, because target 0 is the screen and is left
    // out.
    std::vector<GLuint> framebuffers, textures;
};
// Copies the names out of the set, so they can still be asked about after the set has dropped the
// objects behind them.
TargetObjects objectsOf(const GLRenderTargetSet& set) {
    TargetObjects names;
    for (uint32_t target = 1; target <= set.targetCount(); ++target) {
        names.framebuffers.push_back(set.framebuffer(target));
        names.textures.push_back(set.getTargetInfo(target).texture);
    }
    return names;
}
// Whether a name is a GL object now, asked of the driver directly (the engine's table has no
// such queries).
bool isObject(const char* query, GLuint name) {
    // Needs a current context. GL answers true for a generated name only once it has been bound
    // for the first time, so a true result means an object was really made, not just a name
    // reserved.
    auto is = reinterpret_cast<GLboolean (*)(GLuint)>(eglGetProcAddress(query));
    return is(name) == GL_TRUE;
}
bool isFramebuffer(GLuint name) { return isObject("glIsFramebuffer", name); }
bool isTexture(GLuint name) { return isObject("glIsTexture", name); }

class GLRenderTargetSetTest : public GLRendererTest {
protected:
    // Draws the full-screen quad on the screen through a material sampling channel from the
    // named target, with the given fragment part (its u_color set to colour).
    RGBAImage sampleOnScreen(const char* fragment, uint32_t channel, const char* name, const Vector4& colour) {
        // A missing program is reported with EXPECT and an empty image, since the ASSERT macros
        // return without a value and cannot be used in a function that returns one.
        auto shader = program("Textured", fragment);
        EXPECT_NE(shader, nullptr);
        if (shader == nullptr) return {};
        std::unique_ptr<RendererMaterial> material(renderer->createMaterial(*shader));
        // The material knows its target by hashed name, not by number; in these tests "@rt0"
        // reaches target 1.
        material->addRenderTarget(channel, HashId(name));
        // Creating a material makes no GL call of its own; its GL work waits in the renderer's
        // list and has to run before the bind below.
        renderer->processPendingUploads();
        // Target 0 is the screen. Leaving the sampled target here matters: reading a texture while
        // it is attached to the bound frame buffer is undefined in GL.
        targets->bindTarget(0, 0, 0, 0, 0, 0);
        // Depth is cleared along with colour so that nothing drawn earlier can reject the quad in
        // the depth test.
        targets->clear(Vector4{0.0f, 0.0f, 0.0f, 1.0f}, ClearColour | ClearDepth);
        shader->bind();
        material->bind();
        // A uniform is written to the program in use, so the shader has to be bound first. The
        // fragment parts use this vector differently: as a lookup direction for the cube, as
        // position and depth for the shadow.
        shader->setVector4(shader->getUniformLocation("u_color"), colour);
        setRawMatrix2D(*renderer, kMatrix33Identity);
        drawFullScreenQuadTextured(*renderer);
        material->unbind();
        renderer->clearCurrentProgram();
        // Reads the pixels back while the screen is still the bound target.
        return screen();
    }
};

TEST_F(GLRenderTargetSetTest, RelativeTargetsFollowTheScreen) {
    // On a 1440 by 900 screen the ratio 0.5 gives 720 by 450. The ratio 0.333 gives 479.52 by
    // 299.7 and is expected as 480 by 300, so cutting off the fraction would fail here.
    const RenderTargetConfig configs[] = {target(0, 1, 0.5f, 0, 0), target(0, 1, 0.333f, 0, 0)};
    targets->configure(2, configs);
    // The size arrives after the targets were configured, so the sizes read below have to be
    // worked out from it later than configure.
    targets->setScreenSize(1440, 900);
    ASSERT_TRUE(targets->bindTarget(1, 0, 0, 0, 0, 0));
    EXPECT_EQ(targets->config(1).width, 720u);
    EXPECT_EQ(targets->config(1).height, 450u);
    // A bind whose rectangle is all zero covers the whole target, so the viewport takes the
    // computed size.
    GLint viewport[4] = {};
    gl().glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 720);
    EXPECT_EQ(viewport[3], 450);
    ASSERT_TRUE(targets->bindTarget(2, 0, 0, 0, 0, 0));
    EXPECT_EQ(targets->config(2).width, 480u);
    EXPECT_EQ(targets->config(2).height, 300u);
    // The config and the GL texture are checked apart, since the description could be right while
    // the storage was made at another size.
    EXPECT_EQ(textureWidth(targets->getTargetInfo(2).texture), 480);
    EXPECT_EQ(gl().glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
}

TEST_F(GLRenderTargetSetTest, TheBindingCacheSkipsARepeatedBindUntilInvalidated) {
    const RenderTargetConfig configs[] = {target(0, 0, 1.0f, 32, 32)};
    targets->configure(1, configs);
    GLCallRecorder recorder;
    // The first bind reaches GL and the identical second one is answered from the cache, hence one
    // recorded call for two binds.
    targets->bindTarget(1, 0, 0, 0, 0, 0);
    targets->bindTarget(1, 0, 0, 0, 0, 0);
    EXPECT_EQ(recorder.count("glBindFramebuffer"), 1u);
    targets->bindTarget(1, 0, 0, 0, 16, 16);  // a rectangle always rebinds
    EXPECT_EQ(recorder.count("glBindFramebuffer"), 2u);
    // Makes the set forget what it believes is bound, so that the same full-target bind goes to
    // the driver again.
    targets->invalidateBinding();
    targets->bindTarget(1, 0, 0, 0, 0, 0);
    EXPECT_EQ(recorder.count("glBindFramebuffer"), 3u);
}

TEST_F(GLRenderTargetSetTest, ARelativeTargetGetsStorageOnceTheScreenSizeIsKnown) {
    const RenderTargetConfig configs[] = {target(0, 1, 1.0f, 0, 0)};
    targets->configure(1, configs);
    // With a screen of 0 by 0 the ratio yields no size. The bind still succeeds, but no image is
    // allocated and the texture width reads 0.
    targets->setScreenSize(0, 0);
    ASSERT_TRUE(targets->bindTarget(1, 0, 0, 0, 0, 0));
    EXPECT_EQ(textureWidth(targets->getTargetInfo(1).texture), 0);
    targets->setScreenSize(40, 30);
    // Target 1 is still the bound one, and a repeated bind may be answered from the cache;
    // dropping the cached binding makes the next call go through in full.
    targets->invalidateBinding();
    ASSERT_TRUE(targets->bindTarget(1, 0, 0, 0, 0, 0));
    EXPECT_EQ(textureWidth(targets->getTargetInfo(1).texture), 40);
    // Puts the real surface size back, as the screen was described as 40 by 30 for this test.
    targets->setScreenSize(kGLTestSurfaceSize, kGLTestSurfaceSize);
}

TEST_F(GLRenderTargetSetTest, AnAbsoluteTargetGetsStorageAtItsFirstBindOrSample) {
    const RenderTargetConfig configs[] = {target(0, 0, 1.0f, 32, 16), target(2, 0, 1.0f, 64, 64)};
    targets->configure(2, configs);
    // Configuring makes the texture names but allocates no image, so both widths read 0 until
    // first use.
    EXPECT_EQ(textureWidth(targets->getTargetInfo(1).texture), 0);
    EXPECT_EQ(textureWidth(targets->getTargetInfo(2).texture), 0);
    ASSERT_TRUE(targets->bindTarget(1, 0, 0, 0, 0, 0));
    // A frame buffer is complete only if its attachments have storage, so this also shows that the
    // bind allocated before drawing could start.
    EXPECT_EQ(gl().glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_EQ(textureWidth(targets->getTargetInfo(1).texture), 32);
    targets->bindTarget(0, 0, 0, 0, 0, 0);
    // Sampled before anything was drawn into it, as a material may.
    targets->bindTargetTexture(2);
    // Binding the texture for sampling allocates it as well, without the target having been bound
    // for drawing.
    EXPECT_EQ(textureWidth(targets->getTargetInfo(2).texture), 64);
}

TEST_F(GLRenderTargetSetTest, TheScissorIsClampedToTheBoundTarget) {
    const RenderTargetConfig configs[] = {target(0, 0, 1.0f, 200, 100)};
    targets->configure(1, configs);
    ASSERT_TRUE(targets->bindTarget(1, 0, 0, 0, 0, 0));
    // Origin and size are fractions of the bound target. On 200 by 100, x starts at -40 and is
    // raised to 0, and the width of 300 is cut to 200. In y nothing needs clamping: 0.5 gives 50
    // and 0.25 gives 25.
    targets->setScissor(Vector2{-0.2f, 0.5f}, Vector2{1.5f, 0.25f});
    GLint box[4] = {};
    gl().glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(std::vector<GLint>(box, box + 4), (std::vector<GLint>{0, 50, 200, 25}));
}

TEST_F(GLRenderTargetSetTest, ClearWithNoFlagsOnlySetsTheColour) {
    GLCallRecorder recorder;
    // The expected list holds no glClear, so a call with zero flags leaves the pixels alone and
    // changes just the colour kept in GL state.
    targets->clear(Vector4{1.0f, 0.0f, 0.0f, 1.0f}, 0);
    EXPECT_EQ(recorder.calls(), (std::vector<std::string>{"glClearColor"}));
}

TEST_F(GLRenderTargetSetTest, ASceneDrawnIntoATargetIsSampledAsRt0) {
    const RenderTargetConfig configs[] = {target(0, 0, 1.0f, 64, 64)};
    targets->configure(1, configs);
    ASSERT_TRUE(targets->bindTarget(1, 0, 0, 0, 0, 0));
    // Blue stays visible in the half the quad does not cover, which shows that the clear and the
    // draw both landed in the target.
    targets->clear(Vector4{0.0f, 0.0f, 1.0f, 1.0f}, ClearColour | ClearDepth);
    useBuiltIn(Vector4{1.0f, 0.5f, 0.0f, 1.0f});
    const float left[] = {-1.0f, -1.0f, 0.0f, -1.0f, 0.0f, 1.0f, -1.0f, 1.0f};  // the left half
    renderer->drawArrays2D(DRAW_MODE_TRIANGLE_FAN, left, 4);
    // The zero u_color must not matter to this fragment part; one that multiplied by it would give
    // black. Column 20 of the 128 pixel wide screen lies in the left half and column 100 in the
    // right, and 0.5 comes back as 128.
    RGBAImage image = sampleOnScreen("Albedo", ChannelAlbedo, "@rt0", Vector4{});
    EXPECT_TRUE(pixelNear(image, 20, 64, {255, 128, 0, 255}));
    EXPECT_TRUE(pixelNear(image, 100, 64, {0, 0, 255, 255}));
}

TEST_F(GLRenderTargetSetTest, ACubeTargetDrawsOneFaceAtATime) {
    const RenderTargetConfig configs[] = {target(1, 0, 1.0f, 16, 16)};
    targets->configure(1, configs);
    for (uint8_t face = 0; face < 6; ++face) {
        ASSERT_TRUE(targets->bindTarget(1, face, 0, 0, 0, 0));
        // Gives the six faces different colours, so sampling the wrong one is noticed. Face 2 gets
        // 3/8, which reads back as red 96 and blue 159; face 5 gets 6/8, which reads 191 and 64.
        const float shade = float(face + 1) / 8.0f;
        targets->clear(Vector4{shade, 0.0f, 1.0f - shade, 1.0f}, ClearColour);
    }
    // +y is face 2, -z face 5.
    RGBAImage up = sampleOnScreen("Reflection", ChannelReflection, "@rt0", Vector4{0.0f, 1.0f, 0.0f, 0.0f});
    EXPECT_TRUE(pixelNear(up, 64, 64, {96, 0, 159, 255}));
    RGBAImage back = sampleOnScreen("Reflection", ChannelReflection, "@rt0", Vector4{0.0f, 0.0f, -1.0f, 0.0f});
    EXPECT_TRUE(pixelNear(back, 64, 64, {191, 0, 64, 255}));
}

TEST_F(GLRenderTargetSetTest, ADepthTargetComparesInShadowLookups) {
    const RenderTargetConfig configs[] = {target(2, 0, 1.0f, 32, 32)};
    targets->configure(1, configs);
    ASSERT_TRUE(targets->bindTarget(1, 0, 0, 0, 0, 0));
    // The clear takes its depth from GL state, so 0.5 becomes the stored depth of the whole
    // target. The value goes back to 1.0 right after, because the depth clear in sampleOnScreen
    // uses the same state.
    gl().glClearDepth(0.5);
    targets->clear(Vector4{}, ClearDepth);
    gl().glClearDepth(1.0);
    // The first two numbers are the texture position and the third is the depth compared with the
    // stored 0.5. At 0.4 the point lies nearer and is lit; at 0.6 it lies behind and comes out
    // black.
    RGBAImage lit = sampleOnScreen("Shadow", ChannelShadow0, "@rt0", Vector4{0.5f, 0.5f, 0.4f, 0.0f});
    EXPECT_TRUE(pixelNear(lit, 64, 64, {255, 0, 0, 255}));
    RGBAImage shadowed = sampleOnScreen("Shadow", ChannelShadow0, "@rt0", Vector4{0.5f, 0.5f, 0.6f, 0.0f});
    EXPECT_TRUE(pixelNear(shadowed, 64, 64, {0, 0, 0, 255}));
}

TEST_F(GLRenderTargetSetTest, ACustomTargetDrawsIntoTheLentTextureOnly) {
    const RenderTargetConfig configs[] = {target(3, 0, 1.0f, 16, 16)};
    targets->configure(1, configs);
    // A custom target has nothing to draw into until a texture is lent, so the bind is refused and
    // the previous binding stays.
    EXPECT_FALSE(targets->bindTarget(1, 0, 0, 0, 0, 0));
    EXPECT_EQ(targets->boundTarget(), 0u);  // still the screen
    TextureDescription description;
    description.setLoadDefaults();
    description.filtering = FilterNearest;
    std::unique_ptr<GLTexture> lent(static_cast<GLTexture*>(renderer->createRenderTargetTexture(16, 16, description)));
    // The texture's storage is made by its queued upload, which has to run before the texture can
    // serve as an attachment.
    renderer->processPendingUploads();
    targets->setTargetTexture(1, lent.get());
    ASSERT_TRUE(targets->bindTarget(1, 0, 0, 0, 0, 0));
    targets->clear(Vector4{0.0f, 1.0f, 0.0f, 1.0f}, ClearColour);
    // The set reports no width of its own for this kind, although the description above says 16.
    EXPECT_EQ(targets->getTargetInfo(1).width, 0u);
    targets->bindTarget(0, 0, 0, 0, 0, 0);
    // glGetTexImage writes the whole level, so the buffer must hold all 16 by 16 texels of four
    // bytes, 1024 in total, even though just the first texel is compared.
    std::vector<uint8_t> texel(16 * 16 * 4);
    gl().glBindTexture(GL_TEXTURE_2D, lent->getName());
    gl().glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel.data());
    gl().glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(std::vector<uint8_t>(texel.begin(), texel.begin() + 4), (std::vector<uint8_t>{0, 255, 0, 255}));
    // Takes the loan back, after which the bind is refused just as it was before a texture was
    // lent.
    targets->clearTargetTexture(1);
    targets->invalidateBinding();
    EXPECT_FALSE(targets->bindTarget(1, 0, 0, 0, 0, 0));

    // Destroying the set keeps the lent texture.
    targets->setTargetTexture(1, lent.get());
    // The set does not own the lent texture, so destroying it must leave that texture's image in
    // place. The fixture's pointer gets a new set at once, as it would dangle otherwise.
    GLRenderTargetSet::destroy(targets);
    targets = GLRenderTargetSet::create();
    EXPECT_EQ(textureWidth(lent->getName()), 16);
}

// "@rt0" of a custom target samples what the target drew: the lent texture, the one its frame
// buffer writes into.
TEST_F(GLRenderTargetSetTest, ACustomTargetIsSampledThroughTheLentTexture) {
    const RenderTargetConfig configs[] = {target(3, 0, 1.0f, 16, 16)};
    targets->configure(1, configs);
    TextureDescription description;
    description.setLoadDefaults();
    std::unique_ptr<GLTexture> lent(static_cast<GLTexture*>(renderer->createRenderTargetTexture(16, 16, description)));
    renderer->processPendingUploads();
    targets->setTargetTexture(1, lent.get());
    ASSERT_TRUE(targets->bindTarget(1, 0, 0, 0, 0, 0));
    targets->clear(Vector4{0.0f, 1.0f, 0.0f, 1.0f}, ClearColour);
    // The green can only come from the clear through the target's frame buffer, so drawing and
    // sampling by name must both end at the lent texture.
    RGBAImage image = sampleOnScreen("Albedo", ChannelAlbedo, "@rt0", Vector4{});
    EXPECT_TRUE(pixelNear(image, 64, 64, {0, 255, 0, 255}));
}

// Configuring again replaces the targets: the first configuration's frame buffers and textures
// are deleted, its descriptions forgotten, and the new targets draw.
TEST_F(GLRenderTargetSetTest, ConfiguringAgainDeletesThePreviousTargets) {
    // One target each of the 2D, cube and depth kinds, so that the deletion below has to deal with
    // all three.
    const RenderTargetConfig first[] = {target(0, 0, 1.0f, 32, 32), target(1, 0, 1.0f, 16, 16),
                                        target(2, 0, 1.0f, 32, 32)};
    targets->configure(3, first);
    // Makes the old target 1 the cached binding. The new target has the same number, so a cache
    // kept across configure would wrongly skip its first bind.
    ASSERT_TRUE(targets->bindTarget(1, 0, 0, 0, 0, 0));
    const TargetObjects old = objectsOf(*targets);
    // Checked beforehand, since a name that had never been an object would make the later "gone"
    // checks pass for nothing.
    for (size_t i = 0; i < 3; ++i) ASSERT_TRUE(isFramebuffer(old.framebuffers[i]) && isTexture(old.textures[i]));

    GLCallRecorder recorder;
    const RenderTargetConfig second[] = {target(0, 0, 1.0f, 24, 24)};
    targets->configure(1, second);
    // Three targets but one call of each sort: the GL delete functions take an array, and the old
    // names are handed over together.
    EXPECT_EQ(recorder.count("glDeleteFramebuffers"), 1u);
    EXPECT_EQ(recorder.count("glDeleteTextures"), 1u);
    EXPECT_EQ(recorder.count("glDeleteRenderbuffers"), 1u);
    // Mesa may hand a freed name out again; every old name is either the new target's or gone.
    const TargetObjects now = objectsOf(*targets);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        if (old.framebuffers[i] != now.framebuffers[0]) {
            EXPECT_FALSE(isFramebuffer(old.framebuffers[i]));
        }
        if (old.textures[i] != now.textures[0]) {
            EXPECT_FALSE(isTexture(old.textures[i]));
        }
    }
    // The numbers 2 and 3 were valid a moment ago and must now behave like numbers that were never
    // configured.
    EXPECT_EQ(targets->targetCount(), 1u);
    EXPECT_FALSE(targets->hasTarget(2));
    EXPECT_EQ(targets->getTargetKind(3), uint32_t(TargetNone));
    ASSERT_TRUE(targets->bindTarget(1, 0, 0, 0, 0, 0));
    GLint bound = 0;
    gl().glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), targets->framebuffer(1)) << "the cached binding of the old target 1 is gone";
    EXPECT_EQ(gl().glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_EQ(textureWidth(targets->getTargetInfo(1).texture), 24);
    targets->bindTarget(0, 0, 0, 0, 0, 0);
}

TEST_F(GLRenderTargetSetTest, UnknownKindsAndNumbersOutsideOneToEightAreRefusedAndReported) {
    LogCapture logs;
    RenderTargetConfig configs[9];
    for (RenderTargetConfig& config : configs) config = target(0, 0, 1.0f, 8, 8);
    // Index 1 is target 2. It is spoiled in the middle of the list to show that its neighbours
    // keep their numbers.
    configs[1].kind = TargetNone;
    targets->configure(9, configs);
    // The ninth description is dropped, while the refused target 2 still counts, so the count is
    // the highest number in use and not how many targets work.
    EXPECT_EQ(targets->targetCount(), 8u);
    EXPECT_EQ(logs.size(), 2u);  // nine descriptions; one without a kind
    // The screen counts as an existing target, which is why 0 is accepted here while 2, 9 and 255
    // are not.
    EXPECT_TRUE(targets->hasTarget(0));
    EXPECT_TRUE(targets->hasTarget(1));
    EXPECT_FALSE(targets->hasTarget(2));
    EXPECT_TRUE(targets->hasTarget(8));
    EXPECT_FALSE(targets->hasTarget(9));
    EXPECT_FALSE(targets->hasTarget(255));
    EXPECT_FALSE(targets->bindTarget(2, 0, 0, 0, 0, 0));
    EXPECT_FALSE(targets->bindTarget(9, 0, 0, 0, 0, 0));
    EXPECT_EQ(targets->getTargetKind(9), uint32_t(TargetNone));
    // Starts the count afresh for the five calls that follow, each of which must be refused with
    // one report. Number 0 is refused here too: the screen can be neither resized nor given a
    // texture this way.
    logs.clear();
    targets->setTargetSize(0, 4, 4);
    targets->setTargetSize(9, 4, 4);
    targets->setTargetTexture(9, nullptr);
    targets->clearTargetTexture(0);
    targets->bindTargetTexture(9);
    EXPECT_EQ(logs.size(), 5u);
    // Number 8 is the last valid one, so its size does change, whereas the screen's width below is
    // untouched by the refused call for target 0.
    targets->setTargetSize(8, 4, 2);
    EXPECT_EQ(targets->config(8).width, 4u);
    EXPECT_EQ(targets->getTargetInfo(0).width, uint32_t(kGLTestSurfaceSize));
}

}  // namespace
}  // namespace vell::test
