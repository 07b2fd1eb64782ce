/*
 * Gives each test a fresh core context, render target set and renderer, with helpers that make
 * programs and textures through them and read the screen back. SetUp makes the renderer last,
 * since it is handed the other two, and TearDown releases it first. The GL context is shared, so
 * TearDown also puts back the frame buffer, program and scissor state for the next test.
 */
#pragma once
// A GL renderer over the shared headless context, reading its shaders from tests/fixtures, with
// frame buffer 0 bound, cleared to black and its depth to 1.

#include "GLTestContext.h"
#include "TestSupport.h"

#include "assets/formats/Bitmap.h"
#include "core/CoreContext.h"
#include "core/Environment.h"
#include "core/FilePath.h"
#include "render/gl/GLRenderTargetSet.h"
#include "render/gl/GLRenderer.h"
#include "render/gl/GLShaderProgram.h"
#include "gpu/RendererTexture.h"
#include "gpu/TextureDescription.h"

#include <memory>

namespace vell::test {

class GLRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(useGLTestContext());
        core = CoreContext::create(CoreContextDesc{}, 0);
        // Shader parts are found below this folder, so it is set before a test asks for its first
        // program.
        core->environment()->setBasePath(FilePath(fixturePath("").c_str()));
        targets = GLRenderTargetSet::create();
        targets->setScreenSize(kGLTestSurfaceSize, kGLTestSurfaceSize);
        renderer = std::make_unique<GLRenderer>(core, targets);
        renderer->initGL();
        ASSERT_NE(renderer->builtInProgram(), nullptr);
        targets->bindTarget(0, 0, 0, 0, 0, 0);
        targets->clear(Vector4{0.0f, 0.0f, 0.0f, 1.0f}, ClearColour | ClearDepth);
    }
    // Runs even when an assertion stopped SetUp part way, which is why core may still be null
    // here.
    void TearDown() override {
        renderer.reset();
        GLRenderTargetSet::destroy(targets);
        if (core != nullptr) CoreContext::destroy(core);
        gl().glBindFramebuffer(GL_FRAMEBUFFER, 0);
        gl().glUseProgram(0);
        gl().glDisable(GL_SCISSOR_TEST);
    }

    // The built-in program, current, with an identity 2-D matrix and a colour.
    void useBuiltIn(const Vector4& colour) {
        renderer->builtInProgram()->bind();
        renderer->builtInProgram()->setMatrix2D(kMatrix33Identity);
        renderer->setColor(colour);
    }
    // A program from fixture parts, or null.
    std::unique_ptr<GLShaderProgram> program(const char* vertex, const char* fragment) {
        // A part is named without folder or extension: "Plain" as a vertex part is read from
        // GLShaders/Plain.vert.
        ShaderProgramDesc description;
        description.vertexPartCount = 1;
        description.fragmentPartCount = 1;
        description.vertexParts[0] = vertex;
        description.fragmentParts[0] = fragment;
        // A null result passes through the cast unchanged, so a failed build gives an empty
        // pointer that the test has to check.
        return std::unique_ptr<GLShaderProgram>(
            static_cast<GLShaderProgram*>(renderer->createShaderProgram(description)));
    }
    // A 2 × 2 texture of one opaque colour, sampled nearest, uploaded.
    std::unique_ptr<RendererTexture> solidTexture(uint8_t r, uint8_t g, uint8_t b) {
        Bitmap bitmap;
        bitmap.create(2, 2, PixelRGBA);
        bitmap.fill(r, g, b, 255);
        TextureDescription description;
        description.setLoadDefaults();
        description.filtering = FilterNearest;
        std::unique_ptr<RendererTexture> texture(renderer->createBitmapTexture(bitmap, description));
        // Pending uploads are worked off while the local bitmap still exists, so the texture can
        // be drawn with on return.
        renderer->processPendingUploads();
        return texture;
    }
    RGBAImage screen() { return readPixels(0, 0, kGLTestSurfaceSize, kGLTestSurfaceSize); }

    CoreContext* core = nullptr;
    GLRenderTargetSet* targets = nullptr;
    std::unique_ptr<GLRenderer> renderer;
};

}  // namespace vell::test
