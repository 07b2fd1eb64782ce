// The octree render manager drawing through the GL renderer: the GL calls its buckets, groups
// and batches cost, and the pixels that show their order. Objects draw screen-space quads through
// the renderer's immediate draws.

#include "GLRendererTestSupport.h"

#include "assets/formats/MeshData.h"
#include "assets/formats/TextureChannel.h"
#include "render/OctreeRenderManager.h"
#include "render/RenderableObject.h"
#include "render/Viewport.h"
#include "gpu/RendererMaterial.h"
#include "render/gl/GLTexture.h"

#include <deque>

namespace vell::test {
namespace {

// A render object drawing a quad over the clip-space rectangle [x0, x1] × [y0, y1].
struct Quad {
    RenderableObject object;
    GLRenderer* renderer = nullptr;
    RendererMaterial* material = nullptr;
    Vector4 colour;
    float x0 = -1, y0 = -1, x1 = 1, y1 = 1;
};

void drawQuad(RenderableObject* o) {
    auto* quad = static_cast<Quad*>(o->owner);
    const float p[] = {quad->x0, quad->y0, 0, quad->x1, quad->y0, 0, quad->x1, quad->y1, 0,
                       quad->x0, quad->y0, 0, quad->x1, quad->y1, 0, quad->x0, quad->y1, 0};
    RendererShader* program = quad->renderer->currentProgram();
    if (program == nullptr) return;
    if (quad->renderer->currentGLProgram()->getUniformLocation("u_matrix2D") >= 0) {
        program->setMatrix2D(kMatrix33Identity);
        const float p2[] = {p[0], p[1], p[3], p[4], p[6], p[7], p[9], p[10], p[12], p[13], p[15], p[16]};
        const float uv[] = {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1};
        quad->renderer->drawArrays2DTextured(DRAW_MODE_TRIANGLES, p2, uv, 6);
        return;
    }
    quad->renderer->setColor(quad->colour);
    quad->renderer->drawArrays3D(DRAW_MODE_TRIANGLES, p, 6);
}

void bindQuadMaterial(RenderableObject* o) { static_cast<Quad*>(o->owner)->material->bind(); }

constexpr RenderableFunctions kQuadFunctions{.drawFn = drawQuad, .bindMaterialFn = bindQuadMaterial};
constexpr RenderableFunctions kSkyFunctions{.drawFn = drawQuad};

class OctreeRenderManagerGLTest : public GLRendererTest {
protected:
    void SetUp() override {
        GLRendererTest::SetUp();
        lookFrom({0, 0, 0});
        renderer->disableState(RenderStateDepthTest);  // the quads overlap at one depth: the last drawn shows
        colour = program("Plain", "ColorOnly");
        textured = program("Textured", "Albedo");
        ASSERT_NE(colour, nullptr);
        ASSERT_NE(textured, nullptr);
    }
    void TearDown() override {
        renderer->enableState(RenderStateDepthTest);
        manager.clear();
        quads.clear();
        material.reset();
        texture.reset();
        colour.reset();
        textured.reset();
        GLRendererTest::TearDown();
    }

    // Looking along +y from the eye.
    void lookFrom(const Vector3& eye) {
        Viewport view;
        view.initSimple(Vector2{float(kGLTestSurfaceSize), float(kGLTestSurfaceSize)});
        view.perspective(1.0f, 0.1f, 100.0f);
        view.setLookAt(eye, eye + Vector3(0, 1, 0), {0, 0, 1});
        renderer->setViewport(view);
    }

    // A quad whose world box lies in front of the origin's view.
    Quad& make(int32_t sortKey, RendererShader* shader, uint32_t materialKey, const Vector4& rgba) {
        Quad& q = quads.emplace_back();
        q.object.owner = &q;
        q.object.sortKey = sortKey;
        q.object.shader = shader;
        q.object.materialKey = materialKey;
        q.object.functions = &kQuadFunctions;
        q.object.visibilityMode = VisibilityFrustum;
        const float x = -2.0f + 0.001f * static_cast<float>(quads.size() % 4000);
        q.object.setBox(BoundingBox::fromMinMax({x, 10, 0}, {x + 0.5f, 10.5f, 0.5f}));
        q.renderer = renderer.get();
        q.material = material.get();
        q.colour = rgba;
        manager.add(&q.object);
        return q;
    }

    // A material sampling one solid 2 × 2 texture with the textured program.
    void makeMaterial(uint8_t r, uint8_t g, uint8_t b) {
        texture = solidTexture(r, g, b);
        material.reset(renderer->createMaterial(*textured));
        material->addTexture(ChannelAlbedo, texture.get());
        renderer->processPendingUploads();
    }

    void drawView() {
        manager.collect(*renderer);
        manager.draw();
        manager.endFrame();
    }

    OctreeRenderManager manager{{256, 256, 256}, 4.0f};
    std::unique_ptr<GLShaderProgram> colour;
    std::unique_ptr<GLShaderProgram> textured;
    std::unique_ptr<RendererTexture> texture;
    std::unique_ptr<RendererMaterial> material;
    std::deque<Quad> quads;
};

// Keys 2, −1, 2: the −1 quad covers the screen and is drawn first, the key 2 halves over it.
TEST_F(OctreeRenderManagerGLTest, BucketsDrawInRisingKeyOrder) {
    Quad& left = make(2, colour.get(), 0, {0, 1, 0, 1});
    left.x1 = 0;
    make(-1, colour.get(), 0, {1, 0, 0, 1});
    Quad& right = make(2, colour.get(), 0, {0, 0, 1, 1});
    right.x0 = 0;
    GLCallRecorder recorder;
    drawView();
    EXPECT_EQ(1u, recorder.count("glUseProgram"));  // a group in each bucket, one program in use
    EXPECT_EQ(3u, recorder.count("glDrawArrays"));
    const RGBAImage image = screen();
    EXPECT_TRUE(pixelNear(image, 20, 64, {0, 255, 0, 255}));
    EXPECT_TRUE(pixelNear(image, 108, 64, {0, 0, 255, 255}));
}

// Forty quads of one program and one texture set: one program bind, a material bind per batch
// of 32 whose texture reaches GL once, every quad drawn in the texture's colour.
TEST_F(OctreeRenderManagerGLTest, FortyObjectsOfOneMaterialBindTheProgramOnceAndTheMaterialTwice) {
    makeMaterial(250, 120, 10);
    for (int i = 0; i < 40; ++i) {
        Quad& q = make(0, textured.get(), 7, {});
        q.x0 = -1.0f + 0.05f * static_cast<float>(i);
        q.x1 = q.x0 + 0.05f;
    }
    GLCallRecorder recorder;
    drawView();
    EXPECT_EQ(1u, recorder.count("glUseProgram"));
    EXPECT_EQ(1u, recorder.count("glBindTexture"));
    EXPECT_EQ(40u, recorder.count("glDrawArrays"));
    EXPECT_EQ(nullptr, renderer->currentProgram());  // cleared once after the group
    const RGBAImage image = screen();
    for (int x : {1, 60, 126}) EXPECT_TRUE(pixelNear(image, x, 64, {250, 120, 10, 255})) << "x " << x;
}

// Quads of a program without material key and quads without program: no material binding at all.
TEST_F(OctreeRenderManagerGLTest, KeylessAndProgramlessGroupsBindNoMaterial) {
    makeMaterial(9, 9, 9);
    for (int i = 0; i < 3; ++i) make(0, colour.get(), 0, {0, 1, 0, 1});
    for (int i = 0; i < 40; ++i) make(1, nullptr, static_cast<uint32_t>(i + 1), {});
    GLCallRecorder recorder;
    drawView();
    EXPECT_EQ(1u, recorder.count("glUseProgram"));
    EXPECT_EQ(0u, recorder.count("glBindTexture"));
    EXPECT_EQ(3u, recorder.count("glDrawArrays"));  // programless quads find no program and draw nothing
    EXPECT_TRUE(pixelNear(screen(), 64, 64, {0, 255, 0, 255}));
}

// More sort keys and objects than the first pools hold, all drawn.
TEST_F(OctreeRenderManagerGLTest, TwentyKeysAndThreeThousandKeylessObjectsAreAllDrawn) {
    for (int key = 0; key < 20; ++key) make(key, colour.get(), 0, {0, 0, 1, 1});
    for (int i = 0; i < 3000; ++i) make(50, colour.get(), 0, {1, 1, 0, 1});
    GLCallRecorder recorder;
    drawView();
    EXPECT_EQ(3020u, recorder.count("glDrawArrays"));
    EXPECT_EQ(1u, recorder.count("glUseProgram"));  // 21 groups of one program
    EXPECT_TRUE(pixelNear(screen(), 64, 64, {255, 255, 0, 255}));  // the key 50 quads come last
}

// An always-visible object without a box (a sky) is drawn wherever the view looks.
TEST_F(OctreeRenderManagerGLTest, AnAlwaysVisibleObjectWithoutBoxIsDrawnLookingAway) {
    Quad& sky = quads.emplace_back();
    sky.object.owner = &sky;
    sky.object.shader = colour.get();
    sky.object.functions = &kSkyFunctions;
    sky.renderer = renderer.get();
    sky.colour = {0.5f, 0.25f, 1, 1};
    manager.add(&sky.object);
    lookFrom({0, 100, 0});
    drawView();
    EXPECT_TRUE(pixelNear(screen(), 64, 64, {128, 64, 255, 255}));
    lookFrom({0, -100, 0});  // looking at the origin from the other side
    targets->clear(Vector4{0.0f, 0.0f, 0.0f, 1.0f}, ClearColour | ClearDepth);
    drawView();
    EXPECT_TRUE(pixelNear(screen(), 64, 64, {128, 64, 255, 255}));
}

}  // namespace
}  // namespace vell::test
