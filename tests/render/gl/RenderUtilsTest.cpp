// Render utilities and the oriented quad, drawn through the GL renderer and read back.

#include "GLRendererTestSupport.h"

#include "assets/formats/Bitmap.h"
#include "assets/formats/TextureChannel.h"
#include "render/RenderUtils.h"
#include "gpu/RendererMaterial.h"
#include "gpu/TextureDescription.h"
#include "render/gl/GLTexture.h"

#include <functional>

namespace vell::test {
namespace {

// Gives the tests below a way to read a uniform back from GL, so they can check the matrix values
// a program really holds and not just the pixels it draws.
class RenderUtilsTest : public GLRendererTest {
protected:
    std::vector<float> uniform(GLShaderProgram& program, const char* name, int count) {
        // glGetUniformfv writes as many floats as the uniform's type has, whatever count says. The
        // buffer therefore has room for a whole 4 × 4 matrix and is cut down to count only after
        // the read.
        std::vector<float> out(16, 0.0f);
        gl().glGetUniformfv(program.program(), gl().glGetUniformLocation(program.program(), name), out.data());
        out.resize(size_t(count));
        return out;
    }
};

// Both states are switched off with raw GL calls before each quad, so finding them enabled
// afterwards shows that the draw itself turned them on.
TEST_F(RenderUtilsTest, ScreenQuadsCoverTheTargetAndLeaveCullingAndDepthTestOn) {
    const std::function<void()> quads[] = {[&] { drawFullScreenQuad(*renderer); },
                                           [&] { drawFullScreenQuadTextured(*renderer); }};
    for (const auto& quad : quads) {
        targets->clear(Vector4{0.0f, 0.0f, 0.0f, 1.0f}, ClearColour);
        useBuiltIn(Vector4{1.0f, 1.0f, 0.0f, 1.0f});
        resetMatrix2D(*renderer);
        gl().glDisable(GL_CULL_FACE);
        gl().glDisable(GL_DEPTH_TEST);
        quad();
        EXPECT_TRUE(gl().glIsEnabled(GL_CULL_FACE));
        EXPECT_TRUE(gl().glIsEnabled(GL_DEPTH_TEST));
        RGBAImage image = screen();
        // The four extreme corner pixels are enough to show full cover: a quad that is too small
        // or shifted leaves at least one of them in the black clear colour.
        for (int32_t at : {0, kGLTestSurfaceSize - 1})
            for (int32_t other : {0, kGLTestSurfaceSize - 1}) EXPECT_TRUE(pixelNear(image, at, other, {255, 255, 0, 255}));
    }
}

TEST_F(RenderUtilsTest, TheUnitQuadCoversTheUpperRightQuarterInClipSpace) {
    useBuiltIn(Vector4{1.0f, 0.0f, 1.0f, 1.0f});
    // With an identity matrix the quad's corners are clip-space positions as they stand. A quad
    // from (0, 0) to (1, 1) then fills the part right of and above the centre, and pixels (32, 96)
    // and (96, 32) stay black.
    setRawMatrix2D(*renderer, kMatrix33Identity);
    drawUnitQuad(*renderer);
    RGBAImage image = screen();
    EXPECT_TRUE(pixelNear(image, 96, 96, {255, 0, 255, 255}));
    EXPECT_TRUE(pixelNear(image, 32, 96, {0, 0, 0, 255}));
    EXPECT_TRUE(pixelNear(image, 96, 32, {0, 0, 0, 255}));
}

TEST_F(RenderUtilsTest, MatricesReachTheCurrentProgram) {
    // The new local is already in scope inside its own initialiser and hides the fixture's method
    // of the same name, so the call has to go through this.
    auto program = this->program("Everything", "Everything");
    ASSERT_NE(program, nullptr);
    program->bind();
    Matrix44 transform = kMatrix44Identity;
    transform.setTranslation(Vector3{1.0f, 2.0f, 3.0f});
    setMatrix2DFromTransform(*renderer, transform);
    // The uniform array holds rows, so the translation shows up in the last element of each: x = 1
    // in row 0 and y = 2 in row 1. The z of 3 has no place in a 2-D matrix and is dropped.
    EXPECT_EQ(uniform(*program, "u_matrix2D[0]", 3), (std::vector<float>{1.0f, 0.0f, 1.0f}));
    EXPECT_EQ(uniform(*program, "u_matrix2D[1]", 3), (std::vector<float>{0.0f, 1.0f, 2.0f}));

    // setMatrix2D puts the viewport's 2-D matrix first; the raw and reset forms do not.
    Viewport viewport;
    viewport.reset();
    // Matrix33 lists its elements column by column: the first column (0, 1, 0) sends +x to +y and
    // the second (−1, 0, 0) sends +y to −x.
    viewport.matrix2D = Matrix33{{0.0f, 1.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}};  // a quarter turn
    renderer->setViewport(viewport);
    Matrix33 shift = kMatrix33Identity;
    // Element 6 starts the third column, which makes it the x translation.
    shift[6] = 5.0f;
    setMatrix2D(*renderer, shift);
    // Turn × shift moves the 5 from x to y, so row 1 reads (1, 0, 5). Shift × turn would leave the
    // 5 in row 0, so this row tells the two orders apart.
    EXPECT_EQ(uniform(*program, "u_matrix2D[1]", 3), (std::vector<float>{1.0f, 0.0f, 5.0f}));
    setRawMatrix2D(*renderer, shift);
    // The viewport still holds the quarter turn here, yet the 5 stays in row 0 because the raw
    // form skips it.
    EXPECT_EQ(uniform(*program, "u_matrix2D[0]", 3), (std::vector<float>{1.0f, 0.0f, 5.0f}));
    resetMatrix2D(*renderer);
    EXPECT_EQ(uniform(*program, "u_matrix2D[0]", 3), (std::vector<float>{1.0f, 0.0f, 0.0f}));

    setModelMatrix(*renderer, transform);
    // Row 2 of the model matrix ends in the z translation, 3 after the set and 0 after the reset.
    EXPECT_EQ(uniform(*program, "u_modelMatrix[2]", 4), (std::vector<float>{0.0f, 0.0f, 1.0f, 3.0f}));
    resetModelMatrix(*renderer);
    EXPECT_EQ(uniform(*program, "u_modelMatrix[2]", 4), (std::vector<float>{0.0f, 0.0f, 1.0f, 0.0f}));
    setObjectMatrices(*renderer, transform, kMatrix33Identity);
    // The reset above left the x translation at 0, so a 1 here can only come from
    // setObjectMatrices.
    EXPECT_EQ(uniform(*program, "u_modelMatrix[0]", 4), (std::vector<float>{1.0f, 0.0f, 0.0f, 1.0f}));
    renderer->clearCurrentProgram();
    // The matrix helpers write to the current program and need one to be in use: without it they
    // throw instead of skipping the write.
    EXPECT_THROW(resetMatrix2D(*renderer), FatalError);
}

TEST_F(RenderUtilsTest, TheOrientedQuadShowsAFourColourTextureUprightForEachOrientation) {
    // Texel (0, 0) red, (1, 0) green, (0, 1) blue, (1, 1) white; bitmap row 0 is v = 0.
    Bitmap bitmap;
    bitmap.create(2, 2, PixelRGB);
    const uint8_t texels[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    std::copy(texels, texels + 12, bitmap.pixels());
    TextureDescription description;
    description.setLoadDefaults();
    // Nearest filtering keeps each quarter of the quad in one flat texel colour; blending between
    // texels would make the exact colour checks depend on where a pixel is sampled.
    description.filtering = FilterNearest;
    std::unique_ptr<RendererTexture> texture(renderer->createBitmapTexture(bitmap, description));
    auto shader = program("Textured", "Albedo");
    ASSERT_NE(shader, nullptr);
    std::unique_ptr<RendererMaterial> material(renderer->createMaterial(*shader));
    material->addTexture(ChannelAlbedo, texture.get());
    renderer->processPendingUploads();

    const std::vector<int> red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255}, white{255, 255, 255, 255};
    struct Case {
        uint32_t orientation;
        std::vector<int> lowerLeft, lowerRight, upperLeft, upperRight;
    };
    // Orientation 0 shows the bitmap as stored, 1 swaps the lower-left and upper-right corners, 2
    // is a half turn and 3 swaps the lower-right and upper-left corners. Four different colours
    // are needed to tell a turn from a mirroring.
    const Case cases[] = {{0, red, green, blue, white},
                          {1, white, green, blue, red},
                          {2, white, blue, green, red},
                          {3, red, blue, green, white}};
    for (const Case& c : cases) {
        targets->clear(Vector4{0.0f, 0.0f, 0.0f, 1.0f}, ClearColour | ClearDepth);
        shader->bind();
        material->bind();
        resetMatrix2D(*renderer);
        // With culling off, the checks do not depend on which way the corners wind for a given
        // orientation.
        renderer->disableState(RenderStateCullFace);
        drawOrientedQuad(*renderer, c.orientation);
        renderer->enableState(RenderStateCullFace);
        material->unbind();
        RGBAImage image = screen();
        // One sample falls in each quarter of the quad around the centre. Pixel (20, 20) lies
        // outside the quad and has to keep the clear colour.
        EXPECT_TRUE(pixelNear(image, 40, 40, c.lowerLeft)) << c.orientation;
        EXPECT_TRUE(pixelNear(image, 88, 40, c.lowerRight)) << c.orientation;
        EXPECT_TRUE(pixelNear(image, 40, 88, c.upperLeft)) << c.orientation;
        EXPECT_TRUE(pixelNear(image, 88, 88, c.upperRight)) << c.orientation;
        EXPECT_TRUE(pixelNear(image, 20, 20, {0, 0, 0, 255})) << c.orientation;
    }
    // Valid orientations are 0 to 3; the first value past the range throws.
    EXPECT_THROW(drawOrientedQuad(*renderer, 4), FatalError);

    // All four at once, orientation 0 to 3 in the lower-left, lower-right, upper-left and
    // upper-right quarters. The reference was written by
    //   VELL_WRITE_GL_REFERENCES=1 build/test/tests/tests_render_gl --gtest_filter='RenderUtilsTest.TheOriented*'
    targets->clear(Vector4{0.0f, 0.0f, 0.0f, 1.0f}, ClearColour | ClearDepth);
    shader->bind();
    material->bind();
    renderer->disableState(RenderStateCullFace);
    for (uint32_t orientation = 0; orientation < 4; ++orientation) {
        Matrix33 place = kMatrix33Identity;
        // Elements 6 and 7 are the x and y translation. Orientation 2 is even, which gives x =
        // −0.5, and not below 2, which gives y = 0.5: the upper-left quarter.
        place[6] = orientation % 2 == 0 ? -0.5f : 0.5f;
        place[7] = orientation < 2 ? -0.5f : 0.5f;
        setRawMatrix2D(*renderer, place);
        drawOrientedQuad(*renderer, orientation);
    }
    renderer->enableState(RenderStateCullFace);
    material->unbind();
    EXPECT_TRUE(matchesReference(screen(), "oriented-quads"));
}

}  // namespace
}  // namespace vell::test
