/*
 * Checks how the entity pool hands out slots, numbers entities, grows and takes slots back. The
 * tests hold a reference to what they make and release it themselves, and compare getFreeCount()
 * before and after to see which slots returned. A slot's address is used again after a release, so
 * a pointer is paired with the entity's serial to tell an old entity from a new one.
 */
#include "SceneTestSupport.h"
#include "TestSupport.h"

#include <string>
#include <vector>

using namespace vell;
using namespace vell::test;

namespace {

using EntityContextTest = SceneFixture;

TEST_F(EntityContextTest, SerialsCountFromOneAndRootsTakeNone) {
    // The fixture's root took no serial.
    EXPECT_EQ(0u, root->getSerial());
    Entity* a = make("a");
    // Made between a and b, the second root would push b's serial to 3 if roots were numbered; b
    // gets 2.
    Entity* secondRoot = entities->createRootEntity(&world);
    secondRoot->retain();
    Entity* b = make("b");
    EXPECT_EQ(1u, a->getSerial());
    EXPECT_EQ(0u, secondRoot->getSerial());
    EXPECT_EQ(2u, b->getSerial());
    EXPECT_EQ(hashName("b"), b->getId());
    EXPECT_EQ(&world, secondRoot->getWorld());
    for (Entity* e : {a, secondRoot, b}) e->release();
}

// A pointer kept past its entity is refused by serial, also once its slot holds a newer entity.
TEST_F(EntityContextTest, LivenessIsCheckedBySerialWithoutReadingTheEntity) {
    Entity* a = make("a");
    const uint32_t serial = a->getSerial();
    EXPECT_TRUE(entities->isLive(a, serial));
    EXPECT_FALSE(entities->isLive(a, serial + 1));
    // Roots keep serial 0, and the check accepts 0 for them.
    EXPECT_TRUE(entities->isLive(root, 0));
    a->release();
    EXPECT_FALSE(entities->isLive(a, serial));
    Entity* b = make("b");
    // Without the same address, the next check would not show that the serial tells the two
    // entities apart.
    ASSERT_EQ(a, b);  // the freed slot is handed out first
    EXPECT_FALSE(entities->isLive(a, serial));
    EXPECT_TRUE(entities->isLive(b, b->getSerial()));
    int outside = 0;
    EXPECT_FALSE(entities->isLive(reinterpret_cast<const Entity*>(&outside), serial));
    // The serial is right here, so the refusal comes from the address: 8 bytes into a slot is not
    // where an entity begins.
    EXPECT_FALSE(entities->isLive(reinterpret_cast<const Entity*>(reinterpret_cast<const char*>(b) + 8), b->getSerial()));
    b->release();
}

// A pool smaller than the process's bound, so that the test fills it quickly.
TEST_F(EntityContextTest, ExhaustedPoolIsFatal) {
    const uint32_t capacity = 300;
    EntityContext* small = EntityContext::create(core, nullptr, components, capacity);
    EXPECT_EQ(capacity, small->getFreeCount());
    std::vector<Entity*> taken;
    while (small->getFreeCount() > 0) {
        taken.push_back(small->createEntity("e"));
        // The reference keeps the slot taken and is given back once the pool has been tested full.
        taken.back()->retain();
    }
    const std::string message = "Out of entities: all 300 slots of the pool hold live entities (kEntityPoolSize is " +
                                std::to_string(kEntityPoolSize) + ")";
    // Both ways of creating an entity stop at the full pool with the same message, and neither
    // takes a slot: the releases below bring the count back to exactly 300.
    EXPECT_FATAL(small->createEntity("one-too-many"), message);
    EXPECT_FATAL(small->createRootEntity(&world), message);
    for (Entity* e : taken) e->release();
    EXPECT_EQ(capacity, small->getFreeCount());
    EntityContext::destroy(small);
    EXPECT_FATAL(EntityContext::create(core, nullptr, components, kEntityPoolSize + 1),
                 "An entity pool of " + std::to_string(kEntityPoolSize + 1) + " entities asked: it holds 1 to " +
                     std::to_string(kEntityPoolSize));
}

// The pool grows into its reserved range: more entities than the former fixed pool of 16,384 live
// at once, each keeping its address.
TEST_F(EntityContextTest, ThePoolGrowsWithoutMovingItsEntities) {
    const uint32_t count = 40000;
    const uint32_t freeBefore = entities->getFreeCount();
    std::vector<Entity*> taken;
    for (uint32_t i = 0; i < count; ++i) taken.push_back(make("e"));
    EXPECT_EQ(freeBefore - count, entities->getFreeCount());
    // Steps of 997 sample 41 entities, from index 0 to 39880, through pointers stored while the
    // pool was still growing.
    for (uint32_t i = 0; i < count; i += 997) {
        EXPECT_TRUE(entities->isLive(taken[i], taken[i]->getSerial()));
        EXPECT_STREQ("e", taken[i]->getName());
    }
    for (Entity* e : taken) e->release();
    EXPECT_EQ(freeBefore, entities->getFreeCount());
}

TEST_F(EntityContextTest, ReleasingAParentFreesItsSubtree) {
    const uint32_t freeBefore = entities->getFreeCount();
    Entity* top = make("top");
    Entity* kid = child(top, "kid");
    child(kid, "grandkid");
    Entity* kept = make("kept");
    kept->attachTo(kid);
    probe(kid, "probe", "p");
    // The four are top, kid, grandkid and kept. Releasing top frees the first three; kept loses
    // its parent link but still has the reference from make().
    EXPECT_EQ(freeBefore - 4, entities->getFreeCount());
    top->release();
    EXPECT_EQ(freeBefore - 1, entities->getFreeCount()) << "only the entity with an outside reference survives";
    EXPECT_EQ(0, ProbeComponent::liveCount);
    EXPECT_EQ(1, kept->getReferenceCount());
    EXPECT_FALSE(kept->hasParent());
    kept->release();
    EXPECT_EQ(freeBefore, entities->getFreeCount());
}

}  // namespace
