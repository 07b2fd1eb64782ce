/*
 * Tests the list that defers the removal of marked entities until their whole subtree is ready.
 * Marking adds an entity and a reference to it; each process() call removes the ready ones and
 * leaves the others for a later call. The probes' readyForDeletion flag decides when an entity may
 * go, and the pool's free count shows that it went.
 */
#include "SceneTestSupport.h"
#include "TestSupport.h"

#include "scene/EntityDestroyList.h"

using namespace vell;
using namespace vell::test;

namespace {

class EntityDestroyListTest : public SceneFixture {
protected:
    // A constructed entity under the root whose grandchild has a component that is not ready to go.
    Entity* slowEntity(const char* name, ProbeComponent** slow) {
        // The parent links hold this chain of three entities, and the unready probe sits at its
        // end, so the readiness check has to reach two levels below the marked entity.
        Entity* e = child(root, name);
        Entity* grandkid = child(child(e, "kid"), "grandkid");
        *slow = probe(grandkid, "probe", "particles");
        (*slow)->readyForDeletion = false;
        EXPECT_TRUE(e->construct());
        return e;
    }
};

TEST_F(EntityDestroyListTest, AnEntityWaitsUntilItsSubtreeIsReady) {
    ProbeComponent* slow;
    Entity* e = slowEntity("e", &slow);
    e->markForDeletion();
    e->markForDeletion();
    EXPECT_EQ(1u, world.destroyList.getCount()) << "marking twice lists once";
    EXPECT_EQ(2, e->getReferenceCount());  // the parent link and the list

    const uint32_t freeBefore = entities->getFreeCount();
    // Repeated calls must not take the entity apart step by step: it stays listed and constructed
    // while one deep component is unready.
    for (int tick = 0; tick < 3; ++tick) {
        world.destroyList.process();
        EXPECT_EQ(1u, world.destroyList.getCount());
        EXPECT_TRUE(e->isConstructed());
    }
    slow->readyForDeletion = true;
    world.destroyList.process();
    EXPECT_EQ(0u, world.destroyList.getCount());
    EXPECT_EQ("+particles-particles", journal);
    EXPECT_EQ(0u, root->getNumChildren());
    // The three slots are those of e, kid and grandkid.
    EXPECT_EQ(freeBefore + 3, entities->getFreeCount());
}

TEST_F(EntityDestroyListTest, OnlyTheUnreadyEntryStays) {
    ProbeComponent* slow;
    Entity* first = child(root, "first");
    ASSERT_TRUE(first->construct());
    Entity* middle = slowEntity("middle", &slow);
    Entity* last = child(root, "last");
    ASSERT_TRUE(last->construct());
    // The unready entity stands between two ready ones, so removing its neighbours must neither
    // skip an entry nor lose the one that stays.
    for (Entity* e : {first, middle, last}) e->markForDeletion();
    world.destroyList.process();
    ASSERT_EQ(1u, world.destroyList.getCount());
    EXPECT_EQ(middle, world.destroyList.getEntity(0));
    EXPECT_EQ(1u, root->getNumChildren());
    slow->readyForDeletion = true;
    world.destroyList.process();
    EXPECT_EQ(0u, root->getNumChildren());
}

TEST_F(EntityDestroyListTest, AnUnconstructedEntityLeavesTheListButStaysAttached) {
    Entity* e = child(root, "built");
    e->markForDeletion();
    EXPECT_EQ(2, e->getReferenceCount());
    // For an entity that was not constructed, processing gives back the list's reference, 2 to 1,
    // but does not detach it. The mark stays set.
    world.destroyList.process();
    EXPECT_EQ(0u, world.destroyList.getCount());
    EXPECT_EQ(1, e->getReferenceCount());
    EXPECT_EQ(root, e->getParent());
    EXPECT_TRUE(e->isMarkedForDeletion());
}

TEST_F(EntityDestroyListTest, ABurstPastTheCapacityIsKept) {
    const uint32_t freeBefore = entities->getFreeCount();
    for (uint32_t i = 0; i < kDestroyListCapacity + 10; ++i) {
        Entity* e = child(root, "burst");
        ASSERT_TRUE(e->construct());
        e->markForDeletion();
    }
    // The ten entities past the capacity are listed like the others, and one process() call frees
    // them all.
    EXPECT_EQ(kDestroyListCapacity + 10, world.destroyList.getCount());
    world.destroyList.process();
    EXPECT_EQ(0u, world.destroyList.getCount());
    EXPECT_EQ(freeBefore, entities->getFreeCount());
}

}  // namespace
