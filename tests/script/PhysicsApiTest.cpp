// The physics script API through LuaJIT: trigger calls into script classes, the PhysicsComponent
// and CollisionComponent functions, and RayTestFilter and RayTestRequest with queued and immediate
// tests on a real Bullet world stepped by the World.

#include "PhysicsScriptSupport.h"

#include "core/Hash.h"
#include "physics/PhysicsRayTestRequest.h"
#include "physics/bullet/BulletCharacterControllerComponent.h"
#include "scene/CameraComponent.h"
#include "scene/EntityContext.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vell::test {
namespace {

// Base for the trigger, body and ray tests. The constructor uses EXPECT because the ASSERT macros
// return from the function, which a constructor does not allow.
class PhysicsApiTest : public PhysicsScriptFixture {
protected:
    PhysicsApiTest() {
        EXPECT_TRUE(loaded);
        EXPECT_TRUE(worldReady);
    }

    Entity* child(Entity* parent, const char* name) { return parent->getChildById(hashName(name)); }
    // Gives two "entity" members without outer braces, so that callers can splice several pairs
    // into one parent. Pairs stand 10 apart along x and cannot touch each other, while each ball
    // starts 0.5 above its own sensor and overlaps it from the first step. For i = 1 that is
    // sensor1 at 10,0,0 and ball1 at 10,0,0.5.
    static std::string sensorPair(int i) {
        const std::string x = std::to_string(10 * i);
        return R"("entity": {"id": "sensor)" + std::to_string(i) + R"(", "component": {"type": "spatial", "position": ")" +
               x + R"(,0,0"}, "component": {"type": "collision", "is-trigger": true},
                   "component": {"type": "script", "class": "PhysicsSensor"}},
                   "entity": {"id": "ball)" + std::to_string(i) + R"(", "component": {"type": "spatial", "position": ")" + x +
               R"(,0,0.5"}, "component": {"type": "physics", "is-moving": true, "filter-mask": "b1"}})";
    }
    static bool endsWith(const std::string& text, const std::string& end) {
        // The length test must come first: with a shorter text the unsigned subtraction would wrap
        // and compare would throw std::out_of_range.
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    }
    static size_t count(const std::vector<std::string>& list, const std::string& item) {
        return static_cast<size_t>(std::count(list.begin(), list.end(), item));
    }
};

// Events are delivered after the manifold walk: the first callback deconstructs another pair's
// ball, whose events are dropped; each survivor gets each of its events once and stepping goes on.
TEST_F(PhysicsApiTest, ACallbackRemovingAnotherPairLeavesTheSurvivorsTheirEventsOnce) {
    Entity* scene = addScene(R"({"entity": {"id": "pairs", )" + sensorPair(0) + ", " + sensorPair(1) + ", " +
                             sensorPair(2) + "}}");
    ASSERT_NE(scene, nullptr);
    // Each ball becomes a script global under its own name, from which the next line builds the
    // victims list.
    for (int i = 0; i < 3; ++i) setEntityGlobal(("ball" + std::to_string(i)).c_str(), child(scene, ("ball" + std::to_string(i)).c_str()));
    ASSERT_TRUE(run("victims = {ball0, ball1, ball2}"));
    // Drops what was recorded during construction, so that the exact counts below cover just the
    // steps that follow.
    takeRecordList();

    ASSERT_TRUE(fixedStep());
    std::vector<std::string> first = takeRecordList();
    ASSERT_FALSE(first.empty());
    // rfind with position 0 is a starts-with test. The removal has to be the first record, since
    // it happens inside the first callback delivered.
    ASSERT_EQ(first[0].rfind("remove ball", 0), 0u) << first[0];
    // Which pair comes first is left to the physics library, so the index is read from the record:
    // "remove ball2" gives '2' - '0' = 2.
    const int removed = first[0].back() - '0';
    for (int i = 0; i < 3; ++i) {
        const std::string pair = "sensor" + std::to_string(i) + " ball" + std::to_string(i);
        EXPECT_EQ(count(first, "enter " + pair), i == removed ? 0u : 1u) << pair;
    }
    // One removal and two enters. A third enter, or a second removal, would show up here even if
    // its text were unexpected.
    EXPECT_EQ(first.size(), 3u);
    // The ball is only deconstructed: it is still a child of the scene and can be looked up.
    EXPECT_FALSE(child(scene, ("ball" + std::to_string(removed)).c_str())->isConstructed());

    for (int step = 0; step < 3; ++step) {
        ASSERT_TRUE(fixedStep());
        std::vector<std::string> later = takeRecordList();
        // Two records per step, one "collision" for each surviving pair, which leaves no room for
        // a repeated enter or a late leave.
        EXPECT_EQ(later.size(), 2u);
        for (int i = 0; i < 3; ++i) {
            const std::string pair = "sensor" + std::to_string(i) + " ball" + std::to_string(i);
            EXPECT_EQ(count(later, "collision " + pair), i == removed ? 0u : 1u) << pair;
        }
    }
    EXPECT_EQ(physics->getContactPairCount(), 2u);
}

// The receiver sits on an ancestor; a class with only "onEnterCollision" keeps getting enters
// while the other handlers' bits are cleared by their first event.
TEST_F(PhysicsApiTest, AnEnterOnlyClassOnAnAncestorKeepsGettingEnters) {
    Entity* holder = addScene(R"({"entity": {"id": "holder",
        "component": {"type": "script", "class": "EnterOnly", "name": "receiver"},
        "entity": {"id": "sensor", "component": {"type": "spatial"},
                   "component": {"type": "collision", "is-trigger": true, "trigger-script": "receiver"}},
        "entity": {"id": "ball", "component": {"type": "spatial", "position": "0,0,0.5"},
                   "component": {"type": "physics", "is-moving": true, "filter-mask": "b1"}}}})");
    ASSERT_NE(holder, nullptr);
    takeRecordList();
    // The lookup by base type returns a general component pointer, so the cast relies on the
    // sensor having been built with a collision component.
    auto* sensor = static_cast<CollisionComponent*>(
        child(holder, "sensor")->getComponentInheritedFrom(CollisionComponent::typeId()));
    ASSERT_NE(sensor->getTriggerScript(), nullptr);
    // The sensor has no script of its own; the name "receiver" was resolved to the component on
    // its parent.
    EXPECT_EQ(sensor->getTriggerScript()->getEntity(), holder);

    ASSERT_TRUE(fixedStep());
    EXPECT_EQ(takeRecordList(), std::vector<std::string>{"enter sensor ball at holder"});
    ASSERT_TRUE(fixedStep());
    // The pair still touches in this step, but the class has no handler for that event, so nothing
    // is recorded.
    EXPECT_TRUE(takeRecordList().empty());
    // The mask keeps just the two bits of interest. The second step has cleared the collision bit,
    // while the enter bit must survive, or the ball's return below would go unnoticed.
    EXPECT_EQ(sensor->getTriggerCallbacks() & (CollisionComponent::TriggerEnter | CollisionComponent::TriggerCollision),
              uint32_t{CollisionComponent::TriggerEnter});

    // The ball comes back: unregistering it while touching gives no leave, registering it again
    // begins a new contact.
    Entity* ball = child(holder, "ball");
    // The order matters: the ball is taken out of the physics world, put back at its starting
    // place and only then registered again, so the new body starts in contact with the sensor.
    ball->deconstruct();
    ball->getSpatial()->resetLocalPosition(Vector3{0.0f, 0.0f, 0.5f});
    ASSERT_TRUE(ball->construct());
    ASSERT_TRUE(fixedStep());
    // A leave from the deconstruction would appear in this list as well, ahead of the enter.
    EXPECT_EQ(takeRecordList(), std::vector<std::string>{"enter sensor ball at holder"});
    EXPECT_FALSE(engine->hasFatalError());
}

TEST_F(PhysicsApiTest, ContactCallsCarryVectorsAndTheImpulse) {
    Entity* scene = addScene(R"({"entity": {"id": "pair", )" + sensorPair(0) + "}}");
    ASSERT_NE(scene, nullptr);
    // The script side appends to this global table, so it has to exist before the step.
    ASSERT_TRUE(run("contacts = {}"));
    ASSERT_TRUE(fixedStep());
    // Only the first object of the library's pair gets contact points: the sensor may be either.
    const double count = number("#contacts");
    // Lua lists count from 1. Whichever object the library puts first, "own" must name the sensor
    // that received the call.
    for (int i = 1; i <= static_cast<int>(count); ++i) {
        const std::string c = "contacts[" + std::to_string(i) + "]";
        EXPECT_EQ(eval(c + ".own"), "sensor0");
        EXPECT_NEAR(number(c + ".normalLength"), 1.0, 1e-4);
        EXPECT_GE(number(c + ".impulse"), 0.0);
    }
    EXPECT_FALSE(engine->hasFatalError());
}

TEST_F(PhysicsApiTest, ATriggerWithoutScriptComponentIsReported) {
    // The report sets the component's error flag, so the construction reports failure.
    Entity* lonely = addScene(R"({"entity": {"id": "lonely", "component": {"type": "spatial"},
        "component": {"type": "collision", "is-trigger": true, "name": "zone"}}})", false);
    ASSERT_NE(lonely, nullptr);
    EXPECT_FALSE(lonely->construct());
    bool found = false;
    // The whole log is searched for a part of the message, as other records may surround it.
    for (const LogRecord& record : logs.records())
        found |= record.message.find("ScriptComponent required to use CollisionComponent as trigger: zone") !=
                 std::string::npos;
    EXPECT_TRUE(found);
}

// --- PhysicsComponent and CollisionComponent ---

TEST_F(PhysicsApiTest, BodyFunctionsActOnTheRigidBody) {
    // No step is taken in this test, so gravity never acts and velocities change only through the
    // calls below.
    Entity* crate = addScene(R"({"entity": {"id": "crate", "component": {"type": "spatial", "position": "1,2,3"},
        "component": {"type": "physics", "is-moving": true, "mass": 2, "linear-damping": 0}}})");
    setEntityGlobal("crate", crate);
    ASSERT_TRUE(run("body = crate:getComponentByType(PhysicsComponent.TYPE)"));
    ASSERT_TRUE(run("body:applyImpulse(Vec3(0, 10, 0), Vec3(0, 0, 0))"));
    // Impulse divided by mass: 10 / 2 = 5. It acts at the centre, so it adds no spin.
    EXPECT_NEAR(number("Vec3.getY(body:getLinearVelocity())"), 5.0, 1e-5);
    ASSERT_TRUE(run("body:setLinearVelocity(Vec3(1, 0, 0))"));
    EXPECT_NEAR(number("Vec3.getX(body:getLinearVelocity())"), 1.0, 1e-6);
    EXPECT_NEAR(number("Vec3.getZ(body:getCenterOfMassPosition())"), 3.0, 1e-6);
    EXPECT_NEAR(number("Quat.getW(body:getCenterOfMassRotation())"), 1.0, 1e-6);
    ASSERT_TRUE(run("body:applyTorqueImpulse(Vec3(0, 0, 1))"));
    EXPECT_GT(number("Vec3.getZ(body:getAngularVelocity())"), 0.0);
    // The velocity of a point is the linear velocity plus spin cross offset. The linear part is
    // now (1, 0, 0), with no y, and a spin w about z at offset (1, 0, 0) adds (0, w, 0), so a
    // positive y can only come from the torque impulse.
    EXPECT_GT(number("Vec3.getY(body:getVelocityInLocalPoint(Vec3(1, 0, 0)))"), 0.0);
    ASSERT_TRUE(run("body:applyForce(Vec3(0, 0, 1), Vec3(0, 0, 0)) body:applyTorque(Vec3(0, 0, 0)) body:activate()"));

    // A physics component is a collision component: CollisionComponent's functions are its methods too.
    ASSERT_TRUE(run("body:enableCcd(0.5, 0.25)"));
    auto* component = static_cast<BulletPhysicsComponent*>(crate->getComponentInheritedFrom(PhysicsComponent::typeId()));
    // Two different values are used so that swapped arguments would be noticed.
    EXPECT_FLOAT_EQ(component->getRigidBody()->getCcdMotionThreshold(), 0.5f);
    EXPECT_FLOAT_EQ(component->getRigidBody()->getCcdSweptSphereRadius(), 0.25f);
    ASSERT_TRUE(run("body:disableCcd()"));
    EXPECT_FLOAT_EQ(component->getRigidBody()->getCcdMotionThreshold(), 0.0f);
    // Called as a plain function with the body as its first argument, this must reach the same
    // rigid body as the method call.
    ASSERT_TRUE(run("CollisionComponent.enableCcd(body, 0.5, 0.25)"));
    EXPECT_FLOAT_EQ(component->getRigidBody()->getCcdMotionThreshold(), 0.5f);

    EXPECT_FALSE(run("body:applyTorque()"));
    // The colon passes the body itself as an argument, so a call with empty parentheses counts as
    // 1.
    EXPECT_TRUE(endsWith(lastError(), "Got 1 arguments expected 2"));
}

// NaN and infinity stop at the bound setters: the body keeps its state.
TEST_F(PhysicsApiTest, NonFiniteVectorsAreScriptErrors) {
    Entity* crate = addScene(R"({"entity": {"id": "crate", "component": {"type": "spatial", "position": "1,2,3"},
        "component": {"type": "physics", "is-moving": true, "mass": 2}}})");
    setEntityGlobal("crate", crate);
    ASSERT_TRUE(run("body = crate:getComponentByType(PhysicsComponent.TYPE) nan = 0 / 0 inf = 1 / 0"));
    // Argument numbers include the object before the colon: the first vector is arg 2, the second
    // arg 3. Rotations have a message of their own.
    const struct {
        const char* call;
        const char* message;
    } cases[] = {
        {"body:applyImpulse(Vec3(nan, 0, 0), Vec3(0, 0, 0))", "Non-finite vector as arg 2"},
        {"body:applyImpulse(Vec3(0, 1, 0), Vec3(0, inf, 0))", "Non-finite vector as arg 3"},
        {"body:applyForce(Vec3(0, 0, -inf), Vec3(0, 0, 0))", "Non-finite vector as arg 2"},
        {"body:applyTorque(Vec3(nan, nan, nan))", "Non-finite vector as arg 2"},
        {"body:applyTorqueImpulse(Vec3(0, nan, 0))", "Non-finite vector as arg 2"},
        {"body:setLinearVelocity(Vec3(inf, 0, 0))", "Non-finite vector as arg 2"},
        {"crate:resetWorldPosition(Vec3(nan, 0, 0))", "Non-finite vector as arg 2"},
        {"crate:resetLocalPosition(Vec3(0, 0, inf))", "Non-finite vector as arg 2"},
        {"crate:resetLocalScale(Vec3(nan, 1, 1))", "Non-finite vector as arg 2"},
        {"crate:resetLocalRotation(Quat(0, 0, nan, 1))", "Non-finite rotation as arg 2"},
        {"crate:resetWorldPositionRotation(Vec3(0, 0, 0), Quat(inf, 0, 0, 1))", "Non-finite rotation as arg 3"},
        {"crate:getSpatial():resetWorldPosition(Vec3(nan, 0, 0))", "Non-finite vector as arg 2"},
        {"crate:getSpatial():resetLocalPosition(Vec3(0, inf, 0))", "Non-finite vector as arg 2"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(run(c.call)) << c.call;
        EXPECT_TRUE(endsWith(lastError(), c.message)) << c.call;
    }
    // Both sides go through the same formatter, so the check does not depend on how numbers are
    // printed.
    EXPECT_EQ(eval("Vec3.toString(crate:getWorldPosition())"), eval("Vec3.toString(Vec3(1, 2, 3))"));
    // Lengths cannot be negative, so a sum of 0 means both are 0. A NaN in either would fail the
    // comparison too.
    EXPECT_EQ(number("Vec3.length(body:getLinearVelocity()) + Vec3.length(body:getAngularVelocity())"), 0.0);
}

// --- RayTestFilter and RayTestRequest ---

class RayTestApiTest : public PhysicsApiTest {
protected:
    RayTestApiTest() {
        // Boxes of half extent 1 at x = 5, 10, 15, in groups bit 0, bit 1 and bit 2.
        addScene(R"({"entity": {"id": "boxes",
            "entity": {"id": "box5", "component": {"type": "spatial", "position": "5,0,0"},
                       "component": {"type": "collision", "filter-group": "b1"}},
            "entity": {"id": "box10", "component": {"type": "spatial", "position": "10,0,0"},
                       "component": {"type": "collision", "filter-group": "b01"}},
            "entity": {"id": "box15", "component": {"type": "spatial", "position": "15,0,0"},
                       "component": {"type": "collision", "filter-group": "b001"}}}})");
        // The tests below share these two globals, and hitNames() reads "request" by name.
        EXPECT_TRUE(run("request = RayTestRequest(world) filter = RayTestFilter(world)"));
    }
    // Hit entity names of the global request, in hit order.
    std::string hitNames() { return eval(R"((function() local t = {}
        for i = 0, request:getNumHits() - 1 do t[#t + 1] = request:getHitEntity(i):getId() end
        table.sort(t) return table.concat(t, " ") end)())"); }
};

TEST_F(RayTestApiTest, AQueuedTestCompletesInTheNextFixedStep) {
    ASSERT_TRUE(run("request:rayTestClosest(Vec3(0, 0, 0), Vec3(20, 0, 0))"));
    // Queueing alone gives no answer: until the step the request is incomplete and reports no
    // hits.
    EXPECT_EQ(eval("request:isComplete()"), "false");
    EXPECT_EQ(number("request:getNumHits()"), 0.0);
    ASSERT_TRUE(fixedStep());
    EXPECT_EQ(eval("request:isComplete()"), "true");
    EXPECT_EQ(number("request:getNumHits()"), 1.0);
    EXPECT_EQ(eval("request:getHitEntity(0):getId()"), "box5");
    // The near face of box5 is at x = 5 - 1 = 4, and 4 / 20 = 0.2. Relative to the box centre the
    // same point is 4 - 5 = -1, and the normal points back towards the origin of the ray.
    EXPECT_NEAR(number("request:getHitFraction(0)"), 0.2, 1e-5);
    EXPECT_NEAR(number("Vec3.getX(request:getHitWorldPosition(0))"), 4.0, 1e-4);
    EXPECT_NEAR(number("Vec3.getX(request:getHitWorldNormal(0))"), -1.0, 1e-4);
    EXPECT_NEAR(number("Vec3.getX(request:getHitLocalPosition(0))"), -1.0, 1e-4);
    EXPECT_NEAR(number("Vec3.getX(request:getRayTarget())"), 20.0, 0.0);
    // With one hit, index 1 is the first past the end. It gives nil rather than a script error, as
    // does the much larger 16.
    EXPECT_EQ(eval("request:getHitFraction(1)"), "nil");
    EXPECT_EQ(eval("request:getHitFraction(16)"), "nil");
}

TEST_F(RayTestApiTest, ASecondQueuedTestReplacesTheFirst) {
    ASSERT_TRUE(run("request:rayTest(Vec3(0, 0, 0), Vec3(20, 0, 0))"));
    // The boxes reach only up to y = 1, so this ray misses them, while the first one would hit all
    // three. No hits and an origin at y = 5 show that just the second test was answered.
    ASSERT_TRUE(run("request:rayTest(Vec3(0, 5, 0), Vec3(20, 5, 0))"));
    ASSERT_TRUE(fixedStep());
    EXPECT_EQ(eval("request:isComplete()"), "true");
    EXPECT_EQ(number("request:getNumHits()"), 0.0);
    EXPECT_EQ(number("Vec3.getY(request:getRayOrigin())"), 5.0);
    EXPECT_EQ(eval("request:getHitEntity(0)"), "nil");
}

TEST_F(RayTestApiTest, ImmediateTestsGiveTheirOwnHitsAndAQueuedAnswerReplacesThem) {
    ASSERT_TRUE(run("request:rayTestSync(Vec3(0, 0, 0), Vec3(20, 0, 0))"));
    // Names are sorted as text, so "box10" and "box15" come before "box5". The order says nothing
    // about distance.
    EXPECT_EQ(hitNames(), "box10 box15 box5");
    // The ray ends at x = 7, between box5 (4 to 6) and box10 (9 to 11). The earlier hits must be
    // replaced, not added to.
    ASSERT_TRUE(run("request:rayTestSync(Vec3(0, 0, 0), Vec3(7, 0, 0))"));
    EXPECT_EQ(hitNames(), "box5");

    // Cast backwards from x = 20, so its closest hit is box15, which sets its answer apart from
    // that of the immediate test.
    ASSERT_TRUE(run("request:rayTestClosest(Vec3(20, 0, 0), Vec3(0, 0, 0))"));
    ASSERT_TRUE(run("request:rayTestSync(Vec3(0, 0, 0), Vec3(20, 0, 0))"));
    // The immediate test marks the request complete although the queued one is still waiting; it
    // neither cancels nor answers that one.
    EXPECT_EQ(eval("request:isComplete()"), "true");
    EXPECT_EQ(hitNames(), "box10 box15 box5");
    ASSERT_TRUE(fixedStep());
    // The step delivers the queued answer, which overwrites the three immediate hits.
    EXPECT_EQ(hitNames(), "box15");
    ASSERT_TRUE(run("request:rayTestClosestSync(Vec3(0, 0, 0), Vec3(20, 0, 0), nil, 3)"));
    EXPECT_EQ(hitNames(), "box5");
}

TEST_F(RayTestApiTest, FiltersSelectGroups) {
    struct Case {
        const char* setup;
        const char* hits;
    };
    // A name's place in the array is its bit: a is 0, b is 1, c is 2, matching the groups of the
    // boxes. The vector is a temporary, so its data is valid only during this call.
    physics->setCollisionFilters(std::vector<HashId>{HashId("a"), HashId("b"), HashId("c")}.data(), 3);
    // Rows with setMaskBits give bit numbers, not a mask: {0, 2} means 1 + 4 = 5 and selects box5
    // and box15. Names that no filter has add no bit, and a mask of 0 hits nothing.
    const Case cases[] = {
        {"filter:setMaskBits({0, 2})", "box15 box5"},
        {"filter:setMaskBits({1})", "box10"},
        {"filter:setMaskBits({40})", ""},  // bits past 15 are ignored: mask 0
        {"filter:setMaskBits({})", ""},
        {"filter:set({'c'})", "box15"},
        {"filter:set({'a', 'b'})", "box10 box5"},
        {"filter:set({'unknown'})", ""},
        {"filter:set({'#99'})", ""},
    };
    // The same filter object serves all rows, so each call must replace the previous mask: {1}
    // after {0, 2} leaves box10 alone.
    for (const Case& c : cases) {
        ASSERT_TRUE(run(c.setup)) << c.setup;
        ASSERT_TRUE(run("request:rayTestSync(Vec3(0, 0, 0), Vec3(20, 0, 0), filter)")) << c.setup;
        EXPECT_EQ(hitNames(), c.hits) << c.setup;
    }
}

TEST_F(RayTestApiTest, BadArgumentsAreScriptErrors) {
    struct Case {
        const char* code;
        const char* error;
    };
    // Filter names are keyed 1 to 16, as in a Lua list. The rows try the keys just outside, 0 and
    // 17, and a key that is no number.
    const Case cases[] = {
        {"request:rayTest(Vec3(0, 0, 0), Vec3(1, 0, 0), nil, 0, 7)", "Invalid number of args, expected: 3 or 4"},
        {"request:rayTestSync(Vec3(0, 0, 0))", "Invalid number of args, expected: 3 or 4"},
        {"filter:setMaskBits(3)", "Invalid argument; not a table"},
        {"filter:set(3)", "Invalid argument; not a table"},
        {"filter:set({[17] = 'a'})", "Invalid filter name key; expected 1 to 16"},
        {"filter:set({[0] = 'a'})", "Invalid filter name key; expected 1 to 16"},
        {"filter:set({x = 'a'})", "Invalid filter name key; expected 1 to 16"},
        {"request:getNumHits(1)", "Got 2 arguments expected 1"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(run(c.code)) << c.code;
        EXPECT_TRUE(endsWith(lastError(), c.error)) << c.code;
    }
}

TEST_F(RayTestApiTest, AQueuedTestWithoutAFreeRecordIsAScriptError) {
    // Takes records until the pool returns null, so that the script's request finds none left.
    std::vector<PhysicsRayTestRequest*> taken;
    while (PhysicsRayTestRequest* request = physics->allocRayTestRequest()) taken.push_back(request);
    EXPECT_FALSE(run("request:rayTest(Vec3(0, 0, 0), Vec3(20, 0, 0))"));
    EXPECT_TRUE(endsWith(lastError(), "No free ray test request (all 256 in use)"));
    // The records go back before the retry. The same request object then works, so the refused
    // call has not left it in a broken state.
    for (PhysicsRayTestRequest* request : taken) physics->freeRayTestRequest(request);
    ASSERT_TRUE(run("request:rayTest(Vec3(0, 0, 0), Vec3(20, 0, 0))"));
    ASSERT_TRUE(fixedStep());
    EXPECT_EQ(number("request:getNumHits()"), 3.0);
}

// A collected request withdraws its test; the freed record is never called back (ASan would see it).
TEST_F(RayTestApiTest, ACollectedRequestIsNeverCalledBack) {
    // r goes out of scope at "end" and can be collected. Two collections are run because in Lua
    // the first one calls finalizers and a later one releases the objects. Cancelling the global
    // request, which has nothing queued, must do no harm.
    ASSERT_TRUE(run("do local r = RayTestRequest(world) r:rayTest(Vec3(0, 0, 0), Vec3(20, 0, 0)) end "
                    "request:cancel() collectgarbage() collectgarbage()"));
    ASSERT_TRUE(fixedStep());
    // Every record is free again.
    std::vector<PhysicsRayTestRequest*> taken;
    while (PhysicsRayTestRequest* request = physics->allocRayTestRequest()) taken.push_back(request);
    // The pool hands out its full size again only if the collected request gave its record back.
    EXPECT_EQ(taken.size(), size_t{kRayTestPoolSize});
    for (PhysicsRayTestRequest* request : taken) physics->freeRayTestRequest(request);
    EXPECT_EQ(eval("request:isComplete()"), "true");
}

// A hit entity freed since the test is not read: its slot may hold another entity by now.
TEST_F(RayTestApiTest, AHitEntityDeletedSinceTheTestGivesNil) {
    ASSERT_TRUE(run("request:rayTestClosestSync(Vec3(0, 0, 0), Vec3(20, 0, 0))"));
    EXPECT_EQ(eval("request:getHitEntity(0):getId()"), "box5");
    Entity* box = world->getRootEntity()->findChildById(hashName("box5"));
    // Detaching frees the entity, as nothing else holds it, so the pointer must not be used after
    // this line.
    box->detach();
    EXPECT_EQ(eval("request:getHitEntity(0)"), "nil");
    // The new entity may land in the freed slot. The request must still answer nil and not take
    // the newcomer for box5.
    Entity* reuse = addScene(R"({"entity": {"id": "newcomer", "component": {"type": "spatial"}}})");
    ASSERT_NE(reuse, nullptr);
    EXPECT_EQ(eval("request:getHitEntity(0)"), "nil");
    // Only the entity is looked up anew; numbers such as the fraction stay readable after it is
    // gone.
    EXPECT_NEAR(number("request:getHitFraction(0)"), 0.2, 1e-5);
}

// Without physics nothing would answer: every test completes at once with no hits, and filter
// names give no bits.
class NoPhysicsRayTestTest : public PhysicsScriptFixture {
protected:
    // The arguments ask for no extra component types and no physics.
    NoPhysicsRayTestTest() : PhysicsScriptFixture(nullptr, false) {}
};

TEST_F(NoPhysicsRayTestTest, TestsCompleteAtOnceWithoutHits) {
    ASSERT_TRUE(run("request = RayTestRequest(world) filter = RayTestFilter(world) filter:set({'a'})"));
    // The queued and the immediate variants behave alike here: with no step to wait for, even a
    // queued test is complete when the call returns.
    for (const char* call : {"rayTest", "rayTestClosest", "rayTestSync", "rayTestClosestSync"}) {
        ASSERT_TRUE(run(std::string("request:") + call + "(Vec3(0, 0, 0), Vec3(20, 0, 0), filter)")) << call;
        EXPECT_EQ(eval("request:isComplete()"), "true") << call;
        EXPECT_EQ(eval("request:getNumHits()"), "0") << call;
    }
    // A later tick must not bring a late answer.
    ASSERT_TRUE(world->tick(16));
    EXPECT_EQ(eval("request:getNumHits()"), "0");
}

// A script walks the character over a static floor, reads where the controller took it and jumps
// it off the floor: the controller keeps its own position, the entity's transform stays put.
// A camera's ray for a click, cast as a script casts it: perspective and orthographic cameras with
// near planes of 0.25, 0.5 and 2 (far 50), each looking along +y at a thin box just past its near
// plane, 2 to 22 cm behind it.
class CameraRayTest : public PhysicsScriptFixture {
protected:
    // The camera type is registered through the callback, so that the scene below can create
    // cameras.
    CameraRayTest() : PhysicsScriptFixture([](ComponentManager& components) { CameraComponent::registerType(components); }) {
        engine->setScreenPointSize(Vector2{800.0f, 600.0f});
        std::string rig = R"({"entity": {"id": "rig")";
        int i = 0;
        for (const char* ortho : {"false", "true"}) {
            for (const char* near : {"0.25", "0.5", "2"}) {
                // The declarators are evaluated in order, so x still uses the old i and the
                // increment comes last: the third camera gets x = 20 and n = "2".
                const std::string x = std::to_string(10 * i), n = std::to_string(i++);
                rig += R"(, "entity": {"id": "eye)" + n + R"(", "component": {"type": "spatial", "position": ")" + x +
                       R"(,0,0"}, "component": {"type": "camera", "name": "cam)" + n + R"(", "near": )" + near +
                       R"(, "far": 50, "fov": 60, "ortho": )" + ortho + "}}";
                // The box is 0.1 thick to each side of its centre, which lies 0.12 past the near
                // plane. For near 0.25 the centre is at 0.37 and the box spans 0.27 to 0.47. With
                // 10 between cameras and boxes reaching 1 to each side, a ray can meet only its
                // own box.
                rig += R"(, "entity": {"id": "box)" + n + R"(", "component": {"type": "spatial", "position": ")" + x +
                       "," + std::to_string(std::stof(near) + 0.12f) +
                       R"(,0"}, "component": {"type": "collision", "size": "1,0.1,1"}})";
            }
        }
        addScene(rig + "}}");
        EXPECT_TRUE(run("request = RayTestRequest(world)"));
    }
};

TEST_F(CameraRayTest, TheRayStartsOnTheNearPlaneAndHitsWhatIsJustPastIt) {
    // In the order in which the constructor builds the cameras: three perspective ones, then three
    // orthographic.
    const double nears[] = {0.25, 0.5, 2, 0.25, 0.5, 2};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(testing::Message() << (i < 3 ? "perspective" : "orthographic") << " near " << nears[i]);
        const std::string n = std::to_string(i);
        // The viewport state is updated first because no tick has run that could have done it.
        // Vectors are indexed from 0, so [1] is y, the axis the camera looks along.
        ASSERT_TRUE(run("cam = world:findComponent('cam" + n + "') cam:updateViewportWorldState() "
                        "local start, direction = cam:getRayAtScreenPos(Vec2(0, 0)) "
                        "ahead, along = start[1], direction[1] "
                        "request:rayTestClosestSync(start, start + direction * 50)"));
        EXPECT_NEAR(number("ahead"), nears[i], 1e-4);
        EXPECT_NEAR(number("along"), 1.0, 1e-5);
        // This has to be an ASSERT: without a hit, getHitEntity(0) would give nil and the next
        // line would only add a script error.
        ASSERT_EQ(number("request:getNumHits()"), 1.0);
        EXPECT_EQ(eval("request:getHitEntity(0):getId()"), "box" + n);
    }
}

// Fixture with the character controller type registered in addition to what the base provides.
class CharacterApiTest : public PhysicsScriptFixture {
protected:
    CharacterApiTest()
        : PhysicsScriptFixture([](ComponentManager& components) {
              BulletCharacterControllerComponent::registerType(components);
          }) {}
};

TEST_F(CharacterApiTest, AScriptWalksReadsAndJumpsTheCharacter) {
    // The floor's top is at z = -0.5 + 0.5 = 0. The sphere of radius 0.5 starts at 0.55, so it has
    // 5 cm to fall.
    Entity* scene = addScene(R"({"entity": {"id": "yard",
        "entity": {"id": "floor", "component": {"type": "spatial", "position": "0,0,-0.5"},
                   "component": {"type": "collision", "size": "20,20,0.5", "filter-mask": "b1"}},
        "entity": {"id": "walker", "component": {"type": "spatial", "position": "0,0,0.55"},
                   "component": {"type": "character", "radius": 0.5, "jump-force": 4}}}})");
    ASSERT_NE(scene, nullptr);
    setEntityGlobal("walker", scene->getChildById(hashName("walker")));
    ASSERT_TRUE(run("character = walker:getComponentByType(BulletCharacterControllerComponent.TYPE)"));
    // The Bullet component uses the metatable of the general character class, so scripts need no
    // functions specific to Bullet.
    EXPECT_EQ(eval("getmetatable(character) == CharacterComponent_mt"), "true");

    // Settled on the floor: the sphere rests at its radius.
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(fixedStep());
    EXPECT_NEAR(number("character:getPosition()[2]"), 0.5, 0.01);

    // 2 m/s along x for 0.8 s.
    ASSERT_TRUE(run("character:setWalkDirection(Vec3(2, 0, 0))"));
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(fixedStep());
    // 50 steps cover the 0.8 s, so one step is 16 ms, and 2 m/s * 0.8 s = 1.6 m.
    EXPECT_NEAR(number("character:getPosition()[0]"), 1.6, 0.05);
    EXPECT_NEAR(number("character:getPosition()[2]"), 0.5, 0.01);
    // Code that needs the character's place must ask the controller: the entity's own position
    // still reads 0 after the walk.
    EXPECT_NEAR(number("walker:getLocalPosition()[0]"), 0.0, 1e-6);

    // The walk is stopped first, so that x can be checked after the jump as well.
    ASSERT_TRUE(run("character:setWalkDirection(Vec3(0, 0, 0)) character:jump() character:refresh()"));
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(fixedStep());
    // After 10 steps, or 0.16 s, the sphere must have risen at least 0.4 above its resting height
    // of 0.5.
    EXPECT_GT(number("character:getPosition()[2]"), 0.9);
    EXPECT_NEAR(number("character:getPosition()[0]"), 1.6, 0.05);

    EXPECT_FALSE(run("character:setWalkDirection()"));
    // The direction is refused before it reaches the controller, so no NaN can enter its position.
    EXPECT_FALSE(run("character:setWalkDirection(Vec3(0 / 0, 0, 0))"));
    EXPECT_NE(lastError().find("Non-finite vector as arg 2"), std::string::npos);
    // Refused calls are plain script errors and must not put the engine into its fatal state.
    EXPECT_FALSE(engine->hasFatalError());
}

}  // namespace
}  // namespace vell::test
