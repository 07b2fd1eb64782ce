// The headless context's swap keeps at most one frame in flight in the driver: after a frame's
// swap, everything ordered before the previous frame's swap has been drawn.

#include "app/linux/EGLHeadlessContext.h"

#include "GLTestContext.h"

#include <EGL/egl.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace vell {
namespace {

// A context of the test's own, kept until the process ends: ending it terminates the display
// that the shared test context uses too.
EGLHeadlessContext* ownContext() {
    static EGLHeadlessContext* context = [] {
        test::useGLTestContext();  // the environment that keeps llvmpipe alike on every machine
        return EGLHeadlessContext::create(64, 64).release();
    }();
    return context;
}

// The swaps' fences as seen through the context's seam, around the real calls: the fences made,
// in order, and each wait with whether its fence had signalled when the wait returned. A machine
// fast enough finishes any frame before a test could look, so the waits are what tell.
struct FenceWait {
    void* fence;
    bool signalled;
};
EGLHeadlessContext::FrameFences gRealFences{};
std::vector<void*> gMadeFences;
std::vector<FenceWait> gFenceWaits;

void* madeFence(void* display) {
    void* fence = gRealFences.create(display);
    gMadeFences.push_back(fence);
    return fence;
}

void waitedFence(void* display, void* fence) {
    gRealFences.wait(display, fence);
    EGLAttrib status = 0;
    const bool known = eglGetSyncAttrib(display, fence, EGL_SYNC_STATUS, &status);
    gFenceWaits.push_back({fence, known && status == EGL_SIGNALED});
}

// Records the context's fences while it lives.
class FenceWatch {
public:
    explicit FenceWatch(EGLHeadlessContext& context) : context_(context) {
        gRealFences = context.frameFences();
        gMadeFences.clear();
        gFenceWaits.clear();
        context.setFrameFences({&madeFence, &waitedFence, gRealFences.destroy});
    }
    ~FenceWatch() { context_.setFrameFences(gRealFences); }
    FenceWatch(const FenceWatch&) = delete;
    FenceWatch& operator=(const FenceWatch&) = delete;

private:
    EGLHeadlessContext& context_;
};

TEST(EGLHeadlessContextTest, SwapWaitsForThePreviousFrame) {
    EGLHeadlessContext* context = ownContext();
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(context->makeCurrent());
    const GLFunctions& f = context->functions();
    FenceWatch watch(*context);

    // A frame slow to draw: additive full-screen quads over a large texture.
    constexpr GLsizei kSize = 2048;
    GLuint texture = 0;
    GLuint framebuffer = 0;
    f.glGenTextures(1, &texture);
    f.glBindTexture(GL_TEXTURE_2D, texture);
    f.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    f.glGenFramebuffers(1, &framebuffer);
    f.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    f.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    ASSERT_EQ(f.glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    f.glViewport(0, 0, kSize, kSize);
    f.glUseProgram(0);
    f.glEnable(GL_BLEND);
    f.glBlendFunc(GL_ONE, GL_ONE);
    const float quad[] = {-1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1, 1};
    f.glEnableVertexAttribArray(0);
    f.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
    for (int i = 0; i < 64; ++i) f.glDrawArrays(GL_TRIANGLES, 0, 6);
    EGLDisplay display = eglGetCurrentDisplay();
    EGLSync drawn = eglCreateSync(display, EGL_SYNC_FENCE, nullptr);
    ASSERT_NE(drawn, EGL_NO_SYNC);
    f.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    context->swapBuffers();
    ASSERT_FALSE(gMadeFences.empty()) << "the swap made no fence";
    void* const slowFrame = gMadeFences.back();
    ASSERT_NE(slowFrame, nullptr);
    gFenceWaits.clear();

    // A quick second frame: its swap waits for the slow one, so once it is swapped the slow one is done.
    f.glDisable(GL_BLEND);
    f.glViewport(0, 0, 64, 64);
    f.glClear(GL_COLOR_BUFFER_BIT);
    context->swapBuffers();
    ASSERT_EQ(gFenceWaits.size(), 1u) << "the second swap did not wait for the first frame";
    EXPECT_EQ(gFenceWaits[0].fence, slowFrame);
    EXPECT_TRUE(gFenceWaits[0].signalled);
    EGLAttrib status = 0;
    ASSERT_TRUE(eglGetSyncAttrib(display, drawn, EGL_SYNC_STATUS, &status));
    EXPECT_EQ(status, EGL_SIGNALED);

    eglDestroySync(display, drawn);
    f.glDisableVertexAttribArray(0);
    f.glDeleteFramebuffers(1, &framebuffer);
    f.glDeleteTextures(1, &texture);
    test::useGLTestContext();
}

}  // namespace
}  // namespace vell
