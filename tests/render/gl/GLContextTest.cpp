// The headless context the GL tests and headless runs draw in.

#include "GLTestContext.h"

#include <cstring>

namespace vell::test {
namespace {

TEST(GLContextTest, IsACompatibilityContextWithWhatTheRendererNeeds) {
    ASSERT_TRUE(useGLTestContext());
    EXPECT_NE(glVersionText().find("Compatibility Profile"), std::string::npos) << glVersionText();
    const char* extensions = reinterpret_cast<const char*>(gl().glGetString(GL_EXTENSIONS));
    ASSERT_NE(extensions, nullptr);
    EXPECT_NE(std::strstr(extensions, "GL_EXT_texture_compression_s3tc"), nullptr);
    EXPECT_NE(gl().glGenVertexArrays, nullptr);
    EXPECT_NE(gl().glGenFramebuffers, nullptr);
}

TEST(GLContextTest, FrameBufferZeroReadsBackWhatWasCleared) {
    ASSERT_TRUE(useGLTestContext());
    gl().glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl().glViewport(0, 0, kGLTestSurfaceSize, kGLTestSurfaceSize);
    gl().glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
    gl().glClear(GL_COLOR_BUFFER_BIT);
    RGBAImage image = readPixels(0, 0, kGLTestSurfaceSize, kGLTestSurfaceSize);
    EXPECT_TRUE(pixelNear(image, 0, 0, {255, 128, 0, 255}));
    EXPECT_TRUE(pixelNear(image, kGLTestSurfaceSize - 1, kGLTestSurfaceSize - 1, {255, 128, 0, 255}));
}

TEST(GLContextTest, TheRecordingTableHearsEveryCallAndForwardsIt) {
    ASSERT_TRUE(useGLTestContext());
    GLint viewport[4] = {};
    {
        GLCallRecorder recorder;
        gl().glViewport(1, 2, 3, 4);
        gl().glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(recorder.calls(), (std::vector<std::string>{"glViewport", "glGetIntegerv"}));
    }
    EXPECT_EQ(viewport[2], 3);
    EXPECT_EQ(currentGLFunctions(), &realGLFunctions());
}

}  // namespace
}  // namespace vell::test
