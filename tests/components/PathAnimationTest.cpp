// Paths through sibling marker entities and the entities that follow them, in a world built from
// entity documents. Fixed steps are 16 ms.

#include "AnimationTestSupport.h"
#include "CommaLocale.h"

#include "components/AnimationLimits.h"
#include "core/math/Spline.h"

namespace vell::test {

namespace {

// A level with a path entity at the origin, markers m1 (10, 0, 0), m2 (10, 10, 0) and m3 at the
// origin again, and a rider that follows.
std::string level(const char* path, const char* pathExtra = "", const char* riderExtra = "") {
    return std::string(R"({"entity": {"id": "level", "component": {"type": "spatial", "position": "0,0,1"},
        "entity": {"id": "track", "component": {"type": "spatial"},
            "component": {"type": "path", "path": )") + path + pathExtra + R"(}},
        "entity": {"id": "m1", "component": {"type": "spatial", "position": "10,0,0"}},
        "entity": {"id": "m2", "component": {"type": "spatial", "position": "10,10,0"}},
        "entity": {"id": "m3", "component": {"type": "spatial", "position": "0,0,0"}},
        "entity": {"id": "rider", "component": {"type": "spatial", "position": "-3,-3,-3"},
            "component": {"type": "path-animation")" + riderExtra + R"(}}}})";
}

bool isFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

class PathAnimationTest : public AnimationWorld {
protected:
    void build(const char* path, const char* pathExtra = "", const char* riderExtra = "") {
        root = load(level(path, pathExtra, riderExtra));
        ASSERT_NE(root, nullptr);
        track = component<PathComponent>(child(root, "track"));
        rider = child(root, "rider");
        animation = component<PathAnimationComponent>(rider);
        ASSERT_NE(track, nullptr);
        ASSERT_NE(animation, nullptr);
    }
    Vector3 riderAt() const { return rider->getSpatial()->getWorldPosition(); }

    Entity* root = nullptr;
    PathComponent* track = nullptr;
    Entity* rider = nullptr;
    PathAnimationComponent* animation = nullptr;
};

TEST_F(PathAnimationTest, FewerThanThreeControlPointsAreThePath) {
    // No marker: the path entity's own world position; a follower stays there.
    build(R"("")", "", R"(, "auto-play": true)");
    ASSERT_EQ(track->getPointCount(), 1u);
    expectNear({0, 0, 1}, track->getPoint(0));
    animation->setPath(child(root, "track"));
    steps(5);
    expectNear({0, 0, 1}, riderAt());
    root->detach();

    // One marker: the straight segment, travelled at "speed".
    build(R"("m1")", "", R"(, "speed": 2.5)");
    ASSERT_EQ(track->getPointCount(), 2u);
    expectNear({10, 0, 1}, track->getPoint(1));
    expectNear({0, 0, 0}, track->getPoint(2));  // past the points
    animation->setPath(child(root, "track"));
    expectNear({-3, -3, -2}, riderAt());  // not playing without "auto-play"
    animation->play(0.0f);
    expectNear({0, 0, 1}, riderAt());
    steps(10);  // a step places the rider at the time before its advance: 9 steps × 16 ms
    expectNear({2.5f * 0.144f, 0, 1}, riderAt(), 1e-4f);
    EXPECT_NEAR(animation->getFollower()->time, 0.16f, 1e-6f);
    animation->stop();
    expectNear({2.5f * 0.16f, 0, 1}, riderAt(), 1e-4f);
    steps(3);
    expectNear({2.5f * 0.16f, 0, 1}, riderAt(), 1e-4f);
    const PathBounds& bounds = track->getBounds();
    EXPECT_TRUE(bounds.valid);
    expectNear({5, 0, 1}, bounds.centre);
    expectNear({5, 0, 0}, bounds.halfExtents);
}

TEST_F(PathAnimationTest, TheSplineIsResampledWithTheStepLength) {
    struct Case {
        const char* extra;
        float step;
    };
    const Case cases[] = {{R"(, "step-length": 0.5)", 0.5f}, {"", 0.1f}, {R"(, "step-length": 0)", 0.01f},
                          {R"(, "step-length": 0.001)", 0.01f}, {R"(, "step-length": -4)", 0.01f}};
    const Vector3 control[] = {{0, 0, 1}, {10, 0, 1}, {10, 10, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        build(R"("m1;m2")", c.extra);
        Spline spline;
        spline.build(control, 3, 0.25f);
        ASSERT_EQ(track->getPointCount(), spline.resampleCount(c.step));
        expectNear({0, 0, 1}, track->getPoint(0));
        expectNear({10, 10, 1}, track->getPoint(track->getPointCount() - 1));
        std::vector<Vector3> expected(spline.resampleCount(c.step));
        ASSERT_TRUE(spline.resample(expected.data(), static_cast<uint32_t>(expected.size()), c.step).ok);
        for (uint32_t i = 0; i < expected.size(); ++i) ASSERT_EQ(expected[i], track->getPoint(i)) << i;
        root->detach();
    }
}

TEST_F(PathAnimationTest, ALongPathIsBoundedByRaisingTheStep) {
    build(R"("m1;m2")", R"(, "step-length": 0.01)");
    // Markers moved far apart take effect at the next build: about 2000 units at 0.01 would be
    // 200,000 points.
    child(root, "m1")->getSpatial()->resetLocalPosition({1000, 0, 0});
    child(root, "m2")->getSpatial()->resetLocalPosition({1000, 1000, 0});
    EXPECT_LT(track->getPointCount(), 5000u);
    LogCapture capture;
    const uint8_t changed = PathComponent::PathProperty;
    track->getMutableProperties().notifyChanged(&changed, 1);
    EXPECT_GT(track->getPointCount(), 60000u);
    EXPECT_LE(track->getPointCount(), kMaxPathPoints);
    expectNear({1000, 1000, 1}, track->getPoint(track->getPointCount() - 1));
    ASSERT_EQ(capture.size(), 1u);
    EXPECT_EQ(capture.records()[0].level, LogWarning);
}

// With the process locale at de_DE, the level's fractional numbers read as written and the report
// of the raised step prints them with a point.
TEST_F(PathAnimationTest, ALevelsNumbersAndReportsIgnoreACommaLocale) {
    CommaLocale comma;
    ASSERT_TRUE(comma.available()) << CommaLocale::kMissing;
    build(R"("m1;m2")", R"(, "step-length": 0.015)");
    const Vector3 control[] = {{0, 0, 1}, {10, 0, 1}, {10, 10, 1}};
    Spline spline;
    spline.build(control, 3, 0.25f);
    EXPECT_EQ(track->getPointCount(), spline.resampleCount(0.015f));
    child(root, "m1")->getSpatial()->resetLocalPosition({1000, 0, 0});
    child(root, "m2")->getSpatial()->resetLocalPosition({1000, 1000, 0});
    LogCapture capture;
    const uint8_t changed = PathComponent::PathProperty;
    track->getMutableProperties().notifyChanged(&changed, 1);
    ASSERT_EQ(capture.size(), 1u);
    EXPECT_EQ(capture.records()[0].message.rfind("Path 'track': step 0.015 raised to 0.0", 0), 0u)
        << capture.records()[0].message;
    EXPECT_EQ(capture.records()[0].message.find(','), std::string::npos) << capture.records()[0].message;
}

TEST_F(PathAnimationTest, MissingMarkersAreLeftOut) {
    build(R"("m1;ghost;m2;#0")");
    const uint32_t count = track->getPointCount();
    std::vector<Vector3> points(track->getPoints(), track->getPoints() + count);
    root->detach();
    build(R"("m1;m2")");
    ASSERT_EQ(track->getPointCount(), count);
    for (uint32_t i = 0; i < count; ++i) expectNear(points[i], track->getPoint(i), 0.0f);
}

TEST_F(PathAnimationTest, AFollowerRepeatsOrRestsAtTheEnd) {
    // Along m1 and back: the total is the resampled length at speed 4.
    for (bool repeat : {false, true}) {
        SCOPED_TRACE(repeat);
        build(R"("m1;m2")", "", repeat ? R"(, "speed": 4, "repeat": true)" : R"(, "speed": 4)");
        animation->setPath(child(root, "track"));
        const PathFollower* follower = animation->getFollower();
        ASSERT_NE(follower, nullptr);
        ASSERT_EQ(follower->getTimes().size(), track->getPointCount());
        const float total = follower->getTotalTime();
        EXPECT_GT(total, 20.0f / 4 - 0.1f);
        animation->play(total - 0.02f);
        steps(2);
        if (repeat) {
            EXPECT_NEAR(follower->time, 0.012f, 1e-4f);
            steps(1);
            expectNear(follower->positionAt(0.012f), riderAt());
        } else {
            EXPECT_EQ(follower->time, total);
            steps(3);
            EXPECT_TRUE(follower->playing);
            expectNear({10, 10, 1}, riderAt());
        }
        root->detach();
    }

    // play beyond the total on a path of three or more points: the last point.
    build(R"("m1;m2")");
    animation->setPath(child(root, "track"));
    animation->play(1000.0f);
    expectNear({10, 10, 1}, riderAt());
}

TEST_F(PathAnimationTest, ARebuiltPathKeepsTheFollowersTimes) {
    build(R"("m1;m2")", R"(, "step-length": 1)", R"(, "speed": 2)");
    animation->setPath(child(root, "track"));
    const PathFollower* follower = animation->getFollower();
    const std::vector<float> times = follower->getTimes();
    const uint32_t before = track->getPointCount();

    // A finer step and a different tangent: more points, the follower's times stay.
    PropertyContainer& properties = track->getMutableProperties();
    properties.mutableValue(PathComponent::StepLengthProperty).floatValue = 0.25f;
    properties.mutableValue(PathComponent::TangentLengthProperty).floatValue = 0.1f;
    const uint8_t changed[] = {PathComponent::StepLengthProperty, PathComponent::TangentLengthProperty};
    properties.notifyChanged(changed, 2);
    EXPECT_GT(track->getPointCount(), before);
    EXPECT_EQ(follower->getTimes(), times);
    // Positions are read only as far as the times reach.
    expectNear(track->getPoint(before - 1), follower->positionAt(1e6f));
    for (float t : {0.0f, 1.3f, times.back()}) EXPECT_TRUE(isFinite(follower->positionAt(t)));
}

TEST_F(PathAnimationTest, CoincidentPointsAndStillSpeedsGiveNoNaN) {
    struct Case {
        const char* path;
        const char* rider;
        Vector3 expected;
    };
    // m3 stands where the path entity stands.
    const Case cases[] = {
        {R"("m3")", R"(, "auto-play": true)", {0, 0, 1}},
        {R"("m3;m3")", R"(, "auto-play": true)", {0, 0, 1}},
        {R"("m1;m2")", R"(, "auto-play": true, "speed": 0)", {0, 0, 1}},
        {R"("m1")", R"(, "auto-play": true, "speed": -1)", {0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + c.rider);
        build(c.path, "", c.rider);
        animation->setPath(child(root, "track"));
        for (int i = 0; i < 4; ++i) {
            steps(1);
            EXPECT_TRUE(isFinite(riderAt()));
            expectNear(c.expected, riderAt());
        }
        root->detach();
    }
}

TEST_F(PathAnimationTest, APathDestroyedWhileFollowedIsLetGo) {
    build(R"("m1;m2")", "", R"(, "auto-play": true)");
    Entity* trackEntity = child(root, "track");
    const uint32_t freeBefore = entities->getFreeCount();
    animation->setPath(trackEntity);
    steps(3);
    const Vector3 reached = riderAt();
    trackEntity->detach();
    EXPECT_EQ(entities->getFreeCount(), freeBefore);  // held by the follower
    steps(2);
    EXPECT_EQ(animation->getFollower(), nullptr);
    expectNear(reached, riderAt());
    EXPECT_EQ(entities->getFreeCount(), freeBefore + 1);
    animation->play(0.0f);
    animation->stop();
    expectNear(reached, riderAt());

    // A path of an entity without one, and null, leave the rider without a path.
    animation->setPath(child(root, "m1"));
    EXPECT_EQ(animation->getFollower(), nullptr);
    animation->setPath(nullptr);
    EXPECT_EQ(animation->getFollower(), nullptr);
}

}  // namespace

}  // namespace vell::test
