// The skybox cube drawn with the renderer's default state: seen from inside, hidden from outside,
// and depth writes on afterwards.

#include "GLRendererTestSupport.h"

#include "render/RenderUtils.h"
#include "render/SkyboxCube.h"
#include "render/Viewport.h"

namespace vell::test {
namespace {

class SkyboxCubeDrawTest : public GLRendererTest {
protected:
    void SetUp() override {
        GLRendererTest::SetUp();
        shader = program("MeshNormal", "ColorOnly");
        ASSERT_NE(shader, nullptr);
        buildSkyboxCube(cube, 10.0f);
    }
    void TearDown() override {
        shader.reset();
        GLRendererTest::TearDown();
    }
    // Clears, draws the cube in white from eye towards target and counts the white pixels.
    size_t whitePixels(const Vector3& eye, const Vector3& target, const Vector3& up, float fieldOfView = 1.8f,
                       float far = 100.0f) {
        targets->clear(Vector4{0.0f, 0.0f, 0.0f, 1.0f}, ClearColour | ClearDepth);
        Viewport view;
        view.reset();
        view.initSimple({float(kGLTestSurfaceSize), float(kGLTestSurfaceSize)});
        view.perspective(fieldOfView, 0.5f, far);
        view.setLookAt(eye, target, up);
        renderer->setViewport(view);
        shader->bind();
        setObjectMatrices(*renderer, kMatrix44Identity, kMatrix33Identity);
        renderer->setColor(Vector4{1.0f, 1.0f, 1.0f, 1.0f});
        drawSkyboxCube(*renderer, cube);
        const RGBAImage image = screen();
        size_t white = 0;
        for (size_t i = 0; i < image.pixels.size(); i += 4) white += image.pixels[i] == 255 ? 1 : 0;
        return white;
    }

    std::unique_ptr<GLShaderProgram> shader;
    SkyboxCube cube;
};

TEST_F(SkyboxCubeDrawTest, FromTheCentreEveryViewIsCovered) {
    const size_t all = size_t(kGLTestSurfaceSize) * kGLTestSurfaceSize;
    const struct {
        Vector3 direction, up;
    } views[] = {{{1, 0, 0}, {0, 1, 0}},  {{-1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, 1}},
                 {{0, -1, 0}, {0, 0, 1}}, {{0, 0, 1}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}}};
    for (const auto& v : views)
        EXPECT_EQ(whitePixels({0, 0, 0}, v.direction, v.up), all)
            << "looking at " << v.direction.x << ", " << v.direction.y << ", " << v.direction.z;
}

// From outside, the faces turned to the eye show their backs and are culled. (Further in, the
// far walls turn their insides to the eye and do show, so the view here ends before them: a
// narrow view from 30 units off the near face whose far plane lies 1 unit inside the cube.)
TEST_F(SkyboxCubeDrawTest, FromOutsideTheFacesTowardTheEyeAreCulled) {
    const size_t all = size_t(kGLTestSurfaceSize) * kGLTestSurfaceSize;
    EXPECT_EQ(whitePixels({0, 0, 40}, {0, 0, 0}, {0, 1, 0}, 0.6f, 31.0f), 0u);
    EXPECT_EQ(whitePixels({40, 0, 0}, {0, 0, 0}, {0, 0, 1}, 0.6f, 31.0f), 0u);
    renderer->disableState(RenderStateCullFace);
    EXPECT_EQ(whitePixels({0, 0, 40}, {0, 0, 0}, {0, 1, 0}, 0.6f, 31.0f), all);
    renderer->enableState(RenderStateCullFace);
}

TEST_F(SkyboxCubeDrawTest, DrawsWithoutDepthWritesAndLeavesThemOn) {
    renderer->disableState(RenderStateDepthWrite);
    GLCallRecorder recorder;
    EXPECT_GT(whitePixels({0, 0, 0}, {0, 0, -1}, {0, 1, 0}), 0u);
    GLboolean writes = GL_FALSE;
    gl().glGetBooleanv(GL_DEPTH_WRITEMASK, &writes);
    EXPECT_EQ(writes, GL_TRUE);
    // The depth buffer still holds the clear value.
    float depth = 0.0f;
    gl().glReadPixels(64, 64, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    EXPECT_EQ(depth, 1.0f);
    EXPECT_EQ(recorder.count("glDepthMask"), 2u);
}

}  // namespace
}  // namespace vell::test
