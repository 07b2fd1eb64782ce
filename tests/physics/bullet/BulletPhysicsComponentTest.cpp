/*
 * Checks rigid bodies in motion: falling, impulses, sleeping, and which side moves the other. A
 * moving body takes its place from the entity when it registers, and from then on each step writes
 * the simulated position back to the entity. A body that does not move works the other way round:
 * the entity's moves are queued and placed by the next step. The tests set properties, call
 * construct(), advance the world in 16 ms steps and compare positions with values worked out by
 * hand.
 */
#include "PhysicsTestSupport.h"

#include "core/math/Rotation.h"

#include <btBulletDynamicsCommon.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vell::test {
namespace {

// Seconds per step; it must match what the fixture's step() advances, since the expected positions
// and velocities are computed from it.
constexpr float kStep = 0.016f;
constexpr float kGravity = 9.81f;

class BulletPhysicsComponentTest : public PhysicsFixture {
protected:
    // Just sets properties, so it has to be called before construct() builds the body. Mass, size
    // and the rest can still be changed in between.
    BulletPhysicsComponent* moving(Entity* e, float mass = 1.0f) {
        BulletPhysicsComponent* p = body(e);
        setBool(p, CollisionComponent::IsMovingProperty, true);
        setFloat(p, PhysicsComponent::MassProperty, mass);
        return p;
    }
};

TEST_F(BulletPhysicsComponentTest, AFallingBodyFollowsTheLibraryIntegratorAndMovesItsEntity) {
    // The body's entity sits below a moved and turned parent.
    Entity* parent = entity("parent", {3, -2, 1});
    parent->getSpatial()->resetLocalRotation(Quaternion{0, 0, std::sin(0.5f), std::cos(0.5f)});
    // The entity starts at world z = 1 + 2 * 5 = 11. Writing a position back has to undo the
    // parent's place, turn and scale, or the entity would drift from its body.
    parent->getSpatial()->resetLocalScale({2, 2, 2});
    Entity* e = entity("body", {1, 0, 5}, parent);
    BulletPhysicsComponent* p = moving(e, 2.0f);
    // The expected fall is computed without damping, so both kinds are switched off to match it.
    setFloat(p, PhysicsComponent::LinearDampingProperty, 0.0f);
    setFloat(p, PhysicsComponent::AngularDampingProperty, 0.0f);
    ASSERT_TRUE(parent->construct());
    const Vector3 start = e->getSpatial()->getWorldPosition();
    for (int n = 1; n <= 60; ++n) {
        step();
        // Semi-implicit Euler: v_n = -g·dt·n, z_n = z_0 + Σ v_k·dt.
        const float expected = start.z - kGravity * kStep * kStep * static_cast<float>(n * (n + 1)) / 2.0f;
        const Vector3 world = e->getSpatial()->getWorldPosition();
        // With these numbers step 1 drops the body by 0.0025 and all 60 steps by about 4.6, from
        // 11 to about 6.4. The mass of 2 plays no part in it.
        ASSERT_NEAR(expected, world.z, 1e-3f) << "step " << n;
        // Gravity acts along world z, so x and y must hold still even though the parent is turned.
        EXPECT_NEAR(start.x, world.x, 1e-4f);
        EXPECT_NEAR(start.y, world.y, 1e-4f);
        const Vector3 centre = p->getCenterOfMassPosition();
        EXPECT_NEAR(centre.x, world.x, 1e-4f);
        EXPECT_NEAR(centre.y, world.y, 1e-4f);
        EXPECT_NEAR(centre.z, world.z, 1e-4f);
    }
}

TEST_F(BulletPhysicsComponentTest, ImpulsesFactorsAndStaticBodies) {
    struct Case {
        const char* name;
        bool moving;
        Vector3 initialImpulse;
        Vector3 linearFactor;
        Vector3 expectedVelocity;  // after one step, before damping matters
        bool falls;
    } cases[] = {
        {"impulse", true, {0, 10, 0}, {1, 1, 1}, {0, 5, -kGravity * kStep}, true},
        {"no-z", true, {0, 10, 0}, {1, 1, 0}, {0, 5, 0}, false},
        {"static", false, {0, 10, 0}, {1, 1, 1}, {0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        Entity* e = entity(c.name, {0, 0, 10});
        BulletPhysicsComponent* p = body(e);
        setBool(p, CollisionComponent::IsMovingProperty, c.moving);
        // An impulse changes velocity by impulse / mass, so 10 along y gives 10 / 2 = 5.
        setFloat(p, PhysicsComponent::MassProperty, 2.0f);
        setFloat(p, PhysicsComponent::LinearDampingProperty, 0.0f);
        setVector(p, PhysicsComponent::InitialImpulseProperty, c.initialImpulse);
        setVector(p, PhysicsComponent::LinearFactorProperty, c.linearFactor);
        ASSERT_TRUE(e->construct());
        step();
        const Vector3 v = p->getLinearVelocity();
        EXPECT_NEAR(c.expectedVelocity.x, v.x, 1e-4f) << c.name;
        EXPECT_NEAR(c.expectedVelocity.y, v.y, 1e-4f) << c.name;
        // One step of gravity adds -9.81 * 0.016 = -0.157. A linear factor of 0 along z cancels
        // it, and a static body takes neither gravity nor impulse.
        EXPECT_NEAR(c.expectedVelocity.z, v.z, 1e-4f) << c.name;
        // 20 / 2 = 10 upwards outweighs the gravity so far, so the free body in fact rises.
        p->applyImpulse({0, 0, 20}, {0, 0, 0});
        step();
        // Asks whether z changed at all, not which way. The comparison is exact because the held
        // and the static body must not move by even a rounding step.
        EXPECT_EQ(c.falls, e->getSpatial()->getWorldPosition().z != 10.0f) << c.name;
        e->detach();
    }
}

TEST_F(BulletPhysicsComponentTest, ARestingBodySleepsUnlessDeactivationIsDisabled) {
    Entity* ground = entity("ground", {0, 0, -1});
    BulletPhysicsComponent* floor = body(ground);
    // The floor's half height of 1 around z = -1 puts its top at z = 0, so a box of half height 1
    // rests with its centre at 1.
    setVector(floor, CollisionComponent::SizeProperty, {20, 20, 1});
    ASSERT_TRUE(ground->construct());
    for (bool neverSleeps : {false, true}) {
        Entity* e = entity(neverSleeps ? "awake" : "sleeper", {0, 0, 1});
        BulletPhysicsComponent* p = moving(e);
        setFilter(p, CollisionComponent::FilterMaskProperty, {"b1"});
        setBool(p, PhysicsComponent::DisableDeactivationProperty, neverSleeps);
        ASSERT_TRUE(e->construct());
        // The library's deactivation time is 2 s of rest.
        for (int i = 0; i < 250; ++i) step();
        EXPECT_EQ(neverSleeps, p->getRigidBody()->isActive());
        EXPECT_NEAR(1.0f, e->getSpatial()->getWorldPosition().z, 0.05f);
        // On a mass of 1 this force would add 500 * 0.016 = 8 to the velocity in one step, so no
        // movement means that the body is asleep. Applying a force does not wake it.
        p->applyForce({0, 500, 0}, {0, 0, 0});
        step();
        EXPECT_EQ(neverSleeps, p->getLinearVelocity().y > 0.0f);
        if (!neverSleeps) {
            p->activate();
            // Bullet clears the applied forces at the end of a step, so the earlier one is gone
            // and has to be applied again once the body is awake.
            p->applyForce({0, 500, 0}, {0, 0, 0});
            step();
            EXPECT_GT(p->getLinearVelocity().y, 0.0f);
        }
        e->detach();
    }
}

TEST_F(BulletPhysicsComponentTest, AStaticBodyFollowsItsEntityWithItsOffset) {
    Entity* e = entity("wall", {0, 0, 0});
    BulletPhysicsComponent* p = body(e);
    setVector(p, CollisionComponent::OffsetProperty, {1, 0, 0});
    ASSERT_TRUE(e->construct());
    // Created at the entity's position; placed with the offset once the entity moves.
    EXPECT_NEAR(0.0f, p->getCenterOfMassPosition().x, 1e-6f);
    e->getSpatial()->setWorldRotation(Quaternion{0, 0, std::sin(0.7853982f), std::cos(0.7853982f)});
    e->getSpatial()->setWorldPosition({5, 0, 0});
    // Both moves fall into one pending update, and the last position wins.
    e->getSpatial()->setWorldPosition({6, 0, 0});
    EXPECT_TRUE(p->isTransformPending());
    step();
    EXPECT_FALSE(p->isTransformPending());
    // The offset (1, 0, 0) turned a quarter about z is (0, 1, 0), so the body sits at (6, 0, 0) +
    // (0, 1, 0) = (6, 1, 0).
    EXPECT_NEAR(6.0f, p->getCenterOfMassPosition().x, 1e-5f);
    EXPECT_NEAR(1.0f, p->getCenterOfMassPosition().y, 1e-5f);
    // A static body must not write its place back; if it did, its offset would creep into the
    // entity's position.
    for (int i = 0; i < 10; ++i) step();
    EXPECT_NEAR(6.0f, e->getSpatial()->getWorldPosition().x, 1e-6f);
}

// A moving body is placed by its entity when it registers, then only physics moves it: moving the
// entity does not (the next step puts the entity back), making it again does.
TEST_F(BulletPhysicsComponentTest, AMovingBodyIsPlacedByItsEntityOnlyWhenItRegisters) {
    Entity* e = entity("ball", {0, 0, 10});
    BulletPhysicsComponent* p = moving(e);
    // Kept awake so that the steps go on writing the entity's position.
    setBool(p, PhysicsComponent::DisableDeactivationProperty, true);
    setVector(p, PhysicsComponent::LinearFactorProperty, {1, 1, 0});  // no fall
    ASSERT_TRUE(e->construct());
    step();
    e->getSpatial()->setWorldPosition({5, 0, 10});
    step();
    EXPECT_NEAR(0.0f, p->getCenterOfMassPosition().x, 1e-5f);
    EXPECT_NEAR(0.0f, e->getSpatial()->getWorldPosition().x, 1e-5f);
    p->setLinearVelocity({1, 0, 0});
    for (int i = 0; i < 10; ++i) step();
    // A speed of 1 over 10 steps of 0.016 s gives 0.16. The tolerance leaves room for damping,
    // which this test does not set.
    EXPECT_NEAR(0.16f, e->getSpatial()->getWorldPosition().x, 0.01f);

    e->deconstruct();
    e->getSpatial()->setWorldPosition({5, 0, 10});
    ASSERT_TRUE(e->construct());
    step();
    // The speed of 1 set earlier must not survive the rebuild: one step of it would put the body
    // at 5.016, outside the tolerance.
    EXPECT_NEAR(5.0f, p->getCenterOfMassPosition().x, 1e-5f);
    EXPECT_NEAR(5.0f, e->getSpatial()->getWorldPosition().x, 1e-5f);
}

// Every awake dynamic body writes its entity back each step; that must not queue transform
// updates (they would do nothing), or a few thousand falling bodies would fill the queue.
TEST_F(BulletPhysicsComponentTest, ManyFallingBodiesQueueNoTransformUpdates) {
    std::vector<BulletPhysicsComponent*> bodies;
    for (int i = 0; i < 2100; ++i) {
        // A grid of 50 by 42 with a spacing of 3, which keeps the boxes from touching.
        Entity* e = entity("b", {static_cast<float>(i % 50) * 3.0f, static_cast<float>(i / 50) * 3.0f, 10});
        bodies.push_back(moving(e));
        ASSERT_TRUE(e->construct());
    }
    physics->step(16);
    physics->step(16);
    // Read before runPendingUpdates(), which would clear the flags and hide a queued update.
    for (BulletPhysicsComponent* p : bodies) ASSERT_FALSE(p->isTransformPending());
    physics->runPendingUpdates();
    // Shows that the entities really were written back; without a fall the check above would prove
    // nothing.
    EXPECT_LT(bodies.back()->getEntity()->getSpatial()->getWorldPosition().z, 10.0f);
}

// "collisions-enabled" and "is-moving" written while registered, as a script's setProperty writes
// them (the value, then the change notice), decide whether a falling box meets a still floor from
// the next step on.
TEST_F(BulletPhysicsComponentTest, CollisionSwitchesWrittenAtRunTimeDecideWhetherBodiesMeet) {
    struct Write {
        bool toFloor;
        uint8_t property;
        bool value;
    };
    constexpr uint8_t kEnabled = CollisionComponent::CollisionsEnabledProperty;
    constexpr uint8_t kMoving = CollisionComponent::IsMovingProperty;
    // The writes are applied in order after both bodies are registered. With none, the starting
    // properties decide.
    struct Case {
        const char* name;
        bool boxCollidesAtStart;
        std::vector<Write> writes;
        bool lands;
    } cases[] = {
        {"nothing written", true, {}, true},
        {"box collisions switched off", true, {{false, kEnabled, false}}, false},
        {"box collisions switched on", false, {{false, kEnabled, true}}, true},
        {"floor collisions switched off", true, {{true, kEnabled, false}}, false},
        {"box no longer moving, so neither side moves", true, {{false, kMoving, false}}, false},
        {"box no longer moving, floor now moving", true, {{false, kMoving, false}, {true, kMoving, true}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Entity* floorEntity = entity("floor", {0, 0, 0});
        BulletCollisionComponent* floor = collision(floorEntity);
        setVector(floor, CollisionComponent::SizeProperty, {5, 5, 0.5f});
        Entity* boxEntity = entity("box", {0, 0, 2});
        BulletPhysicsComponent* box = moving(boxEntity);
        setVector(box, CollisionComponent::SizeProperty, {0.5f, 0.5f, 0.5f});
        setBool(box, PhysicsComponent::DisableDeactivationProperty, true);
        setBool(box, CollisionComponent::CollisionsEnabledProperty, c.boxCollidesAtStart);
        for (Component* part : {static_cast<Component*>(floor), static_cast<Component*>(box)}) {
            // Response, group and mask are set alike on both sides, so a missed contact can come
            // just from the switches under test.
            setBool(part, CollisionComponent::CollisionResponseProperty, true);
            setFilter(part, CollisionComponent::FilterGroupProperty, {"b1"});
            setFilter(part, CollisionComponent::FilterMaskProperty, {"b1"});
            ASSERT_TRUE(part->getEntity()->construct());
        }
        for (const Write& w : c.writes) {
            // The cast gives both branches of the conditional the same type, as floor and box are
            // of different classes.
            PropertyContainer& properties = (w.toFloor ? static_cast<Component*>(floor) : box)->getMutableProperties();
            properties.mutableValue(w.property).boolValue = w.value;
            properties.notifyChanged(&w.property, 1);
        }
        for (int n = 0; n < 60; ++n) step();
        // The floor's top is at 0.5, so a landed box of half height 0.5 rests at 1. Sixty steps of
        // free fall cover about 4.6, taking it from 2 to about -2.6. A box switched to not moving
        // still falls in this test; the switch decides whether the pair meets.
        const float z = boxEntity->getSpatial()->getWorldPosition().z;
        if (c.lands) EXPECT_NEAR(1.0f, z, 0.05f);
        else EXPECT_LT(z, -1.0f);
        floorEntity->detach();
        boxEntity->detach();
    }
}

TEST_F(BulletPhysicsComponentTest, WithoutAPhysicsWorldThereIsNoBody) {
    world.physics = nullptr;
    Entity* e = entity("orphan", {0, 0, 0});
    BulletPhysicsComponent* p = moving(e);
    LogCapture logs;
    e->construct();
    EXPECT_EQ(nullptr, p->getRigidBody());
    // The component reports an error here, so a failed registration can be told from one that
    // worked.
    EXPECT_TRUE(p->hasError());
    // Without a body, actions are ignored and getters give neutral values: zero velocity and the
    // identity rotation.
    p->applyImpulse({1, 0, 0}, {});
    EXPECT_EQ(0.0f, p->getLinearVelocity().x);
    EXPECT_EQ(kQuaternionIdentity, p->getCenterOfMassRotation());
    e->detach();
    world.physics = physics.get();
}

TEST_F(BulletPhysicsComponentTest, ThePhysicsTypeInheritsFromCollision) {
    Entity* e = entity("e", {0, 0, 0});
    BulletPhysicsComponent* p = body(e);
    EXPECT_TRUE(p->isInheritedFrom(CollisionComponent::typeId()));
    EXPECT_TRUE(p->isInheritedFrom(PhysicsComponent::typeId()));
    EXPECT_EQ(29u, p->getProperties().count());
    // Asking for the base type must find the derived component, so code that knows just collision
    // components works with physics ones too.
    EXPECT_EQ(&getComponentOfTypeChecked(e, CollisionComponent::typeId()), p);
    // The checked lookup throws when no component fits, so its callers get a reference and need no
    // null test.
    EXPECT_THROW(getComponentOfTypeChecked(e, hashName("mesh-data")), FatalError);
    e->detach();
}

}  // namespace
}  // namespace vell::test
