// The hinge, point and slider constraints on a real Bullet world: their motion under the library
// (tolerances, no recorded trajectories) and their constraint's life beside the bodies it joins.

#include "PhysicsTestSupport.h"

#include <btBulletDynamicsCommon.h>

#include <cmath>

namespace vell::test {
namespace {

// Each test builds entities with bodies and joints, sets properties before construct(), advances
// the world with step() and then reads either the body's motion or the Bullet constraint behind
// the component. Expected values are tolerances around what the joint must allow or forbid, so a
// test often pairs a bound on the motion with a check that the body really moved. Several tests
// count the world's constraints and the tickers, to follow a joint as its bodies come and go.
// Properties changed on a constructed joint go through change() where its listeners have to hear
// of it.
class ConstraintTest : public ConstraintFixture {
protected:
    // Writes a float property the way scripts do: the value, then the listeners.
    static void change(Component* c, uint32_t index, float value) {
        // The value has to be stored before the notification, which carries the index and no
        // value: a listener that reads the property would otherwise see the old one.
        c->getMutableProperties().mutableValue(index).floatValue = value;
        // The list of changed properties is made of bytes, so an index above 255 would be cut down
        // and name another property.
        const auto i = static_cast<uint8_t>(index);
        c->getMutableProperties().notifyChanged(&i, 1);
    }
    // Read from Bullet's own body, not from the entity's transform, so a check sees what the
    // solver did.
    static Vector3 origin(const BulletPhysicsComponent* b) { return toVector3(b->getRigidBody()->getWorldTransform().getOrigin()); }
    static Vector3 toVector3(const btVector3& v) { return Vector3{v.x(), v.y(), v.z()}; }
};

TEST_F(ConstraintTest, ADefaultSingleBodyHingeTurnsFreelyAboutZThroughTheOrigin) {
    Entity* wheel = entity("wheel", Vector3{0.0f, 0.0f, 5.0f});
    BulletPhysicsComponent* b = movingBody(wheel);
    hinge(wheel);
    ASSERT_TRUE(wheel->construct());
    // Without this check a body that never got its joint would be judged as if it had one.
    ASSERT_EQ(constraintCount(), 1);
    // One push, with parts about x and y that would tumble a free body. The hinge has to cancel
    // those two and keep the z part, which nothing brakes in the 120 steps that follow.
    b->applyTorqueImpulse(Vector3{0.3f, -0.4f, 1.0f});
    for (int i = 0; i < 120; ++i) {
        step();
        EXPECT_LT(distance(origin(b), Vector3{0.0f, 0.0f, 5.0f}), 1e-3f) << "step " << i;
        const Vector3 spin = b->getAngularVelocity();
        EXPECT_LT(std::fabs(spin.x) + std::fabs(spin.y), 1e-3f) << "step " << i;
        EXPECT_GT(spin.z, 0.5f) << "step " << i;
    }
}

// The limits lie evenly around 0, so the test compares the size of the angle and need not care
// which way the hinge counts it. Staying under 47 degrees (0.820 rad) allows 2 degrees of give at
// the stop; passing 40 degrees (0.698 rad) proves that the torque drove the door to its limit.
TEST_F(ConstraintTest, HingeLimitsInDegreesHoldUnderASteadyTorque) {
    Entity* door = entity("door", Vector3{0.0f, 0.0f, 5.0f});
    BulletPhysicsComponent* b = movingBody(door);
    BulletHingeConstraintComponent* h = hinge(door);
    setFloat(h, HingeConstraintComponent::LowerLimitProperty, -45.0f);
    setFloat(h, HingeConstraintComponent::UpperLimitProperty, 45.0f);
    ASSERT_TRUE(door->construct());
    auto* constraint = static_cast<btHingeConstraint*>(h->getConstraint());
    float largest = 0.0f;
    for (int i = 0; i < 240; ++i) {
        // Bullet clears applied torques once it has simulated, so a steady torque has to be given
        // again before each step.
        b->applyTorque(Vector3{0.0f, 0.0f, 20.0f});
        step();
        largest = std::max(largest, std::fabs(constraint->getHingeAngle()));
    }
    EXPECT_LT(largest, 47.0f * 3.1415927f / 180.0f);
    EXPECT_GT(largest, 40.0f * 3.1415927f / 180.0f);
}

// The motor's speed and impulse are set from the start but the motor is not enabled, so the first
// step must leave the rotor still. The damping matters at the end: without a motor, 0.5 over 60
// steps of 0.016 s would bring a spin of 2 down to about 1, far outside the tolerance of 0.05.
TEST_F(ConstraintTest, TheMotorStartsAtTheNextStepAndKeepsRunningWhenSwitchedOff) {
    Entity* rotor = entity("rotor", Vector3{0.0f, 0.0f, 5.0f});
    BulletPhysicsComponent* b = movingBody(rotor);
    setFloat(b, PhysicsComponent::AngularDampingProperty, 0.5f);
    BulletHingeConstraintComponent* h = hinge(rotor);
    setFloat(h, HingeConstraintComponent::MotorTargetVelocityProperty, 2.0f);
    setFloat(h, HingeConstraintComponent::MotorMaxImpulseProperty, 10.0f);
    ASSERT_TRUE(rotor->construct());
    // The hinge is ticked by the physics system, which is how a motor switched on later can reach
    // the constraint at the next step.
    EXPECT_EQ(physics->getTickerCount(), 1u);
    step();
    EXPECT_NEAR(b->getAngularVelocity().z, 0.0f, 1e-4f);

    // The hinge's own rate: the library drives B against A, so the one body spins the other way.
    auto* constraint = static_cast<btHingeConstraint*>(h->getConstraint());
    // Calling this advances the world by one step. At 2 rad/s the angle grows by 0.032 rad in a
    // step, and 0.032 / 0.016 gives 2 again. The angle would jump where it passes pi; the 62
    // driven steps of this test reach about 1.98 rad, so no difference is taken across the jump.
    auto rate = [&] {
        const float before = constraint->getHingeAngle();
        step();
        return (constraint->getHingeAngle() - before) / 0.016f;
    };
    setBool(h, HingeConstraintComponent::MotorEnabledProperty, true);
    EXPECT_NEAR(rate(), 2.0f, 0.05f);
    EXPECT_NEAR(b->getAngularVelocity().z, -2.0f, 0.05f);
    setBool(h, HingeConstraintComponent::MotorEnabledProperty, false);
    for (int i = 0; i < 60; ++i) step();
    // Clearing the property does not reach the constraint: Bullet's own motor flag stays set.
    EXPECT_TRUE(constraint->getEnableAngularMotor());
    EXPECT_NEAR(rate(), 2.0f, 0.05f);
}

// A body B path that finds nothing is no failure here: construct() succeeds and one constraint is
// made. The anchor is the body's place plus its pivot, (0,0,5) + (1,0,0) = (1,0,5), and the body's
// centre must stay 1 from it.
TEST_F(ConstraintTest, APointWithAMissingBodyBTiesBodyAToTheWorldAtItsPivot) {
    Entity* bob = entity("bob", Vector3{0.0f, 0.0f, 5.0f});
    BulletPhysicsComponent* b = movingBody(bob);
    BulletPointConstraintComponent* p = point(bob);
    setVector(p, PointConstraintComponent::PivotInAProperty, Vector3{1.0f, 0.0f, 0.0f});
    setPath(p, PointConstraintComponent::BodyBProperty, "missing");
    ASSERT_TRUE(bob->construct());
    ASSERT_EQ(constraintCount(), 1);
    const Vector3 anchor{1.0f, 0.0f, 5.0f};
    // Starts at the body's own height, so it drops only if the body does. The distance check alone
    // would also pass for a body that never moved.
    float lowest = 5.0f;
    for (int i = 0; i < 120; ++i) {
        step();
        EXPECT_NEAR(distance(origin(b), anchor), 1.0f, 1e-2f) << "step " << i;
        lowest = std::min(lowest, origin(b).z);
    }
    EXPECT_LT(lowest, 4.5f);  // it swings
}

// No limit is set, and the default limits leave no travel: gravity pulls for 120 steps and the
// block may not shift by more than 0.01.
TEST_F(ConstraintTest, ADefaultSliderLocksItsBody) {
    Entity* block = entity("block", Vector3{0.0f, 0.0f, 5.0f});
    BulletPhysicsComponent* b = movingBody(block);
    slider(block);
    ASSERT_TRUE(block->construct());
    for (int i = 0; i < 120; ++i) step();
    EXPECT_LT(distance(origin(b), Vector3{0.0f, 0.0f, 5.0f}), 1e-2f);
}

// The frame's x axis points down: gravity pushes along the slider.
TEST_F(ConstraintTest, LinearLimitsActAtOnceAngularLimitsAfterRegistration) {
    Entity* block = entity("block", Vector3{0.0f, 0.0f, 5.0f});
    BulletPhysicsComponent* b = movingBody(block);
    BulletSliderConstraintComponent* s = slider(block);
    // The quaternion (0, h, 0, h) with h = 0.7071 is a quarter turn about y, which carries x
    // (1,0,0) to (0,0,-1).
    const float h = std::sqrt(0.5f);
    setRotation(s, SliderConstraintComponent::RotationInAProperty, Quaternion{0.0f, h, 0.0f, h});
    ASSERT_TRUE(block->construct());
    for (int i = 0; i < 30; ++i) step();
    EXPECT_NEAR(origin(b).z, 5.0f, 1e-2f);

    // The joint is already live, so the listeners must be told. The limits of -2 and 2 let the
    // block fall 2 units from 5 and stop at 3, whichever sign the slider gives to that direction.
    change(s, SliderConstraintComponent::LowerLinearLimitProperty, -2.0f);
    change(s, SliderConstraintComponent::UpperLinearLimitProperty, 2.0f);
    auto* constraint = static_cast<btSliderConstraint*>(s->getConstraint());
    // Read before any step, which shows that the listener itself passes the limit on.
    EXPECT_FLOAT_EQ(constraint->getUpperLinLimit(), 2.0f);
    for (int i = 0; i < 180; ++i) step();
    EXPECT_NEAR(origin(b).z, 3.0f, 0.05f);

    // Unlike the linear limits, this one is read when the constraint is built: the live constraint
    // keeps 0 until the entity is deconstructed and constructed again.
    change(s, SliderConstraintComponent::UpperAngularLimitProperty, 1.0f);
    EXPECT_FLOAT_EQ(static_cast<btSliderConstraint*>(s->getConstraint())->getUpperAngLimit(), 0.0f);
    block->deconstruct();
    ASSERT_TRUE(block->construct());
    // Fetched anew, because the earlier pointer belongs to the constraint from before the
    // deconstruction. The 1 comes back as 1, so no conversion from degrees takes place, unlike for
    // the hinge's limits.
    EXPECT_FLOAT_EQ(static_cast<btSliderConstraint*>(s->getConstraint())->getUpperAngLimit(), 1.0f);
}

TEST_F(ConstraintTest, ATwoBodySliderUsesTheFrameInB) {
    Entity* a = entity("a", Vector3{0.0f, 0.0f, 5.0f});
    movingBody(a);
    Entity* bEntity = entity("b", Vector3{3.0f, 0.0f, 5.0f});
    movingBody(bEntity);
    BulletSliderConstraintComponent* s = slider(a);
    setPath(s, SliderConstraintComponent::BodyBProperty, "/b");
    const Quaternion turn{0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f)};
    // Body b stands at (3,0,5), so -3 along x puts this frame's origin on a's centre and the two
    // frames start at the same place.
    setVector(s, SliderConstraintComponent::PositionInBProperty, Vector3{-3.0f, 0.0f, 0.0f});
    setRotation(s, SliderConstraintComponent::RotationInBProperty, turn);
    ASSERT_TRUE(a->construct());
    ASSERT_TRUE(bEntity->construct());
    // Asked for after both entities are constructed, since the joint needs both bodies.
    auto* constraint = static_cast<btSliderConstraint*>(s->getConstraint());
    ASSERT_NE(constraint, nullptr);
    EXPECT_EQ(&constraint->getRigidBodyB(), static_cast<BulletPhysicsComponent*>(
                                                   bEntity->getComponentInheritedFrom(PhysicsComponent::typeId()))
                                                   ->getRigidBody());
    const btTransform& frameB = constraint->getFrameOffsetB();
    EXPECT_NEAR(frameB.getOrigin().x(), -3.0f, 1e-6f);
    EXPECT_NEAR(frameB.getRotation().z(), turn.z, 1e-6f);
    // Frame A keeps the identity rotation (w = 1), so the turn given for B did not leak into A.
    EXPECT_NEAR(constraint->getFrameOffsetA().getRotation().w(), 1.0f, 1e-6f);
}

// A hinge on a parent whose body B is its child's: the child's body goes only after the constraint
// (Bullet's constraint keeps references to both bodies), and comes back with it.
TEST_F(ConstraintTest, TheChildsBodyTakesTheConstraintWithItAndBringsItBack) {
    Entity* parent = entity("parent", Vector3{0.0f, 0.0f, 5.0f});
    movingBody(parent);
    BulletHingeConstraintComponent* h = hinge(parent);
    // The path is set before the arm exists; it needs to lead somewhere by the time the parent is
    // constructed.
    setPath(h, HingeConstraintComponent::BodyBProperty, "arm");
    Entity* arm = entity("arm", Vector3{2.0f, 0.0f, 0.0f}, parent);
    movingBody(arm);
    ASSERT_TRUE(parent->construct());
    ASSERT_EQ(constraintCount(), 1);
    EXPECT_EQ(physics->getTickerCount(), 1u);

    // Only the child goes while the parent stays constructed. The hinge has to give up its
    // constraint and its ticker together.
    arm->deconstruct();
    EXPECT_EQ(constraintCount(), 0);
    EXPECT_EQ(physics->getTickerCount(), 0u);
    // Stepping here would make Bullet use the removed body if the constraint were still in the
    // world.
    for (int i = 0; i < 5; ++i) step();
    ASSERT_TRUE(arm->construct());
    EXPECT_EQ(constraintCount(), 1);
    EXPECT_EQ(physics->getTickerCount(), 1u);
    step();

    // Detaching gives up the parent's hold on the arm, so this reference keeps it alive until it
    // is attached again.
    arm->retain();
    arm->detach();
    EXPECT_EQ(constraintCount(), 0);
    EXPECT_EQ(physics->getTickerCount(), 0u);
    step();
    arm->attachTo(parent);
    ASSERT_TRUE(arm->construct());
    EXPECT_EQ(constraintCount(), 1);
    step();

    // Deleted: the detached child's last reference goes.
    arm->detach();
    // Balances the retain() above. The arm must not be used after this line.
    arm->release();
    EXPECT_EQ(constraintCount(), 0);
    EXPECT_EQ(physics->getTickerCount(), 0u);
    for (int i = 0; i < 5; ++i) step();
    parent->deconstruct();
    EXPECT_EQ(constraintCount(), 0);
}

// In both setups the joint comes up before its body A, and the constraint has to follow once that
// body exists. The child has no body of its own, so its point can only be made with the parent's.
TEST_F(ConstraintTest, AConstraintWaitsForABodyThatRegistersAfterIt) {
    // Listed before "physics" on its own entity.
    Entity* first = entity("first", Vector3{0.0f, 0.0f, 5.0f});
    hinge(first);
    movingBody(first);
    // On a child naming its parent.
    Entity* parent = entity("parent", Vector3{5.0f, 0.0f, 5.0f});
    movingBody(parent);
    Entity* child = entity("child", Vector3{0.0f, 0.0f, 1.0f}, parent);
    BulletPointConstraintComponent* p = point(child);
    setPath(p, PointConstraintComponent::BodyAProperty, "^");
    ASSERT_TRUE(first->construct());
    ASSERT_TRUE(parent->construct());
    EXPECT_EQ(constraintCount(), 2);
    EXPECT_NE(p->getConstraint(), nullptr);
    step();
}

TEST_F(ConstraintTest, FailuresLeaveTheComponentRegisteredWithoutConstraint) {
    Entity* lonely = entity("lonely", Vector3{});
    BulletHingeConstraintComponent* h = hinge(lonely);
    setPath(h, HingeConstraintComponent::BodyAProperty, "nowhere");
    // Set up before construct(), so that the records of the failure are caught.
    LogCapture logs;
    (void)lonely->construct();
    EXPECT_TRUE(h->isRegistered());
    EXPECT_TRUE(h->hasError());
    // A null constraint is the state that users of a failed joint must expect, even though it
    // counts as registered.
    EXPECT_EQ(h->getConstraint(), nullptr);
    bool reported = false;
    for (const LogRecord& r : logs.records()) reported |= r.message.find("Body A required for hinge constraint") != std::string::npos;
    EXPECT_TRUE(reported);

    // An entity without a body: named, and the world goes on.
    Entity* noBody = entity("noBody", Vector3{});
    BulletPointConstraintComponent* p = point(noBody);
    // With no path set, the joint looks for body A on its own entity, which has none, and
    // construct() returns false.
    EXPECT_FALSE(noBody->construct());
    EXPECT_TRUE(p->hasError());
    EXPECT_EQ(p->getConstraint(), nullptr);
}

// The limits of a hinge on one body bound the angle of the world against the body: the body's own
// turn about its axis, right-handed, is that angle taken negatively. Limits 0 and 45 degrees let it
// turn from 0 to -45 degrees, whatever the length of the axis, which gives only its direction.
TEST_F(ConstraintTest, AOneBodyHingesLimitsBoundItsTurnTakenNegatively) {
    // Four runs: the two axis lengths must give the same result, and the two torques press against
    // opposite ends of the range.
    for (const float axisLength : {1.0f, 3.0f}) {
        for (const float torque : {20.0f, -20.0f}) {
            SCOPED_TRACE(testing::Message() << "axis length " << axisLength << ", torque " << torque);
            Entity* door = entity("door", Vector3{0.0f, 0.0f, 5.0f});
            BulletPhysicsComponent* b = movingBody(door);
            BulletHingeConstraintComponent* h = hinge(door);
            setVector(h, HingeConstraintComponent::AxisInAProperty, Vector3{0.0f, 0.0f, axisLength});
            setFloat(h, HingeConstraintComponent::LowerLimitProperty, 0.0f);
            setFloat(h, HingeConstraintComponent::UpperLimitProperty, 45.0f);
            ASSERT_TRUE(door->construct());
            for (int i = 0; i < 240; ++i) {
                b->applyTorque(Vector3{0.0f, 0.0f, torque});
                step();
            }
            const Quaternion q = door->getSpatial()->getWorldRotation();
            // For a pure turn about z, q.z and q.w are the sine and cosine of half the angle. At
            // -45 degrees they are -0.383 and 0.924, atan2 gives -22.5 degrees, and doubling it
            // gives -45.
            const float turn = 2.0f * std::atan2(q.z, q.w) * 180.0f / 3.1415927f;
            // A positive torque pushes against the end at 0, so the door does not turn; a negative
            // one carries it to the other end at -45.
            EXPECT_NEAR(turn, torque > 0.0f ? 0.0f : -45.0f, 1.0f);
            EXPECT_NEAR(static_cast<btHingeConstraint*>(h->getConstraint())->getHingeAngle() * 180.0f / 3.1415927f,
                        -turn, 1e-2f);
            // The next run builds another "door" at the same place, so this one has to leave the
            // world first.
            door->deconstruct();
            door->detach();
        }
    }
}

}  // namespace
}  // namespace vell::test
