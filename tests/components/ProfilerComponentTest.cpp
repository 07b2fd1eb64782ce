// The profiler component: its sampling window, its modes, its polyline and panel as drawn through
// the recording renderer, and its bounds.

#include "AllocationCounter.h"
#include "ScreenTestSupport.h"

#include "gpu/RendererShader.h"

#include <cmath>
#include <cstring>

namespace vell::test {
namespace {

float half(void*) { return 0.5f; }
// Returns the int behind data and then increments it, so successive samples rise 0, 1, 2 and so
// on. The int has to outlive the sampling.
float counter(void* data) { return float((*static_cast<int*>(data))++); }

class ProfilerComponentTest : public ScreenFixture {
protected:
    // Adds the component before constructing the entity and expects it to be registered
    // afterwards. The checks are EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    ProfilerComponent* profiler() {
        Entity* e = entity("profiler");
        auto* p = add<ProfilerComponent>(e);
        EXPECT_TRUE(e->construct());
        EXPECT_TRUE(p->isRegistered());
        return p;
    }
    // Frames of 16 ms for the given seconds (as the world's post-ticks would).
    static void run(ProfilerComponent* p, float seconds, uint32_t step = 16) {
        // The last step may overshoot: 1 second at 16 ms gives 63 samples (1008 ms), 10 seconds
        // give exactly 625.
        for (uint32_t t = 0; t < uint32_t(seconds * 1000.0f); t += step) p->sample(step);
    }
};

TEST_F(ProfilerComponentTest, HalfTheFullScaleRunsAcrossThePanelAtMidHeight) {
    ProfilerComponent* p = profiler();
    ASSERT_TRUE(p->addChannel("frame", nullptr, &half, 1.0f));
    p->start();
    run(p, 10.0f);
    const uint32_t n = p->buildPoints(0);
    ASSERT_GT(n, 600u);
    const float* points = p->getState().points;
    // Points are x, y pairs, so 2 * i + 1 is the height of sample i. The newest sample sits at x =
    // -0.1 and one 10 seconds old at -0.9.
    for (uint32_t i = 0; i < n; ++i) ASSERT_FLOAT_EQ(-0.5f, points[2 * i + 1]) << i;
    EXPECT_NEAR(-0.9f, points[0], 0.01f);
    EXPECT_NEAR(-0.1f, points[2 * (n - 1)], 1e-6f);
}

TEST_F(ProfilerComponentTest, StopKeepsTheGraphAndFreezeLetsItDriftAway) {
    ProfilerComponent* p = profiler();
    int next = 0;
    p->addChannel("count", &next, &counter, 100.0f);
    p->start();
    run(p, 2.0f);
    const uint32_t sampled = p->buildPoints(0);
    ASSERT_GT(sampled, 100u);
    const float lastX = p->getState().points[2 * (sampled - 1)];

    p->stop();
    run(p, 20.0f);
    EXPECT_EQ(sampled, p->buildPoints(0));
    EXPECT_EQ(lastX, p->getState().points[2 * (sampled - 1)]) << "stopped time does not move the graph";

    // Unlike stop, freeze lets time run on while no samples are added, so the count stays the same
    // and the graph moves left.
    p->resume();
    p->freeze();
    run(p, 5.0f);
    const uint32_t drifting = p->buildPoints(0);
    EXPECT_EQ(sampled, drifting) << "within the window nothing is dropped";
    // 5 seconds are half the 10 second window, a shift of about 0.4 in x. The oldest sample is
    // then about 7 seconds old and still inside it.
    EXPECT_LT(p->getState().points[2 * (drifting - 1)], lastX - 0.3f);
    run(p, 10.0f);
    EXPECT_LE(p->buildPoints(0), 1u) << "one sample older than the window may stay";
    // Even the newest sample is now about 15 seconds old, which puts it left of the panel's edge
    // at -0.9.
    EXPECT_LT(p->getState().points[0], -0.9f);
}

TEST_F(ProfilerComponentTest, MoreThanTheRingHoldsRestartsTheGraph) {
    ProfilerComponent* p = profiler();
    p->addChannel("fast", nullptr, &half, 1.0f);
    p->start();
    // 1 ms frames: 1023 samples fill the ring; the 1024th makes it count as empty.
    for (int i = 0; i < 1023; ++i) p->sample(1);
    // All of this spans about one second, far less than the window, so the drop to 0 below comes
    // from the ring's capacity and not from the samples' age.
    EXPECT_EQ(1023u, p->buildPoints(0));
    p->sample(1);
    EXPECT_EQ(0u, p->buildPoints(0));
    p->sample(1);
    EXPECT_EQ(1u, p->buildPoints(0));
}

TEST_F(ProfilerComponentTest, ChannelsAreBounded) {
    ProfilerComponent* p = profiler();
    const char* longName = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    ASSERT_EQ(40u, std::strlen(longName));
    ASSERT_TRUE(p->addChannel(longName, nullptr, &half, 0.0f));
    // Only the first 31 of the 40 characters are kept.
    EXPECT_STREQ("abcdefghijklmnopqrstuvwxyz01234", p->getState().channels[0].name);
    EXPECT_EQ(1.0f, p->getState().channels[0].fullScale) << "a full scale of 0 is taken as 1";
    ASSERT_TRUE(p->addChannel("nan", nullptr, &half, std::nanf("")));
    EXPECT_EQ(1.0f, p->getState().channels[1].fullScale);
    // Two channels exist already, so six more reach the limit of eight. Repeated names are
    // accepted.
    for (int i = 2; i < 8; ++i) ASSERT_TRUE(p->addChannel("more", nullptr, &half, 2.0f));
    EXPECT_FALSE(p->addChannel("ninth", nullptr, &half, 1.0f));
    EXPECT_EQ(8u, p->getState().channelCount);
    p->clearChannels();
    EXPECT_EQ(0u, p->getState().channelCount);
}

TEST_F(ProfilerComponentTest, ElapsedTimeBeyondFloatPrecisionStillPlacesSamples) {
    ProfilerComponent* p = profiler();
    p->addChannel("late", nullptr, &half, 1.0f);
    p->start();
    // 2^31 ms (almost 25 days) in, where float cannot tell 16 ms steps apart. Every long step
    // drops all but one sample older than the window.
    for (int i = 0; i < 2048; ++i) p->sample(1u << 20);
    p->sample(16);
    // The three points are the one sample kept from beyond the window, the last long step's sample
    // and the one 16 ms later. From 2^31 on, neighbouring floats are 256 apart, so the 16 ms gap
    // shows only if ages are taken before converting to float.
    ASSERT_EQ(3u, p->buildPoints(0));
    EXPECT_NEAR(-0.1f, p->getState().points[4], 1e-6f);
    EXPECT_NEAR(-0.1f - 0.8f * 16.0f / 10000.0f, p->getState().points[2], 1e-5f);
}

TEST_F(ProfilerComponentTest, ThePanelAndOneLineAChannelAreDrawnWithoutAllocating) {
    engine->createDebugPrograms();
    ProfilerComponent* p = profiler();
    RenderableObject* object = p->getState().renderObject;
    ASSERT_NE(nullptr, object);
    EXPECT_EQ(engine->getDebug2DProgram(), object->shader);
    EXPECT_EQ(1u, objectsOn(kSkyLayer)) << "layer 1";
    p->addChannel("a", nullptr, &half, 1.0f);
    p->addChannel("b", nullptr, &half, 1.0f);
    p->start();
    // Recorded calls are kept as strings, which would allocate and spoil the count, so recording
    // stays off while sampling and drawing are measured.
    renderer->setRecording(false);
    const uint64_t before = allocationCount();
    run(p, 1.0f);
    object->shader->bind();
    object->functions->drawFn(object);
    const uint64_t allocations = allocationCount() - before;
    renderer->setRecording(true);
    EXPECT_EQ(0u, allocations);

    renderer->clearCalls();
    object->functions->drawFn(object);
    // The panel comes first, as four vertices in half-transparent black, so that the lines lie
    // over it. Then each channel draws its own line, red for the first and green for the second,
    // with the 63 points of the one second run.
    const std::vector<std::string> expected = {
        "setMatrix2D Debug2D",       "enableState 0",       "setColor 0,0,0,0.5",   "disableState 3",
        "disableState 2",            "drawArrays2D 4 4",    "enableState 3",        "enableState 2",
        "disableState 0",            "setMatrix2D Debug2D", "setColor 1,0,0,1",     "drawArrays2D 1 63",
        "setColor 0,1,0,1",          "drawArrays2D 1 63",   "disableState 5",
    };
    EXPECT_EQ(expected, renderer->calls());

    // Detaching the entity has to take its object off the layer and give the record back to the
    // world, or the free count would stay one short.
    p->getEntity()->detach();
    EXPECT_EQ(0u, objectsOn(kSkyLayer));
    EXPECT_EQ(freeRecords, world->getFreeRenderableCount());
}

}  // namespace
}  // namespace vell::test
