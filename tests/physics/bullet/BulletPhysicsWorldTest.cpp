/*
 * Places boxes in a Bullet-backed physics world and checks what comes back: contact events told to
 * observers, remembered pairs, ticker calls, ray hits and debug lines. A test builds entities
 * through the fixture's helpers, constructs them, then steps the world, and a RecordingObserver
 * gathers the events as strings such as "enter a b". Those strings pile up from step to step, so a
 * test that wants the events of one step alone clears the list first. Ray tests need no step: they
 * find an object as soon as it has been constructed.
 */
#include "PhysicsTestSupport.h"

#include "RecordingRenderer.h"
#include "physics/PhysicsRayTestRequest.h"
#include "physics/PhysicsTicker.h"
#include "render/Viewport.h"

#include <btBulletDynamicsCommon.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace vell::test {
namespace {

using Events = std::vector<std::string>;

class BulletPhysicsWorldTest : public PhysicsFixture {
protected:
    // A kinematic box of half extents 1 that pairs with everything of bit 0 and observes itself.
    BulletCollisionComponent* sensor(const char* name, const Vector3& position, RecordingObserver& observer,
                                     std::initializer_list<const char*> group = {"b1"},
                                     std::initializer_list<const char*> mask = {"b1"}) {
        Entity* e = entity(name, position);
        BulletCollisionComponent* c = collision(e);
        setBool(c, CollisionComponent::IsMovingProperty, true);
        setFilter(c, CollisionComponent::FilterGroupProperty, group);
        setFilter(c, CollisionComponent::FilterMaskProperty, mask);
        // EXPECT is used because a fatal ASSERT needs a function returning void, and this one
        // returns the component.
        EXPECT_TRUE(e->construct());
        c->addObserver(&observer);
        return c;
    }
    static void moveTo(Component* c, const Vector3& position) { c->getSpatial()->setWorldPosition(position); }
};

// Both boxes have half extents 1, so they touch once their centres are less than 2 apart along z:
// 5 leaves a gap of 3, and 1.9 an overlap of 0.1. One observer listens on both boxes, which is why
// each change shows up twice, once from either side.
TEST_F(BulletPhysicsWorldTest, TouchingBoxesGetEnterThenCollisionThenLeave) {
    RecordingObserver observer;
    // The base class records the event first, so the contact strings can still be counted after
    // the geometry has been checked.
    struct Contact : RecordingObserver {
        void onContact(Entity* own, Entity* other, const Vector3& a, const Vector3& b, const Vector3& n, float i) override {
            RecordingObserver::onContact(own, other, a, b, n, i);
            // Only touching points are reported: the point on own lies beyond the one on other
            // along the normal on other.
            EXPECT_LT(dot(a - b, n), 0.0f);
        }
    } contacts;
    BulletCollisionComponent* a = sensor("a", {0, 0, 0}, observer);
    BulletCollisionComponent* b = sensor("b", {0, 0, 5}, observer);
    b->addObserver(&contacts);
    a->addObserver(&contacts);
    step();
    EXPECT_EQ(Events{}, observer.events);
    moveTo(b, {0, 0, 1.9f});
    step();
    EXPECT_EQ((Events{"enter a b", "enter b a"}), observer.pairEvents());
    EXPECT_FALSE(contacts.events.empty());
    // The observer sits on both boxes, yet the contacts must all name a as own and b as other: a
    // "contact b a" would not be counted and the two sizes would differ. rfind with position 0 is
    // a plain prefix test.
    EXPECT_EQ(contacts.events.size(), static_cast<size_t>(std::count_if(contacts.events.begin(), contacts.events.end(),
                                                                           [](const std::string& e) {
                                                                               return e.rfind("contact a b", 0) == 0 ||
                                                                                      e.rfind("enter", 0) == 0;
                                                                           })));
    observer.events.clear();
    step();
    step();
    // Two steps of lasting touch give two events each, a's side before b's, and no second enter.
    EXPECT_EQ((Events{"collision a b", "collision b a", "collision a b", "collision b a"}), observer.pairEvents());
    observer.events.clear();
    moveTo(b, {0, 0, 5});
    step();
    // The whole list is compared rather than pairEvents(), so a contact reported along with the
    // leaves would fail as well.
    EXPECT_EQ((Events{"leave a b", "leave b a"}), observer.events);
    observer.events.clear();
    step();
    EXPECT_EQ(Events{}, observer.events);
    EXPECT_EQ(0u, physics->getContactPairCount());
}

// The library's world, with its pools, is made by the first object that enters it: steps, ray
// tests and debug drawing before that make none.
TEST_F(BulletPhysicsWorldTest, TheLibrarysWorldIsMadeByTheFirstObject) {
    // This entity has no collision component, so constructing it must not bring the library's
    // world into being.
    ASSERT_TRUE(entity("still", {0, 0, 0})->construct());
    step();
    PhysicsRayTestHit hit;
    EXPECT_FALSE(physics->rayTestNearest({0, 0, 10}, {0, 0, -10}, nullptr, &hit));
    PhysicsRayTestHit hits[kMaxRayTestHits];
    int32_t hitCount = 0;
    physics->rayTestAll({0, 0, 10}, {0, 0, -10}, nullptr, hits, hitCount);
    EXPECT_EQ(0, hitCount);
    RecordingRenderer renderer;
    Viewport viewport;
    physics->debugDraw(renderer, viewport);
    EXPECT_FALSE(physics->hasDynamicsWorld());

    Entity* box = entity("box", {0, 0, 0});
    collision(box);
    ASSERT_TRUE(box->construct());
    EXPECT_TRUE(physics->hasDynamicsWorld());
    // The ray runs down the z axis through the box at the origin, the same ray that found nothing
    // before the box existed.
    ASSERT_TRUE(physics->rayTestNearest({0, 0, 10}, {0, 0, -10}, nullptr, &hit));
    EXPECT_EQ(box, hit.entity);
}

// Touching objects that nobody observes build no events and no pair; an observer added later is
// told of the pair from its next step on, starting with an enter.
TEST_F(BulletPhysicsWorldTest, OnlyObservedPairsAreRemembered) {
    BulletCollisionComponent* a = nullptr;
    for (const char* name : {"a", "b"}) {
        // The centres are 1.5 apart, which overlaps the boxes by 0.5 from the first step. Their
        // groups keep the default, which bit 0 of either mask meets, so only the lack of an
        // observer keeps the pair from being remembered.
        Entity* e = entity(name, {0, 0, name[0] == 'a' ? 0.0f : 1.5f});
        BulletCollisionComponent* c = collision(e);
        setBool(c, CollisionComponent::IsMovingProperty, true);
        setFilter(c, CollisionComponent::FilterMaskProperty, {"b1"});
        ASSERT_TRUE(e->construct());
        if (a == nullptr) a = c;
    }
    step();
    step();
    EXPECT_EQ(0u, physics->getContactPairCount());
    RecordingObserver observer;
    a->addObserver(&observer);
    EXPECT_EQ(1u, physics->getObservedObjectCount());
    step();
    // Only a is observed, so b's side of the pair yields no event.
    EXPECT_EQ(Events{"enter a b"}, observer.pairEvents());
    EXPECT_EQ(1u, physics->getContactPairCount());
    // With the last observer gone the manifolds are no longer walked, and the pair is forgotten.
    a->removeObserver(&observer);
    EXPECT_EQ(0u, physics->getObservedObjectCount());
    step();
    EXPECT_EQ(0u, physics->getContactPairCount());
    EXPECT_EQ(Events{"enter a b"}, observer.pairEvents());
    a->addObserver(&observer);
    step();
    // The list was not cleared, so the first enter is still in it. The second is an enter and not
    // a collision because the pair was forgotten while nobody observed it, although the boxes
    // never moved apart.
    EXPECT_EQ((Events{"enter a b", "enter a b"}), observer.pairEvents());
    // Detaching frees the component with its observer list.
    a->getEntity()->detach();
    EXPECT_EQ(0u, physics->getObservedObjectCount());
}

// In a name such as "b01" the digits stand for bits from bit 0 upwards: "b1" is 1, "b01" is 2,
// "b001" is 4 and "b0011" is 4 + 8 = 12. It is enough that one object's mask shares a bit with the
// other's group. In the last case the first mask is 0, but 12 & 4 is not 0, so the two pair; in
// the first case 1 & 2 is 0 both ways, so they do not.
TEST_F(BulletPhysicsWorldTest, GroupsAndMasksDecideWhetherObjectsPair) {
    struct Case {
        std::initializer_list<const char*> groupA, maskA, groupB, maskB;
        bool pairs;
    } cases[] = {
        {{"b1"}, {"b1"}, {"b01"}, {"b01"}, false},  // groups 1/1 against 2/2
        {{}, {}, {}, {}, false},                    // both keep the default mask 0
        {{}, {"b01"}, {}, {}, true},                // one mask meets the other's full group
        {{"b001"}, {}, {}, {"b0011"}, true},         // the second's mask holds the first's group
    };
    for (const Case& c : cases) {
        RecordingObserver observer;
        BulletCollisionComponent* a = sensor("a", {0, 0, 0}, observer, c.groupA, c.maskA);
        BulletCollisionComponent* b = sensor("b", {0, 0, 1.5f}, observer, c.groupB, c.maskB);
        step();
        EXPECT_EQ(c.pairs, !observer.events.empty());
        // The observer lives only for this round, so the components holding a pointer to it must
        // go before the round ends. It also clears the place for the next round's boxes, which
        // stand at the same positions.
        a->getEntity()->detach();
        b->getEntity()->detach();
    }
}

// The boxes overlap by 1, and their masks would let them pair as in the tests above. What differs
// is that IsMovingProperty is not set on either, so the silence comes from both being still.
TEST_F(BulletPhysicsWorldTest, TwoStillObjectsNeverPair) {
    RecordingObserver observer;
    for (const char* name : {"a", "b"}) {
        Entity* e = entity(name, {0, 0, name[0] == 'a' ? 0.0f : 1.0f});
        BulletCollisionComponent* c = collision(e);
        setFilter(c, CollisionComponent::FilterMaskProperty, {"b1"});
        ASSERT_TRUE(e->construct());
        c->addObserver(&observer);
    }
    step();
    EXPECT_EQ(Events{}, observer.events);
}

struct CountingTicker : PhysicsTicker {
    void tick(float seconds) override { ticks.push_back(seconds); }
    std::vector<float> ticks;
};

// step() takes milliseconds while tickers are given seconds, so 16 becomes 0.016. The sensors
// already overlap and the faller hangs free at z = 10; a step of 0 must leave all of this
// untouched, and the next real step must then behave as the first one.
TEST_F(BulletPhysicsWorldTest, AZeroLengthStepRunsNothing) {
    RecordingObserver observer;
    sensor("a", {0, 0, 0}, observer);
    sensor("b", {0, 0, 1}, observer);
    Entity* faller = entity("faller", {10, 0, 10});
    BulletPhysicsComponent* p = body(faller);
    setBool(p, CollisionComponent::IsMovingProperty, true);
    ASSERT_TRUE(faller->construct());
    CountingTicker ticker;
    physics->addTicker(&ticker);
    // The same ticker is added twice on purpose: the single step below must still tick it only
    // once.
    physics->addTicker(&ticker);
    physics->step(0);
    EXPECT_TRUE(ticker.ticks.empty());
    EXPECT_EQ(Events{}, observer.events);
    EXPECT_EQ(10.0f, faller->getSpatial()->getWorldPosition().z);
    physics->step(16);
    EXPECT_EQ(std::vector<float>{0.016f}, ticker.ticks);
    EXPECT_EQ((Events{"enter a b", "enter b a"}), observer.pairEvents());
    EXPECT_LT(faller->getSpatial()->getWorldPosition().z, 10.0f);
    // The ticker is a local while the world belongs to the fixture and outlives it, so it has to
    // be taken out before the test returns.
    physics->removeTicker(&ticker);
}

TEST_F(BulletPhysicsWorldTest, UnregisteringATouchingComponentTellsNoOne) {
    RecordingObserver observer;
    BulletCollisionComponent* a = sensor("a", {0, 0, 0}, observer);
    sensor("b", {0, 0, 1}, observer);
    step();
    ASSERT_EQ((Events{"enter a b", "enter b a"}), observer.pairEvents());
    observer.events.clear();
    // The observer is still on b, so a leave event for the vanished partner would be recorded
    // here. None may come, and the pair must be forgotten all the same.
    a->getEntity()->deconstruct();
    step();
    step();
    EXPECT_EQ(Events{}, observer.events);
    EXPECT_EQ(0u, physics->getContactPairCount());
}

// Removes, at the very first enter event of the step, an entity of the next pair: the events of
// that pair still waiting in the step's list must not be delivered, the others' exactly once.
class Remover : public CollisionObserver {
public:
    // The digit in the name gives the pair, and the victim is the a of the next one, wrapping
    // round: an event from "b1" removes "a2", one from "a2" removes "a0". The flag is set before
    // anything is removed, so later enters do nothing.
    void onEnterCollision(Entity* own, Entity*) override {
        if (done) return;
        done = true;
        const int pair = own->getName()[1] - '0';
        victim = std::string("a") + char('0' + (pair + 1) % 3);
        for (Entity* e = root->getChildren().front(); e != nullptr; e = root->getChildren().nextOf(e)) {
            if (victim == e->getName()) {
                e->detach();
                // The walk has to stop here, since the detached entity is no longer in the list
                // that nextOf() would continue from.
                break;
            }
        }
    }
    void onCollision(Entity*, Entity*) override {}
    void onLeaveCollision(Entity*, Entity*) override {}
    void onContact(Entity*, Entity*, const Vector3&, const Vector3&, const Vector3&, float) override {}
    Entity* root = nullptr;
    bool done = false;
    std::string victim;
};

// Three separate pairs touch in the same step. i / 2 sets the pair's x to 0, 10 or 20, and i % 2
// sets z to 0 or 1.5, so partners overlap by 0.5 and pairs are too far apart to meet.
TEST_F(BulletPhysicsWorldTest, AnObserverRemovingAnotherPairsEntityMidDeliveryIsSafe) {
    RecordingObserver observer;
    Remover remover;
    remover.root = root;
    const char* names[] = {"a0", "b0", "a1", "b1", "a2", "b2"};
    for (int i = 0; i < 6; ++i) {
        BulletCollisionComponent* c =
            sensor(names[i], {10.0f * static_cast<float>(i / 2), 0, 1.5f * static_cast<float>(i % 2)}, observer);
        c->addObserver(&remover);
    }
    step();
    ASSERT_FALSE(remover.victim.empty());
    const char pair = remover.victim[1];
    Events expected;
    for (char k = '0'; k <= '2'; ++k) {
        // Both enters of the victim's pair are left out: the partner that survives must not be
        // told of an entity that is gone.
        if (k == pair) continue;
        expected.push_back(std::string("enter a") + k + " b" + k);
        expected.push_back(std::string("enter b") + k + " a" + k);
    }
    // Which pair is delivered first is left open, so both lists are sorted before they are
    // compared.
    std::sort(expected.begin(), expected.end());
    Events enters = observer.pairEvents();
    std::sort(enters.begin(), enters.end());
    EXPECT_EQ(expected, enters);
    observer.events.clear();
    step();
    Events later = observer.pairEvents();
    std::sort(later.begin(), later.end());
    // Replaces the five letters of "enter", so "enter a0 b0" becomes "collision a0 b0". The
    // comparison then also proves that the victim's partner gets no leave in the following step.
    for (std::string& e : expected) e.replace(0, 5, "collision");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, later);
}

// Boxes of half extents 0.5 in a row along x, 2 apart, starting at x = 2.
class RayTest : public BulletPhysicsWorldTest {
protected:
    // Box i is centred at x = 2 + 2i, so its near face is at 1.5 + 2i and a gap of 1 separates
    // neighbours.
    std::vector<BulletCollisionComponent*> row(int count, std::initializer_list<const char*> group = {}) {
        std::vector<BulletCollisionComponent*> out;
        for (int i = 0; i < count; ++i) {
            Entity* e = entity(("box" + std::to_string(i)).c_str(), {2.0f + 2.0f * static_cast<float>(i), 0, 0});
            BulletCollisionComponent* c = collision(e);
            setVector(c, CollisionComponent::SizeProperty, {0.5f, 0.5f, 0.5f});
            setFilter(c, CollisionComponent::FilterGroupProperty, group);
            EXPECT_TRUE(e->construct());
            out.push_back(c);
        }
        return out;
    }
    // The default filter of -1 has all 16 bits set, so it meets a group with any bit in it. The
    // count is set to 0 before the test and copied out before the request goes back to the world,
    // after which the request must not be read.
    int allHits(const Vector3& from, const Vector3& to, int16_t filter = -1) {
        PhysicsRayTestRequest* r = physics->allocRayTestRequest();
        r->hitCount = 0;
        physics->rayTestAll(from, to, &filter, r->hits, r->hitCount);
        const int count = r->hitCount;
        physics->freeRayTestRequest(r);
        return count;
    }
};

TEST_F(RayTest, AllHitsAreReportedUpToSixteen) {
    row(3);
    EXPECT_EQ(3, allHits({0, 0, 0}, {100, 0, 0}));
}

TEST_F(RayTest, AllHitsStopAtSixteen) {
    // The last box ends at x = 40.5, well inside the ray's 100, so a count of 16 comes from the
    // limit and not from the ray's length.
    row(20);
    EXPECT_EQ(16, allHits({0, 0, 0}, {100, 0, 0}));
}

TEST_F(RayTest, FiltersAndRayCastEnabledChooseWhatIsHit) {
    std::vector<BulletCollisionComponent*> plain = row(2, {"b1"});  // group bit 0 only
    Entity* e = entity("bit2", {-4, 0, 0});
    BulletCollisionComponent* withBit2 = collision(e);
    setFilter(withBit2, CollisionComponent::FilterGroupProperty, {"b001"});
    ASSERT_TRUE(e->construct());
    EXPECT_EQ(3, allHits({-10, 0, 0}, {100, 0, 0}));
    // The filter is matched against the groups: 4 meets only the box in "b001", and 1 only the two
    // in "b1".
    EXPECT_EQ(1, allHits({-10, 0, 0}, {100, 0, 0}, 4));
    EXPECT_EQ(2, allHits({-10, 0, 0}, {100, 0, 0}, 1));
    // The property is changed on a component that is already constructed, and the very next ray
    // test must respect it without a step in between.
    setBool(plain[0], CollisionComponent::RayCastEnabledProperty, false);
    EXPECT_EQ(2, allHits({-10, 0, 0}, {100, 0, 0}));
    PhysicsRayTestHit hit;
    ASSERT_TRUE(physics->rayTestNearest({0, 0, 0}, {100, 0, 0}, nullptr, &hit));
    EXPECT_EQ(plain[1]->getEntity(), hit.entity);  // the first box no longer answers rays
    setBool(plain[1], CollisionComponent::RayCastEnabledProperty, false);
    // The result of the earlier hit is wiped first, so the -1 checked below cannot be confused
    // with an old fraction. The box at x = -4 still answers rays, but it lies behind this ray's
    // start.
    hit = PhysicsRayTestHit{};
    EXPECT_FALSE(physics->rayTestNearest({0, 0, 0}, {100, 0, 0}, nullptr, &hit));
    EXPECT_EQ(-1.0f, hit.fraction);
}

TEST_F(RayTest, NearestHitMatchesTheAnalyticValues) {
    // A box of half extents 1 at (5, 0, 0) turned 90 degrees about z, with offset (0, 0, 0).
    Entity* e = entity("box", {5, 0, 0});
    // A quaternion holds the sine and cosine of half the angle, so 0.7853982, a quarter of pi,
    // turns the box by 90 degrees.
    e->getSpatial()->resetLocalRotation(Quaternion{0, 0, std::sin(0.7853982f), std::cos(0.7853982f)});
    BulletCollisionComponent* c = collision(e);
    ASSERT_TRUE(e->construct());
    (void)c;
    PhysicsRayTestHit hit;
    // The ray meets the world face at x = 5 - 1 = 4, which is 4 / 10 = 0.4 of its length. It runs
    // off centre, at y = 0.5 and z = 0.25, so that the three local coordinates differ and a
    // swapped axis or a missed rotation would show.
    ASSERT_TRUE(physics->rayTestNearest({0, 0.5f, 0.25f}, {10, 0.5f, 0.25f}, nullptr, &hit));
    EXPECT_EQ(e, hit.entity);
    EXPECT_NEAR(0.4f, hit.fraction, 1e-5f);
    EXPECT_NEAR(4.0f, hit.hitPoint.x, 1e-4f);
    EXPECT_NEAR(-1.0f, hit.hitNormal.x, 1e-5f);
    EXPECT_NEAR(0.0f, hit.hitNormal.y, 1e-5f);
    // In the box's frame (turned by 90 degrees) the world -x face is its -y face... seen from its
    // own axes: local = R^-1 (p - centre) = R^-1 (-1, 0.5, 0.25) = (0.5, 1, 0.25).
    EXPECT_NEAR(0.5f, hit.localHitPoint.x, 1e-4f);
    EXPECT_NEAR(1.0f, hit.localHitPoint.y, 1e-4f);
    EXPECT_NEAR(0.25f, hit.localHitPoint.z, 1e-4f);
    // The all-hits test finds the same point.
    PhysicsRayTestRequest* r = physics->allocRayTestRequest();
    r->hitCount = 0;
    physics->rayTestAll({0, 0.5f, 0.25f}, {10, 0.5f, 0.25f}, nullptr, r->hits, r->hitCount);
    ASSERT_EQ(1, r->hitCount);
    EXPECT_NEAR(0.4f, r->hits[0].fraction, 1e-5f);
    EXPECT_NEAR(-1.0f, r->hits[0].hitNormal.x, 1e-5f);
    EXPECT_NEAR(1.0f, r->hits[0].localHitPoint.y, 1e-4f);
    physics->freeRayTestRequest(r);
}

TEST_F(BulletPhysicsWorldTest, DebugDrawDrawsEveryBoundingBoxAndEmptiesItsList) {
    RecordingRenderer renderer;
    Viewport viewport;
    // With no object in the world not even the render state calls are made.
    physics->debugDraw(renderer, viewport);
    EXPECT_TRUE(renderer.calls().empty());
    Entity* e = entity("box", {1, 2, 3});
    collision(e);
    ASSERT_TRUE(e->construct());
    physics->debugDraw(renderer, viewport);
    EXPECT_EQ(0u, physics->getDebugLineCount());
    const std::vector<std::string>& calls = renderer.calls();
    // Four calls frame the drawing, two before the lines and two after, and this check keeps the
    // indexing below within the list.
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ("enableState 4", calls[0]);
    EXPECT_EQ("setPolygonOffset -2 -2", calls[1]);
    EXPECT_EQ("disableState 4", calls[calls.size() - 2]);
    EXPECT_EQ("clearCurrentProgram", calls.back());
    int lines = 0;
    for (const std::string& call : calls) {
        if (call.rfind("drawLine ", 0) != 0) continue;
        ++lines;
        // Every edge of the box (with the library's small margin) runs along one axis.
        float a[3], b[3];
        ASSERT_EQ(6, std::sscanf(call.c_str(), "drawLine %g,%g,%g %g,%g,%g", &a[0], &a[1], &a[2], &b[0], &b[1], &b[2]));
        int differing = 0;
        for (int k = 0; k < 3; ++k) {
            const float centre = k == 0 ? 1.0f : k == 1 ? 2.0f : 3.0f;
            // Each coordinate of a corner lies one half extent from the box's centre at (1, 2, 3);
            // the tolerance of 0.1 leaves room for the margin.
            EXPECT_NEAR(1.0f, std::fabs(a[k] - centre), 0.1f);
            if (a[k] != b[k]) ++differing;
        }
        EXPECT_EQ(1, differing);
    }
    // A box has 12 edges, so an edge drawn twice or any further line would fail here.
    EXPECT_EQ(12, lines);
}

}  // namespace
}  // namespace vell::test
