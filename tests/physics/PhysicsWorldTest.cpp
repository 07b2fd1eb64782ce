/*
 * Exercises the engine-independent half of PhysicsWorld: the queue of ray tests, the list of
 * pending transforms and the table of collision filter names. A request is taken from the world's
 * pool, filled and queued; processing then runs it through the fake's ray tests, and dispatching
 * runs its callback. The fake world keeps one vector for each of these two stages, so a test can
 * tell a request that ran from one that was also called back. The fixture builds a new world for
 * every test, so no queue, pool or filter state carries over.
 */
#include "TestSupport.h"

#include "physics/PhysicsRayTestRequest.h"
#include "physics/PhysicsTransformableObject.h"
#include "physics/PhysicsWorld.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace vell {
namespace {

// A world whose rays hit when they end at positive x: the nearest hit at fraction 0.5, and
// two hits for all-hits tests. Each test records the ray's start x.
class FakePhysicsWorld : public PhysicsWorld {
public:
    // No engine context exists in these tests; the base only keeps the reference.
    FakePhysicsWorld() : PhysicsWorld(*reinterpret_cast<VellContext*>(this)) {}
    void releaseSharedData() override {}
    void step(uint64_t) override {}
    void addTicker(PhysicsTicker*) override {}
    void removeTicker(PhysicsTicker*) override {}
    void debugDraw(Renderer&, const Viewport&) override {}
    // The start is recorded before the outcome is decided, so misses show up too. A miss returns
    // false and leaves the hit untouched.
    bool rayTestNearest(const Vector3& from, const Vector3& to, const int16_t*, PhysicsRayTestHit* hit) override {
        tested.push_back(from.x);
        if (to.x <= 0.0f) return false;
        hit->fraction = 0.5f;
        return true;
    }
    // Appends at count and advances it, so the caller passes the number of hits already held and
    // room for two more.
    void rayTestAll(const Vector3& from, const Vector3& to, const int16_t*, PhysicsRayTestHit* hits,
                    int32_t& count) override {
        tested.push_back(from.x);
        if (to.x <= 0.0f) return;
        hits[count++].fraction = 0.25f;
        hits[count++].fraction = 0.75f;
    }

    // The order in which rays ran; a request cancelled after running is here but not in the other
    // vector.
    std::vector<float> tested;
    std::vector<float> calledBack;
};

// Requests are told apart by their start x, so each test gives its requests different values. The
// cast holds because the fixture's world is the fake.
void recordCallback(void*, PhysicsWorld& world, PhysicsRayTestRequest& request) {
    static_cast<FakePhysicsWorld&>(world).calledBack.push_back(request.from.x);
}

class PhysicsWorldTest : public ::testing::Test {
protected:
    // The pool's result is used without a null check, so a test must not hold the whole pool when
    // it calls this. A toX of zero or less makes the fake miss.
    PhysicsRayTestRequest* queue(float x, int32_t priority, bool nearest = true, float toX = 1.0f) {
        PhysicsRayTestRequest* r = world_.allocRayTestRequest();
        r->from = {x, 0, 0};
        r->to = {toX, 0, 0};
        r->priority = priority;
        r->nearest = nearest;
        r->callback = recordCallback;
        world_.queueRayTestRequest(r);
        return r;
    }
    // Results must exist before they can be dispatched, so processing comes first.
    void fixedStep() {
        world_.processRayTestRequests();
        world_.dispatchRayTestResults();
    }

    FakePhysicsWorld world_;
};

TEST_F(PhysicsWorldTest, RunsRequestsByPriorityThenArrival) {
    // The lower number runs first: 2 has priority 1, while 1 and 3 share priority 5 and keep their
    // arrival order.
    queue(1, 5);
    queue(2, 1);
    queue(3, 5);
    fixedStep();
    EXPECT_EQ((std::vector<float>{2, 1, 3}), world_.tested);
    EXPECT_EQ((std::vector<float>{2, 1, 3}), world_.calledBack);
}

TEST_F(PhysicsWorldTest, RunsAtMost32RequestsPerStep) {
    for (int i = 0; i < 40; ++i) queue(static_cast<float>(i), 0);
    // Starts 0 to 31 run in the first step; the other eight, 32 to 39, wait for the second.
    fixedStep();
    EXPECT_EQ(32u, world_.calledBack.size());
    EXPECT_EQ(31.0f, world_.calledBack.back());
    fixedStep();
    EXPECT_EQ(40u, world_.calledBack.size());
    EXPECT_EQ(39.0f, world_.calledBack.back());
}

TEST_F(PhysicsWorldTest, FillsHitsAndCallsBackOnMisses) {
    PhysicsRayTestRequest* miss = queue(1, 0, true, -1.0f);
    PhysicsRayTestRequest* hit = queue(2, 0, true);
    PhysicsRayTestRequest* all = queue(3, 0, false);
    fixedStep();
    EXPECT_EQ((std::vector<float>{1, 2, 3}), world_.calledBack);
    EXPECT_EQ(0, miss->hitCount);
    EXPECT_EQ(1, hit->hitCount);
    EXPECT_EQ(0.5f, hit->hits[0].fraction);
    EXPECT_EQ(2, all->hitCount);
    EXPECT_EQ(0.75f, all->hits[1].fraction);
    EXPECT_EQ(RayTestIdle, hit->state);
}

TEST_F(PhysicsWorldTest, CancelledRequestsNeverCallBack) {
    PhysicsRayTestRequest* queued = queue(1, 0);
    PhysicsRayTestRequest* finished = queue(2, 0);
    queue(3, 0);
    world_.cancelRayTestRequest(queued);
    EXPECT_EQ(RayTestCancelled, queued->state);
    // The record goes back to the pool before the queue runs, so processing must no longer find it
    // there.
    world_.freeRayTestRequest(queued);
    world_.processRayTestRequests();
    world_.cancelRayTestRequest(finished);  // done, not yet called back
    world_.dispatchRayTestResults();
    EXPECT_EQ((std::vector<float>{3}), world_.calledBack);
    world_.freeRayTestRequest(finished);
}

TEST_F(PhysicsWorldTest, ThePoolHolds256Records) {
    std::vector<PhysicsRayTestRequest*> taken;
    for (uint32_t i = 0; i < kRayTestPoolSize; ++i) taken.push_back(world_.allocRayTestRequest());
    // An exhausted pool answers null instead of growing.
    EXPECT_EQ(nullptr, world_.allocRayTestRequest());
    world_.freeRayTestRequest(taken[7]);
    EXPECT_EQ(taken[7], world_.allocRayTestRequest());  // the most recently freed comes back first
    world_.freeRayTestRequest(taken[3]);
    // Capturing starts after the valid free, so the message can only come from the second one.
    test::LogCapture capture;
    world_.freeRayTestRequest(taken[3]);
    EXPECT_TRUE(capture.contains("PhysicsWorld", "Ray test request freed twice"));
    // The second free must not list the record twice: it comes out once, and the next request
    // finds the pool empty again.
    EXPECT_EQ(taken[3], world_.allocRayTestRequest());
    EXPECT_EQ(nullptr, world_.allocRayTestRequest());
    PhysicsRayTestRequest stranger;
    EXPECT_FATAL(world_.freeRayTestRequest(&stranger), "Ray test request is not from this world");
}

struct Mover : PhysicsTransformableObject {
    Mover(std::vector<int>& order, int id) : order(order), id(id) {}
    void applyPendingTransform() override {
        order.push_back(id);
        // Adds to the world's list while that list is being run. The follower is cleared so that a
        // later run would not add it again.
        if (follower != nullptr) {
            world->addPendingUpdate(follower);
            follower = nullptr;
        }
    }
    std::vector<int>& order;
    int id;
    PhysicsWorld* world = nullptr;
    Mover* follower = nullptr;
};

TEST_F(PhysicsWorldTest, PendingTransformsRunOnceInOrder) {
    std::vector<int> order;
    Mover a(order, 1), b(order, 2), c(order, 3), d(order, 4);
    a.world = &world_;
    a.follower = &d;  // added during the run: runs in the same pass
    for (Mover* m : {&a, &b, &c}) world_.addPendingUpdate(m);
    // The list goes from a, b, c to c, b; adding a again gives c, b, a, and d joins while a runs,
    // hence 3, 2, 1, 4.
    world_.removePendingUpdate(&a);  // the last entry takes its place
    world_.removePendingUpdate(&a);  // absent: ignored
    world_.addPendingUpdate(&a);
    world_.applyPendingTransforms();
    EXPECT_EQ((std::vector<int>{3, 2, 1, 4}), order);
    // Entries leave the list once run, so another pass adds nothing to the order.
    world_.runPendingUpdates();
    EXPECT_EQ(4u, order.size());
}

TEST(CollisionFilterTest, BitStringsReadFromBitZero) {
    struct Case {
        const char* text;
        uint32_t bits;
    };
    // In b0101 the digits at places 1 and 3 are set, giving 2 + 8 = 10. A missing or capital b, or
    // a digit other than 0 and 1, makes the whole string 0.
    const Case cases[] = {{"b0101", 10}, {"b1", 1}, {"b", 0}, {"b012", 0}, {"0101", 0}, {"", 0}, {"B1", 0},
                          {"b0000000000000001", 0x8000}};
    for (const Case& c : cases) EXPECT_EQ(c.bits, parseBitMaskString(c.text)) << c.text;
}

TEST_F(PhysicsWorldTest, FilterNamesStandForBits) {
    const HashId names[] = {HashId("player"), HashId("enemy"), HashId("pickup")};
    world_.setCollisionFilters(names, 3);
    // A name's bit is its place in the table, so pickup at index 2 gives 1 << 2 = 4.
    EXPECT_EQ(4u, world_.getCollisionFilterMask(&names[2], 1));
    EXPECT_EQ(0u, world_.getCollisionFilterMask(names, 0));

    struct Case {
        std::vector<const char*> list;
        // Decides what an empty list means: all bits for a group, none for a mask.
        bool group;
        int16_t expected;
    };
    const Case cases[] = {
        {{}, true, static_cast<int16_t>(0xffff)},
        {{}, false, 0},
        {{"b0101"}, false, 10},
        {{"b"}, true, 0},                   // no bit string, and no filter of that name
        {{"enemy", "pickup"}, true, 6},
        {{"b1", "player"}, false, 1},       // two entries are always names
        {{"unknown"}, true, 0},
    };
    for (const Case& c : cases) {
        std::vector<HashId> list;
        for (const char* name : c.list) list.emplace_back(name);
        EXPECT_EQ(c.expected, resolveCollisionFilter(world_, list.data(), static_cast<uint32_t>(list.size()), c.group));
    }

    // A later table renumbers the names; an empty hash ends the list.
    const HashId later[] = {HashId("pickup"), HashId(), HashId("enemy")};
    world_.setCollisionFilters(later, 3);
    EXPECT_EQ(1u, world_.collisionFilterCount());
    EXPECT_EQ(1u, world_.getCollisionFilterMask(&names[2], 1));
    std::vector<HashId> many(20);
    for (size_t i = 0; i < many.size(); ++i) {
        // Fits the letter, the 20 digits of the largest 64-bit value and the terminator.
        char name[24];
        std::snprintf(name, sizeof name, "f%zu", i);
        many[i].set(name);
    }
    // Names beyond the table's limit are dropped, so 20 names leave the count at the maximum.
    world_.setCollisionFilters(many.data(), 20);
    EXPECT_EQ(kMaxCollisionFilters, world_.collisionFilterCount());
}

}  // namespace
}  // namespace vell
