// Billboards and particles drawn through the GL renderer with a numbered sprite sheet made by
// ImageMagick (tests/fixtures/gl/make_gl_fixtures.sh), read back and compared with reference
// images. The references were written by
//   VELL_WRITE_GL_REFERENCES=1 build/test/tests/tests_render_gl --gtest_filter='EffectsDrawTest.*'

#include "GLRendererTestSupport.h"

#include "assets/formats/Bitmap.h"
#include "assets/formats/PNGLoader.h"
#include "assets/formats/TextureChannel.h"
#include "render/BillboardBatcher.h"
#include "render/ParticleManager.h"
#include "render/Viewport.h"
#include "gpu/RendererMaterial.h"
#include "gpu/RendererTexture.h"
#include "gpu/TextureDescription.h"

namespace vell::test {
namespace {

// Draws additive billboards and particles with one sprite-sheet material and compares the frame
// read back with reference images. SetUp loads the sheet, builds the texture, program and material
// in that order, and sets an orthographic view down the z axis. The billboard test hands the
// material to a batcher, while the particle test binds program, material and blending itself. The
// material is built from raw references to the program and texture, so TearDown frees it first.
// Back-face culling is shared renderer state, switched off for these tests and on again
// afterwards.
class EffectsDrawTest : public GLRendererTest {
protected:
    void SetUp() override {
        GLRendererTest::SetUp();
        const std::string bytes = readAll(fixturePath("gl/sprites.png"));
        Bitmap bitmap;
        readPNG(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), bitmap);
        ASSERT_EQ(bitmap.width(), 64u);
        TextureDescription description;
        description.setLoadDefaults();
        description.filtering = FilterNearest;
        texture.reset(renderer->createBitmapTexture(bitmap, description));
        shader = program("EyeSpace", "TexturedColor");
        ASSERT_NE(shader, nullptr);
        material.reset(renderer->createMaterial(*shader));
        material->addTexture(ChannelAlbedo, texture.get());
        // The texture request made by addTexture becomes a binding at this step, so it has to run
        // after the request and before the first draw.
        renderer->processPendingUploads();
        // Looking down −z from (0, 0, 10) at the plane z = 0, which shows 8 × 8 units.
        Viewport view;
        view.reset();
        view.initSimple({float(kGLTestSurfaceSize), float(kGLTestSurfaceSize)});
        // The first argument is a scale in pixels per unit: the surface size over 8 makes eight
        // units fill the surface whatever its size.
        view.orthographic(float(kGLTestSurfaceSize) / 8.0f, 1.0f, 100.0f);
        view.setLookAt({0, 0, 10}, {0, 0, 0}, {0, 1, 0});
        renderer->setViewport(view);
        renderer->disableState(RenderStateCullFace);
    }
    void TearDown() override {
        renderer->enableState(RenderStateCullFace);
        material.reset();
        shader.reset();
        texture.reset();
        GLRendererTest::TearDown();
    }

    std::unique_ptr<RendererTexture> texture;
    std::unique_ptr<GLShaderProgram> shader;
    std::unique_ptr<RendererMaterial> material;
};

TEST_F(EffectsDrawTest, OverlappingBillboardsAddUp) {
    BillboardBatcher* batcher = BillboardBatcher::create();
    BillboardBatchMaterial* batch = batcher->createUnsharedMaterial(material.get());
    BillboardDesc desc;
    desc.material = batch;
    // Each quad is 4 units wide about its position, so the first covers -3 to 1 on both axes and
    // the second -1 to 3. They share the square from -1 to 1, which holds the centre pixel tested
    // below.
    desc.width = desc.height = 4.0f;
    desc.uvScale = {0.5f, 0.5f};
    desc.colour = {1, 1, 1, 1};
    desc.position = {-1, -1, 0};  // cell 1
    batcher->addBillboard(*renderer, desc);
    desc.position = {1, 1, 0};
    desc.uvOffset = {0.5f, 0.0f};  // cell 2, half bright
    // The tint scales the texel: a green ground of 0x20 at 0.5 adds 0x10, the green expected at
    // the centre. Size, material and UV scale carry over from the first billboard.
    desc.colour = {0.5f, 0.5f, 0.5f, 1};
    batcher->addBillboard(*renderer, desc);
    batcher->drawLayer(*renderer, 0);
    batcher->endViewport();
    const RGBAImage image = screen();
    EXPECT_TRUE(matchesReference(image, "billboards-additive"));
    // The overlap holds cell 1's ground plus half of cell 2's: the dark red and green add.
    EXPECT_TRUE(pixelNear(image, 64, 64, {0x20, 0x10, 0, 255}, 3));
    // The batch material goes back to the batcher that made it, so this must come before the
    // batcher is destroyed.
    batcher->releaseMaterial(batch);
    BillboardBatcher::destroy(batcher);
}

TEST_F(EffectsDrawTest, ParticlesInBothLayouts) {
    for (uint8_t lit : {0, 1}) {
        SCOPED_TRACE(lit ? "lit" : "unlit");
        // Blending is additive, so without this clear the lit pass would add to what the unlit
        // pass left on the target.
        targets->clear(Vector4{0.0f, 0.0f, 0.0f, 1.0f}, ClearColour | ClearDepth);
        ParticleManager* manager = ParticleManager::create(core);
        ParticleSystemConfig config;
        config.maxParticles = 8;
        config.dynamicLighting = lit;
        // Equal minimum and maximum leave no spread in size, and likewise in life time, which
        // keeps the picture repeatable.
        config.minStartSize = config.maxStartSize = 0.9f;
        // Ten seconds is far longer than the four steps of 0.001 s below, so no particle dies
        // before the count is checked.
        config.minLifeTime = config.maxLifeTime = 10.0f;
        config.intensityCurve = {1, 1, 1, 1};
        config.alphaCurve = {1, 1, 1, 1};
        config.frameCount = 4;
        config.frameVar = 4;
        config.frameSize = {0.5f, 0.5f};
        config.startAngle = 0.3f;
        config.sortParticles = 1;
        ParticleSystem* system = manager->createSystem(config, nullptr, nullptr);
        ParticleEmitterConfig emitterConfig;
        // 1000 particles a second times a step of 0.001 s gives one particle for each step. Moving
        // the emitter before each step therefore places one particle at each of the four points,
        // within the limit of 8.
        emitterConfig.particlesPerSecond = 1000;
        ParticleEmitter* emitter = system->addEmitter(emitterConfig);
        emitter->enable();
        for (const Vector3& p : {Vector3{-2, -2, 0}, Vector3{2, -2, 0}, Vector3{-2, 2, 0}, Vector3{2, 2, 1}}) {
            Matrix44 m = kMatrix44Identity;
            m.setTranslation(p);
            emitter->setTransform(m, kVector3Zero);
            system->step(0.001f);
        }
        ASSERT_EQ(system->liveCount(), 4u);
        system->setInterpolation(1.0f);
        // The system is given no material, so it draws with the program, material and blend mode
        // that are current. They are set here and undone after the draw, so the next pass starts
        // from the same state.
        shader->bind();
        material->bind();
        renderer->enableState(RenderStateBlend);
        renderer->setBlendMode(BlendModeAdditive);
        system->draw(*renderer);
        renderer->resetBlendMode(BlendModeAdditive);
        renderer->disableState(RenderStateBlend);
        material->unbind();
        renderer->clearCurrentProgram();
        EXPECT_TRUE(matchesReference(screen(), lit ? "particles-lit" : "particles-unlit"));
        ParticleManager::destroy(manager);
    }
}

}  // namespace
}  // namespace vell::test
