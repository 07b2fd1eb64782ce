// Spatial animations and the animation controller, in a world built from entity documents, playing
// the "walk" fixture (rate 30: key time 30 is one second).

#include "AnimationTestSupport.h"

#include "core/math/Rotation.h"

namespace vell::test {

namespace {

const float kHalf = 0.70710678f;

std::string animated(const char* id, const char* channel, const char* extra = "") {
    return std::string(R"({"entity": {"id": ")") + id + R"(", "component": {"type": "spatial",
        "position": "5,5,5", "rotation": "@1,0,0,30", "scale": "2,2,2"},
        "component": {"type": "spatial-animation", "animation-asset": "walk", "channel-name": ")" + channel +
           R"("})" + extra + "}}";
}

class SpatialAnimationTest : public AnimationWorld {};

TEST_F(SpatialAnimationTest, RegistrationSnapsToThePoseAtTimeZero) {
    struct Case {
        const char* channel;
        Vector3 position;
        Quaternion rotation;
        Vector3 scale;
    };
    const Case cases[] = {
        {"hip", {0, 0, 0}, kQuaternionIdentity, {1, 1, 1}},
        {"empty", {0, 0, 0}, kQuaternionIdentity, {1, 1, 1}},  // every track empty: the defaults
        {"#42", {0, 0, 0}, kQuaternionIdentity, {1, 1, 1}},    // one key (0, 0, 0, 2), normalised
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel);
        LogCapture capture;
        Entity* e = load(animated("bone", c.channel));
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(component<SpatialAnimationComponent>(e)->isBound());
        const SpatialComponent* s = e->getSpatial();
        expectNear(c.position, s->getLocalPosition());
        expectNear(c.rotation, s->getLocalRotation());
        expectNear(c.scale, s->getLocalScale());
        // Reset, not set: the frame does not blend from the pose in the file.
        e->getSpatial()->interpolateRenderTransformation(0.5f);
        expectNear(c.position, s->getRenderPosition());
        EXPECT_EQ(capture.size(), 0u);
        e->detach();
    }
}

TEST_F(SpatialAnimationTest, AppliesAndBlendsSampledPoses) {
    Entity* e = load(animated("bone", "hip"));
    auto* a = component<SpatialAnimationComponent>(e);
    SpatialComponent* s = e->getSpatial();

    a->resetAt(0.5f);  // key time 15: half way to (0, 2, 0), 22.5° of the 90° turn
    expectNear({0, 1, 0}, s->getLocalPosition());
    expectNear(quaternionNlerp(kQuaternionIdentity, {0, 0, kHalf, kHalf}, 0.25f), s->getLocalRotation());
    expectNear({1.75f, 1.75f, 1.75f}, s->getLocalScale());

    // set interpolates the render transform from the previous values.
    a->setAt(1.0f);
    expectNear({0, 2, 0}, s->getLocalPosition());
    s->interpolateRenderTransformation(0.5f);
    expectNear({0, 1.5f, 0}, s->getRenderPosition());

    // Blend weights: 0 gives the first time's pose, near 1 the second's.
    a->resetBlended(0.0f, 2.0f, 0.0f);
    expectNear({0, 0, 0}, s->getLocalPosition());
    expectNear(kQuaternionIdentity, s->getLocalRotation());
    a->resetBlended(0.0f, 2.0f, 0.9999f);
    expectNear({4, 2, -1}, s->getLocalPosition(), 1e-3f);
    expectNear({0, 0, kHalf, kHalf}, s->getLocalRotation(), 1e-3f);
    // The sampled values stay as sampled; only the spatial holds the blend.
    expectNear({0, 0, 0}, a->getSampledPosition());
    a->setBlended(0.0f, 2.0f, 0.5f);
    expectNear({2, 1, -0.5f}, s->getLocalPosition());
}

TEST_F(SpatialAnimationTest, RotationsBlendAlongTheShorterArc) {
    // "flip" stores the quarter turn of second 1 as its negative: the blend still turns by 45°.
    Entity* e = load(animated("bone", "flip"));
    auto* a = component<SpatialAnimationComponent>(e);
    a->resetBlended(0.0f, 1.0f, 0.5f);
    const Quaternion eighth = quaternionFromAxisAngle(kVector3UnitZ, 3.14159265f / 4);
    const Quaternion q = e->getSpatial()->getLocalRotation();
    EXPECT_NEAR(std::fabs(dot(q, eighth)), 1.0f, 1e-5f);
}

TEST_F(SpatialAnimationTest, UsersOfOneChannelSampleIndependently) {
    Entity* first = load(animated("first", "hip"));
    Entity* second = load(animated("second", "hip"));
    auto* a = component<SpatialAnimationComponent>(first);
    auto* b = component<SpatialAnimationComponent>(second);
    EXPECT_EQ(a->getChannel(), b->getChannel());
    // Interleaved, each in its own direction: every sample finds its interval from its own cursors.
    const float forward[] = {0.1f, 0.6f, 1.2f, 1.9f};
    const float backward[] = {1.9f, 1.2f, 0.6f, 0.1f};
    for (int i = 0; i < 4; ++i) {
        a->resetAt(forward[i]);
        b->resetAt(backward[i]);
        const float ta = forward[i] * 30, tb = backward[i] * 30;
        const auto hip = [](float t) {
            return t < 30 ? Vector3{0, 2 * t / 30, 0} : Vector3{4 * (t - 30) / 30, 2, -(t - 30) / 30};
        };
        expectNear(hip(ta), first->getSpatial()->getLocalPosition(), 1e-4f);
        expectNear(hip(tb), second->getSpatial()->getLocalPosition(), 1e-4f);
    }
}

TEST_F(SpatialAnimationTest, MissingAssetsAndChannelsAreReportedAndHoldOnlyWhatWasFound) {
    PRSAnimationAsset* asset = walk();
    ASSERT_NE(asset, nullptr);
    const int32_t before = asset->referenceCount();
    struct Case {
        std::string json;
        const char* message;
        int32_t held;
    };
    const Case cases[] = {
        {animated("a", "tail"), "Animation asset 'walk' doesn't have any channel named: tail", 1},
        {R"({"entity": {"id": "b", "component": {"type": "spatial"}, "component": {"type": "spatial-animation",
            "animation-asset": "nothing", "channel-name": "hip"}}})",
         "Animation asset not found: nothing", 0},
    };
    for (const Case& c : cases) {
        LogCapture capture;
        Entity* e = load(c.json, false);
        ASSERT_NE(e, nullptr);
        auto* a = component<SpatialAnimationComponent>(e);
        EXPECT_FALSE(a->isBound());
        EXPECT_TRUE(a->hasError());
        bool found = false;
        for (const LogRecord& r : capture.records()) found |= r.message.find(c.message) != std::string::npos;
        EXPECT_TRUE(found) << c.message;
        EXPECT_EQ(asset->referenceCount(), before + c.held);
        // Unbound: nothing moves the entity.
        a->resetAt(1.0f);
        expectNear(c.held ? Vector3{5, 5, 5} : Vector3{0, 0, 0}, e->getSpatial()->getLocalPosition());
        // Unregistering releases what is held and nothing else.
        e->detach();
        EXPECT_EQ(asset->referenceCount(), before);
    }
    asset->release();
}

class AnimationControllerTest : public AnimationWorld {};

TEST_F(AnimationControllerTest, WithoutRepeatItStopsAtTheEndAndNotifiesOnce) {
    Entity* e = load(animated("bone", "hip", R"(, "component": {"type": "animation-controller", "repeat": false,
        "animation-begin": 0.25, "animation-end": 1, "playback-rate": 2})"));
    auto* controller = component<AnimationControllerComponent>(e);
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->getSpatialAnimation(), component<SpatialAnimationComponent>(e));
    EXPECT_EQ(controller->getTime(), 0.25f);
    struct Counter {
        int playing = 0;
    } counter;
    controller->getMutableProperties().addListener(&counter, [](void* user, const uint8_t* indices, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i)
            if (indices[i] == AnimationControllerComponent::PlayingProperty) ++static_cast<Counter*>(user)->playing;
    });

    steps(1);
    EXPECT_NEAR(controller->getTime(), 0.25f + 0.032f, 1e-6f);
    expectNear({0, 2 * (0.282f * 30) / 30, 0}, e->getSpatial()->getLocalPosition(), 1e-4f);
    // (1 − 0.25) / (2 × 0.016) = 23.4 steps reach the end.
    steps(30);
    EXPECT_FALSE(controller->getProperties().value(AnimationControllerComponent::PlayingProperty).boolValue);
    EXPECT_EQ(controller->getTime(), 1.0f);
    EXPECT_EQ(counter.playing, 1);
    expectNear({0, 2, 0}, e->getSpatial()->getLocalPosition());

    // Parked: a moved entity stays where it was moved.
    e->getSpatial()->resetLocalPosition({7, 7, 7});
    steps(2);
    expectNear({7, 7, 7}, e->getSpatial()->getLocalPosition());
    // A set time is applied once, snapped, even while stopped.
    controller->setTime(0.5f);
    steps(1);
    expectNear({0, 1, 0}, e->getSpatial()->getLocalPosition());
    e->getSpatial()->interpolateRenderTransformation(0.5f);
    expectNear({0, 1, 0}, e->getSpatial()->getRenderPosition());
    e->getSpatial()->resetLocalPosition({7, 7, 7});
    steps(1);
    expectNear({7, 7, 7}, e->getSpatial()->getLocalPosition());
    EXPECT_EQ(counter.playing, 1);
}

TEST_F(AnimationControllerTest, WhilePlayingASetTimeSnapsOnceThenPosesInterpolate) {
    Entity* e = load(animated("bone", "hip", R"(, "component": {"type": "animation-controller",
        "animation-end": 2})"));
    auto* controller = component<AnimationControllerComponent>(e);
    SpatialComponent* s = e->getSpatial();
    steps(3);
    controller->setTime(1.5f);
    steps(1);  // 1.516 s, snapped: the frame shows no blend from the earlier pose
    const Vector3 at = s->getLocalPosition();
    s->interpolateRenderTransformation(0.25f);
    expectNear(at, s->getRenderPosition());
    steps(1);  // interpolated again
    s->interpolateRenderTransformation(0.5f);
    expectNear((at + s->getLocalPosition()) * 0.5f, s->getRenderPosition());
    EXPECT_NE(at.x, s->getLocalPosition().x);
    // With "repeat" it wraps at the end and keeps playing.
    steps(40);
    EXPECT_TRUE(controller->getProperties().value(AnimationControllerComponent::PlayingProperty).boolValue);
    EXPECT_LT(controller->getTime(), 1.0f);
}

}  // namespace

}  // namespace vell::test
