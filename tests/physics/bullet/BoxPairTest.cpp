// Box pairs and their contact manifolds: two moving boxes whose bounds overlap hold no manifold
// until they touch, and collide, rest and wake as ever; a pair with a static or kinematic box holds
// one from its first step, so a kinematic box still wakes a sleeping box it passes close by.

#include "PhysicsTestSupport.h"

#include <btBulletDynamicsCommon.h>

#include <gtest/gtest.h>

namespace vell::test {
namespace {

class BoxPairTest : public PhysicsFixture {
protected:
    // A moving box of half extents 0.5 and mass 1 that pairs with everything of bit 0.
    BulletPhysicsComponent* movingBox(const char* name, const Vector3& position, Entity* parent = nullptr) {
        Entity* e = entity(name, position, parent);
        BulletPhysicsComponent* p = body(e);
        setBool(p, CollisionComponent::IsMovingProperty, true);
        setVector(p, CollisionComponent::SizeProperty, {0.5f, 0.5f, 0.5f});
        setFilter(p, CollisionComponent::FilterMaskProperty, {"b1"});
        EXPECT_TRUE(e->construct());
        return p;
    }
    // A static or kinematic box of half extents 0.5 that bodies bump into.
    BulletCollisionComponent* solidBox(const char* name, const Vector3& position, bool kinematic,
                                       Entity* parent = nullptr) {
        Entity* e = entity(name, position, parent);
        BulletCollisionComponent* c = collision(e);
        setBool(c, CollisionComponent::IsMovingProperty, kinematic);
        setBool(c, CollisionComponent::CollisionResponseProperty, true);
        setVector(c, CollisionComponent::SizeProperty, {0.5f, 0.5f, 0.5f});
        setFilter(c, CollisionComponent::FilterMaskProperty, {"b1"});
        EXPECT_TRUE(e->construct());
        return c;
    }
    // A static floor whose top is at z = 0.
    void floor() {
        Entity* e = entity("floor", {0, 0, -0.5f});
        BulletCollisionComponent* c = collision(e);
        setBool(c, CollisionComponent::CollisionResponseProperty, true);
        setVector(c, CollisionComponent::SizeProperty, {20, 20, 0.5f});
        setFilter(c, CollisionComponent::FilterMaskProperty, {"b1"});
        ASSERT_TRUE(e->construct());
    }

    btDiscreteDynamicsWorld& library() { return physics->getDynamicsWorld(); }
    int manifolds() { return library().getDispatcher()->getNumManifolds(); }
    int pairs() { return library().getPairCache()->getNumOverlappingPairs(); }
    static bool asleep(const BulletPhysicsComponent* p) { return p->getRigidBody()->getActivationState() == ISLAND_SLEEPING; }
};

// Boxes 0.02 apart side by side: their bounds overlap (the library widens them by its contact
// threshold), their boxes do not.
TEST_F(BoxPairTest, OnlyAPairWithAStaticOrKinematicBoxHoldsAManifoldBeforeTouching) {
    enum Neighbour { Moving, Kinematic, Static };
    const struct {
        Neighbour neighbour;
        int manifolds;
    } cases[] = {{Moving, 0}, {Kinematic, 1}, {Static, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.neighbour);
        Entity* holder = entity("holder", {0, 0, 0});
        ASSERT_TRUE(holder->construct());
        movingBox("box", {0, 0, 5}, holder);
        if (c.neighbour == Moving) movingBox("neighbour", {1.02f, 0, 5}, holder);
        else solidBox("neighbour", {1.02f, 0, 5}, c.neighbour == Kinematic, holder);
        step();
        EXPECT_EQ(1, pairs());
        EXPECT_EQ(c.manifolds, manifolds());
        holder->detach();
        step();
        EXPECT_EQ(0, pairs());
        EXPECT_EQ(0, manifolds());
    }
}

// Two moving boxes meet: the pair takes a manifold with the first contact, the hit passes speed
// from one to the other, and once they part the manifold is given back.
TEST_F(BoxPairTest, MovingBoxesHoldAManifoldWhileTheyTouch) {
    BulletPhysicsComponent* a = movingBox("a", {0, 0, 5});
    BulletPhysicsComponent* b = movingBox("b", {1.3f, 0, 5});
    a->setLinearVelocity({3, 0, 0});
    int steps = 0;
    for (; steps < 60 && b->getLinearVelocity().x <= 0.0f; ++steps) step();
    ASSERT_LT(steps, 60) << "the boxes never met";
    ASSERT_EQ(1, manifolds());
    EXPECT_GT(library().getDispatcher()->getManifoldByIndexInternal(0)->getNumContacts(), 0);
    // Once b leads, they part; 0.025 apart their bounds still overlap.
    const auto gap = [&] { return b->getCenterOfMassPosition().x - a->getCenterOfMassPosition().x - 1.0f; };
    for (steps = 0; steps < 60 && gap() < 0.025f; ++steps) step();
    ASSERT_LT(steps, 60) << "the boxes never parted";
    EXPECT_LT(gap(), 0.035f);
    EXPECT_EQ(1, pairs());
    EXPECT_EQ(0, manifolds());
    // The momentum is kept (but for a little damping).
    EXPECT_NEAR(3.0f, a->getLinearVelocity().x + b->getLinearVelocity().x, 0.1f);
}

// A stack of two boxes settles and sleeps; a third dropped onto it wakes it, and all three end
// at rest on each other, asleep again.
TEST_F(BoxPairTest, AStackSleepsAndADroppedBoxWakesIt) {
    ASSERT_NO_FATAL_FAILURE(floor());
    BulletPhysicsComponent* bottom = movingBox("bottom", {0, 0, 0.5f});
    BulletPhysicsComponent* middle = movingBox("middle", {0, 0, 1.5f});
    // The library's deactivation time is 2 s of rest.
    for (int i = 0; i < 250; ++i) step();
    EXPECT_TRUE(asleep(bottom));
    EXPECT_TRUE(asleep(middle));
    BulletPhysicsComponent* top = movingBox("top", {0, 0, 4.0f});
    bool woke = false;
    for (int i = 0; i < 120 && !woke; ++i) {
        step();
        woke = !asleep(bottom) && !asleep(middle);
    }
    EXPECT_TRUE(woke);
    for (int i = 0; i < 400; ++i) step();
    const float heights[] = {0.5f, 1.5f, 2.5f};
    const BulletPhysicsComponent* boxes[] = {bottom, middle, top};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(heights[i], boxes[i]->getCenterOfMassPosition().z, 0.05f) << i;
        EXPECT_NEAR(0.0f, boxes[i]->getCenterOfMassPosition().x, 0.05f) << i;
        EXPECT_TRUE(asleep(boxes[i])) << i;
    }
}

// A kinematic box brought beside a sleeping box, 0.02 from it, wakes it without touching it.
TEST_F(BoxPairTest, AKinematicBoxWakesASleepingBoxItComesNear) {
    ASSERT_NO_FATAL_FAILURE(floor());
    BulletPhysicsComponent* sleeper = movingBox("sleeper", {0, 0, 0.5f});
    BulletCollisionComponent* pusher = solidBox("pusher", {5, 0, 0.5f}, true);
    for (int i = 0; i < 250; ++i) step();
    ASSERT_TRUE(asleep(sleeper));
    pusher->getSpatial()->setWorldPosition({1.02f, 0, 0.5f});
    step();
    step();
    EXPECT_FALSE(asleep(sleeper));
}

}  // namespace
}  // namespace vell::test
