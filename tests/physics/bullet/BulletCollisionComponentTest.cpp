/*
 * Checks how a collision component's Bullet object is made, placed and flagged. Properties are set
 * first and construct() then builds the object, so filter names and flags have to be in place
 * before that call. Later moves of an entity just queue an update, which runPendingUpdates()
 * writes into the Bullet world. A component without a physics world registers with no body and
 * must still accept the same calls.
 */
#include "PhysicsTestSupport.h"

#include "physics/PhysicsRayTestRequest.h"
#include "physics/bullet/BulletBodyData.h"

#include <btBulletDynamicsCommon.h>

#include <gtest/gtest.h>

#include <cmath>

namespace vell::test {
namespace {

using BulletCollisionComponentTest = PhysicsFixture;

// Reads the transform held by Bullet, not the entity's, so a check can tell whether the pass has
// run. The body and its object must exist.
Vector3 objectOrigin(const BulletCollisionComponent* c) {
    const btVector3& o = c->getBody()->object->getWorldTransform().getOrigin();
    return {o.x(), o.y(), o.z()};
}

TEST_F(BulletCollisionComponentTest, ObjectsFollowTheirEntitiesOncePerPass) {
    Entity* parent = entity("parent", {0, 0, 0});
    Entity* a = entity("a", {1, 0, 0}, parent);
    Entity* b = entity("b", {0, 1, 0}, parent);
    BulletCollisionComponent* ca = collision(a);
    BulletCollisionComponent* cb = collision(b);
    setVector(cb, CollisionComponent::OffsetProperty, {0, 0, 2});
    ASSERT_TRUE(parent->construct());
    EXPECT_NEAR(1.0f, objectOrigin(ca).x, 1e-6f);
    EXPECT_NEAR(2.0f, objectOrigin(cb).z, 1e-6f);
    // Two moves of the parent in one frame: each child queued once, placed once by the pass.
    parent->getSpatial()->setWorldPosition({10, 0, 0});
    // A quaternion holds the half angle, so 0.7853982 rad here is a quarter turn about z: (1, 0,
    // 0) becomes (0, 1, 0).
    parent->getSpatial()->setWorldRotation(Quaternion{0, 0, std::sin(0.7853982f), std::cos(0.7853982f)});
    EXPECT_TRUE(ca->isTransformPending());
    EXPECT_TRUE(cb->isTransformPending());
    EXPECT_NEAR(1.0f, objectOrigin(ca).x, 1e-6f);
    physics->runPendingUpdates();
    EXPECT_FALSE(ca->isTransformPending());
    // a: (10, 0, 0) + turned (1, 0, 0) = (10, 1, 0); b: (10, 0, 0) + turned (0, 1, 0) = (9, 0, 0), offset up.
    EXPECT_NEAR(10.0f, objectOrigin(ca).x, 1e-5f);
    EXPECT_NEAR(1.0f, objectOrigin(ca).y, 1e-5f);
    EXPECT_NEAR(9.0f, objectOrigin(cb).x, 1e-5f);
    EXPECT_NEAR(2.0f, objectOrigin(cb).z, 1e-5f);
    // A ray finds the moved object, not the old place.
    PhysicsRayTestHit hit;
    // b's box hangs higher, at (9, 0, 2), and would be hit first where the two overlap, so the ray
    // runs down beside it, off a's centre.
    EXPECT_TRUE(physics->rayTestNearest({10.5f, 1.5f, 5}, {10.5f, 1.5f, -5}, nullptr, &hit));
    EXPECT_EQ(a, hit.entity);
    EXPECT_FALSE(physics->rayTestNearest({1, 0, 5}, {1, 0, -5}, nullptr, &hit));
    // Unregistering withdraws a queued update.
    a->getSpatial()->setWorldPosition({0, 0, 0});
    a->deconstruct();
    EXPECT_FALSE(ca->isTransformPending());
    // A stale queue entry would be worked on here, after the component has left the world.
    physics->runPendingUpdates();
}

TEST_F(BulletCollisionComponentTest, DefaultsAndFlagsAreThoseOfAStaticSensorBox) {
    Entity* e = entity("e", {0, 0, 0});
    BulletCollisionComponent* c = collision(e);
    ASSERT_TRUE(e->construct());
    const btCollisionObject* object = c->getBody()->object;
    EXPECT_EQ(btCollisionObject::CF_STATIC_OBJECT | btCollisionObject::CF_NO_CONTACT_RESPONSE,
              object->getCollisionFlags());
    EXPECT_EQ(-1, object->getBroadphaseHandle()->m_collisionFilterGroup);
    EXPECT_EQ(0, object->getBroadphaseHandle()->m_collisionFilterMask);
    EXPECT_TRUE(c->isRayCastEnabled());
    EXPECT_TRUE(c->isCollisionsEnabled());
    c->enableCcd(0.5f, 0.25f);
    EXPECT_EQ(0.5f, object->getCcdMotionThreshold());
    EXPECT_EQ(0.25f, object->getCcdSweptSphereRadius());
    c->disableCcd();
    EXPECT_EQ(0.0f, object->getCcdMotionThreshold());

    Entity* k = entity("k", {0, 0, 0});
    BulletCollisionComponent* kinematic = collision(k);
    setBool(kinematic, CollisionComponent::IsMovingProperty, true);
    setBool(kinematic, CollisionComponent::CollisionResponseProperty, true);
    // Filter names resolve through the world's table when the component registers.
    const HashId names[] = {HashId("ground"), HashId("player"), HashId("pickup")};
    // A name's place in the table gives its bit: ground 1, player 2, pickup 4. So the group
    // {pickup} is 4 and the mask {ground, player} is 1 | 2 = 3.
    physics->setCollisionFilters(names, 3);
    setFilter(kinematic, CollisionComponent::FilterGroupProperty, {"pickup"});
    setFilter(kinematic, CollisionComponent::FilterMaskProperty, {"ground", "player"});
    ASSERT_TRUE(k->construct());
    const btCollisionObject* ko = kinematic->getBody()->object;
    // Moving turns static into kinematic, and the response property drops CF_NO_CONTACT_RESPONSE.
    // The exact comparison also rules out a leftover static flag.
    EXPECT_EQ(btCollisionObject::CF_KINEMATIC_OBJECT, ko->getCollisionFlags());
    EXPECT_EQ(4, ko->getBroadphaseHandle()->m_collisionFilterGroup);
    EXPECT_EQ(3, ko->getBroadphaseHandle()->m_collisionFilterMask);
}

TEST_F(BulletCollisionComponentTest, WithoutAPhysicsWorldTheComponentHasNoBody) {
    world.physics = nullptr;
    Entity* e = entity("e", {0, 0, 0});
    BulletCollisionComponent* c = collision(e);
    LogCapture logs;
    e->construct();
    EXPECT_EQ(nullptr, c->getBody());
    EXPECT_TRUE(c->isRegistered());
    ASSERT_EQ(1u, logs.size());
    EXPECT_NE(std::string::npos, logs.records()[0].message.find("BulletPhysicsWorld not initialized"));
    // With no body these calls have nothing to act on, and the move must not queue an update.
    c->enableCcd(1, 1);
    e->getSpatial()->setWorldPosition({1, 0, 0});
    EXPECT_FALSE(c->isTransformPending());
    // Unregisters under the same null world as at registration, then gives the fixture its world
    // back.
    e->detach();
    world.physics = physics.get();
}

}  // namespace
}  // namespace vell::test
