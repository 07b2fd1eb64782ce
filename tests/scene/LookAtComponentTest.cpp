#include "CameraTestSupport.h"

#include "core/math/Rotation.h"

namespace vell {
namespace {

using test::expectNear;

TEST(LookRotationTest, FacesTheTargetWithTheUpVector) {
    const float h = 0.70710678f;
    struct Case {
        Vector3 eye, target, up;
        Quaternion expected;
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 10, 0}, {0, 0, 1}, {0, 0, 0, 1}},
        {{0, 0, 0}, {10, 0, 0}, {0, 0, 1}, {0, 0, -h, h}},      // a quarter turn clockwise about z
        {{1, 1, 1}, {1, 1.0005f, 1}, {0, 0, 1}, {0, 0, 0, 1}},  // closer than 0.001: forward is +y
        {{0, 0, 0}, {0, 0, 5}, {0, 0, 1}, {0, 0, 0, 1}},        // up along forward
        {{0, 0, 0}, {0, -3, 0}, {0, 0, 1}, {0, 0, 1, 0}},       // half turn
    };
    for (const Case& c : cases) expectNear(c.expected, lookRotation(c.eye, c.target, c.up));

    // In general the rotation takes +y to the direction of the target and +z to the up vector
    // made perpendicular to it.
    const Vector3 eye{3, -4, 2}, target{-1, 6, 5}, up{0.2f, 0.1f, 1};
    const Quaternion q = lookRotation(eye, target, up);
    const Vector3 forward = normalise(target - eye);
    expectNear(forward, rotateVector(q, kVector3UnitY));
    expectNear(normalise(up - forward * dot(up, forward)), rotateVector(q, kVector3UnitZ));
}

class LookAtComponentTest : public test::CameraFixture {};

TEST_F(LookAtComponentTest, FollowsTheRenderedTargetEveryFrame) {
    Entity* target = placed("target", {10, 0, 0});
    Entity* e = placed("eye", {0, 0, 0});
    LookAtComponent* l = lookAt(e, "^/target");
    ASSERT_TRUE(root->construct());
    EXPECT_EQ(target, l->getTarget());
    ASSERT_NE(nullptr, l->getTickRegistration(TickPreRender));

    frame(0.0f);
    expectNear({0, 0, -0.70710678f, 0.70710678f}, l->getRotation());
    expectNear({10, 0, 0}, l->getTargetPosition());
    expectNear(l->getRotation(), l->computeWorldRotation());

    // The target moves in a fixed step: the frame uses the interpolated render position, while
    // the world rotation uses the simulation's.
    target->getSpatial()->setWorldPosition({10, 10, 0});
    frame(0.0f);
    expectNear({0, 0, -0.70710678f, 0.70710678f}, l->getRotation());
    expectNear(lookRotation({0, 0, 0}, {10, 10, 0}, kVector3UnitZ), l->computeWorldRotation());
    frame(0.5f);
    expectNear(lookRotation({0, 0, 0}, {10, 5, 0}, kVector3UnitZ), l->getRotation());

    // An absolute path finds the same entity.
    Entity* other = placed("other", {0, 0, 0});
    LookAtComponent* absolute = lookAt(other, "/target");
    ASSERT_TRUE(other->construct());
    EXPECT_EQ(target, absolute->getTarget());
}

TEST_F(LookAtComponentTest, BlendsASetUpVectorByTheFrameFactor) {
    placed("target", {0, 10, 0});
    Entity* e = placed("eye", {0, 0, 0});
    LookAtComponent* l = lookAt(e, "^/target");
    l->getMutableProperties().mutableValue(LookAtComponent::InitialUpVectorProperty).vector3 = {0, 0, 1};
    ASSERT_TRUE(root->construct());
    frame(0.0f);

    l->setUpVector({1, 0, 0});
    expectNear({0, 0, 1}, l->getPreviousUpVector());
    // Not normalised before use; the blend stays until the next set or reset.
    for (int repeat = 0; repeat < 2; ++repeat) {
        frame(0.5f);
        expectNear(lookRotation({0, 0, 0}, {0, 10, 0}, {0.5f, 0, 0.5f}), l->getRotation());
    }
    l->resetUpVector({1, 0, 0});
    frame(0.5f);
    expectNear(lookRotation({0, 0, 0}, {0, 10, 0}, {1, 0, 0}), l->getRotation());
}

TEST_F(LookAtComponentTest, WithoutATargetTheRotationIsTheProperty) {
    test::LogCapture logs;
    const Quaternion turned = quaternionFromAxisAngle(kVector3UnitX, 0.4f);
    for (const char* path : {static_cast<const char*>(nullptr), "^/nobody", "/no/such/entity"}) {
        Entity* e = placed("eye", {1, 2, 3});
        LookAtComponent* l = lookAt(e, path);
        PropertyContainer& properties = l->getMutableProperties();
        properties.mutableValue(LookAtComponent::LookAtRotationProperty).quaternion = turned;
        ASSERT_TRUE(e->construct());
        EXPECT_EQ(nullptr, l->getTarget());
        EXPECT_EQ(nullptr, l->getTickRegistration(TickPreRender));
        expectNear(turned, l->getRotation());
        expectNear({0, 0, 0}, l->getTargetPosition());
        expectNear(kQuaternionIdentity, l->computeWorldRotation());

        // A script or an animation writes the property: the rotation follows at once.
        const Quaternion next = quaternionFromAxisAngle(kVector3UnitY, -0.9f);
        properties.mutableValue(LookAtComponent::LookAtRotationProperty).quaternion = next;
        const uint8_t changed[] = {LookAtComponent::InitialUpVectorProperty, LookAtComponent::LookAtRotationProperty};
        properties.notifyChanged(changed, 2);
        expectNear(next, l->getRotation());
        e->detach();
    }
    // A path that names nothing is told, with the entity and the path; no path at all is not.
    ASSERT_EQ(2u, logs.size());
    for (const char* path : {"^/nobody", "/no/such/entity"}) {
        EXPECT_TRUE(logs.contains("LookAtComponent", std::string("entity 'eye', component 'look-at', property "
                                                                 "'target-entity': '") +
                                                         path + "' names no entity: nothing is looked at"))
            << path;
    }
}

// The component keeps its target by pointer. A target destroyed first must not be read through:
// it stays alive (detached) until the component lets go of it.
TEST_F(LookAtComponentTest, ATargetDestroyedFirstIsNotReadThroughFreedMemory) {
    const uint32_t freeAtStart = entities->getFreeCount();
    Entity* target = placed("target", {10, 0, 0});
    Entity* e = placed("eye", {0, 0, 0});
    LookAtComponent* l = lookAt(e, "^/target");
    ASSERT_TRUE(root->construct());
    frame(0.0f);

    target->detach();  // its parent's link was the only other reference
    EXPECT_EQ(1, target->getReferenceCount());
    frame(0.5f);
    expectNear({0, 0, -0.70710678f, 0.70710678f}, l->getRotation());
    EXPECT_EQ(freeAtStart - 2, entities->getFreeCount());

    e->detach();  // unregistering lets the target go back to the pool too
    EXPECT_EQ(freeAtStart, entities->getFreeCount());
}

TEST_F(LookAtComponentTest, AnAncestorTargetIsNotHeld) {
    // Holding an ancestor would keep the whole tree alive.
    const uint32_t freeAtStart = entities->getFreeCount();
    Entity* parent = placed("parent", {0, 10, 0});
    Entity* e = placed("eye", {0, 0, 0}, kQuaternionIdentity, parent);
    LookAtComponent* l = lookAt(e, "^");
    ASSERT_TRUE(root->construct());
    EXPECT_EQ(parent, l->getTarget());
    EXPECT_EQ(1, parent->getReferenceCount());
    parent->detach();
    EXPECT_EQ(freeAtStart, entities->getFreeCount());
}

TEST_F(LookAtComponentTest, ATargetWithoutASpatialIsSkipped) {
    Entity* target = child(root, "marker");
    Entity* e = placed("eye", {0, 0, 0});
    LookAtComponent* l = lookAt(e, "^/marker");
    ASSERT_TRUE(root->construct());
    EXPECT_EQ(target, l->getTarget());
    frame(0.5f);
    expectNear(kQuaternionIdentity, l->getRotation());
    expectNear({0, 0, 0}, l->getTargetPosition());
    expectNear(kQuaternionIdentity, l->computeWorldRotation());
}

}  // namespace
}  // namespace vell
