// The yard's alike objects (posts, crates, rocks, their shadow casters) draw instanced with the
// demo's own shaders: a frame issues far fewer draws than a driver without instancing needs, where
// every object is drawn by itself.

#include "DemoPlayerFixture.h"
#include "GLTestContext.h"

#include "render/gl/GLFunctions.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace vell::test {
namespace {

constexpr uint32_t kSettleFrames = 30;

using DemoInstancedDrawTest = DemoPlayerFixture;

struct FrameDraws {
    size_t instanced = 0;
    size_t single = 0;
    size_t total() const { return instanced + single; }
};

TEST_F(DemoInstancedDrawTest, TheYardsAlikeObjectsDrawInstanced) {
    ASSERT_NO_FATAL_FAILURE(enterYard(kSettleFrames));
    // One frame's draws; without instancing, the driver offers no instanced draw.
    auto drawsOfOneFrame = [this](FrameDraws& draws, bool instancing) {
        GLCallRecorder recorder;
        const GLFunctions* recording = currentGLFunctions();
        GLFunctions withoutInstancing = *recording;
        withoutInstancing.glDrawElementsInstanced = nullptr;
        withoutInstancing.glVertexAttribDivisor = nullptr;
        if (!instancing) setGLFunctions(&withoutInstancing);
        frame();
        setGLFunctions(recording);
        draws.instanced = recorder.count("glDrawElementsInstanced");
        draws.single = recorder.count("glDrawRangeElements") + recorder.count("glDrawElements") +
                       recorder.count("glDrawArrays");
    };
    FrameDraws together;
    ASSERT_NO_FATAL_FAILURE(drawsOfOneFrame(together, true));
    FrameDraws apart;
    ASSERT_NO_FATAL_FAILURE(drawsOfOneFrame(apart, false));

    std::printf("draws per frame: %zu (%zu instanced), %zu without instancing\n", together.total(),
                together.instanced, apart.total());
    EXPECT_EQ(apart.instanced, 0u);
    EXPECT_GT(together.instanced, 0u);
    // Posts, crates and rocks, each drawn in the view and again as a shadow caster, are most of
    // the yard's draws.
    EXPECT_LE(together.total() * 2, apart.total()) << "alike objects are drawn one by one";
}

}  // namespace
}  // namespace vell::test
