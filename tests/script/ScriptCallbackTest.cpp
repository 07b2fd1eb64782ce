// Every engine call into a script method, with handlers that take away what the engine is still
// working on: the entity of the component called (detached, so it is freed, or deconstructed, so
// its component leaves its systems) and the entity of an object argument. Run under
// AddressSanitizer: a use of freed memory is a failure even where the records look right. Each
// case also says that no call reaches a component after it has left its systems.

#include "PhysicsScriptSupport.h"
#include "ScriptSceneSupport.h"

#include "components/SkeletalAnimationComponent.h"
#include "physics/bullet/CollisionComponent.h"
#include "scene/SpatialComponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vell::test {
namespace {

// What the victim's handler does to its own entity, e.
struct Action {
    const char* name;
    const char* code;
    bool detaches;
};
const Action kOwnActions[] = {
    {"detach", "e:detach()", true},
    {"deconstruct", "e:deconstruct()", false},
};

// hooks.<method> records "<entity id>" of each call and, on the entity "victim", runs code (with
// e its entity and the engine's arguments in ...).
std::string hookCode(const char* method, const char* code) {
    return std::string("hooks = {") + method +
           " = function(self, ...) local e = self:getEntity() Probe.record(e:getId()) "
           "if e:getId() == 'victim' then " +
           code + " end end}";
}

class ScriptCallbackTest : public ScriptSceneFixture {
protected:
    ScriptCallbackTest() {
        ComponentManager* components = engine->getComponentManager();
        components->reopenRegistration();
        SkeletalAnimationComponent::registerType(*components);
        components->finishRegistration();
        publishComponentConstants(*scripts, *components);
    }
    ~ScriptCallbackTest() override { run("hooks = nil"); }

    std::string sortedRecords() {
        std::vector<std::string> list = takeRecordList();
        std::sort(list.begin(), list.end());
        std::string text;
        for (const std::string& record : list) text += (text.empty() ? "" : "; ") + record;
        return text;
    }
    Entity* rootChild(const char* id) { return world->getRootEntity()->getChildById(hashName(id)); }
    static std::string hookEntity(const char* id, const char* more = "") {
        return std::string(R"({"entity": {"id": ")") + id +
               R"(", "component": {"type": "spatial"}, "component": {"type": "script", "class": "Hook"})" + more + "}}";
    }

public:
    // The engine calls the cases fire.
    void tick() { ASSERT_TRUE(world->tick(world->getFixedStepMs())); }
    void background() { engine->notifyEnterBackground(); }
    void poke() { ASSERT_TRUE(run("sender:sendEvent('poke')")) << lastError(); }
};

// The sites on the victim's own script component (and the animation component that calls it).
TEST_F(ScriptCallbackTest, AHandlerMayTakeAwayItsOwnEntity) {
    // Five frames a step, each with an event: the loop goes on after the first unless stopped.
    static constexpr char kSkeletal[] = R"(, "component": {"type": "skeletal-animation", "name": "dance",
        "animation-ids": "run", "animation-frames": "0,30", "animation-events": "1,1;2,2;3,3;4,4;5,5;6,6",
        "animation-freq": 30})";
    struct Site {
        const char* name;
        const char* method;
        const char* more;
        void (ScriptCallbackTest::*fire)();  // null: constructing the entity calls it
        const char* records;
    };
    const Site sites[] = {
        // "later" has the same class: its call still happens (records sorted, as the order of
        // ticks is not the order of registration).
        {"init", "init", "", nullptr, "later; victim"},
        {"tick", "tick", "", &ScriptCallbackTest::tick, "later; victim"},
        {"application event", "onApplicationEnterBackground", "", &ScriptCallbackTest::background, "later; victim"},
        {"event", "poke", "", &ScriptCallbackTest::poke, "later; victim"},
        {"animation event", "animationEvent", kSkeletal, &ScriptCallbackTest::tick, "victim"},
    };
    for (const Site& site : sites) {
        for (const Action& action : kOwnActions) {
            SCOPED_TRACE(std::string(site.name) + ", " + action.name);
            Entity* sender = addScene(R"({"entity": {"id": "sender", "component": {"type": "script", "class": "Quiet"}}})");
            setGlobal("sender", findScriptComponentInParents(sender, 0)->getScriptObject());
            if (site.fire == nullptr) {
                ASSERT_TRUE(run(hookCode(site.method, action.code)));
            }
            const uint32_t freeBefore = engine->getEntityContext()->getFreeCount();
            Entity* victim = addScene(hookEntity("victim", site.more));
            Entity* later = addScene(hookEntity("later"));
            if (site.fire != nullptr) {
                if (Component* skeletal = victim->getComponentByType(SkeletalAnimationComponent::typeId())) {
                    skeletal->getMutableProperties().mutableValue(SkeletalAnimationComponent::PlaybackRateProperty).floatValue =
                        5.0f / 30.0f / (static_cast<float>(world->getFixedStepMs()) / 1000.0f);
                    ASSERT_TRUE(run("world:findComponent('dance'):changeAnimation('run', 0, 0, true)"));
                }
                takeRecords();
                ASSERT_TRUE(run(hookCode(site.method, action.code)));
                (this->*site.fire)();
            }
            EXPECT_EQ(sortedRecords(), site.records);
            if (action.detaches) {
                EXPECT_EQ(rootChild("victim"), nullptr);
                EXPECT_EQ(engine->getEntityContext()->getFreeCount(), freeBefore - 1) << "only 'later' is left";
            } else {
                EXPECT_EQ(rootChild("victim"), victim);
                EXPECT_FALSE(victim->isConstructed());
            }
            EXPECT_FALSE(engine->hasFatalError()) << lastError();
            ASSERT_TRUE(run("hooks = nil"));
            tick();
            if (!action.detaches) victim->detach();
            later->detach();
            sender->detach();
        }
    }
}

// An event's argument outlives the dispatch: a receiver that takes away the argument's entity
// leaves the later receivers a twin they can still use.
TEST_F(ScriptCallbackTest, AReceiverMayTakeAwayTheEventsArgument) {
    for (const Action& action : {Action{"detach", "argument:getEntity():detach()", true},
                                 Action{"deconstruct", "argument:getEntity():deconstruct()", false}}) {
        SCOPED_TRACE(action.name);
        Entity* sender = addScene(R"({"entity": {"id": "sender", "component": {"type": "script", "class": "Quiet"}}})");
        Entity* argument = addScene(R"({"entity": {"id": "arg", "component": {"type": "script", "class": "Quiet"}}})");
        Entity* first = addScene(hookEntity("first"));
        Entity* second = addScene(hookEntity("second"));
        setGlobal("sender", findScriptComponentInParents(sender, 0)->getScriptObject());
        setGlobal("sent", findScriptComponentInParents(argument, 0)->getScriptObject());
        ASSERT_TRUE(run(std::string("hooks = {poke = function(self, argument) local id = self:getEntity():getId() "
                                    "Probe.record(id .. ' ' .. argument:getEntity():getId()) "
                                    "if id == 'first' then ") +
                        action.code + " end end}"));
        ASSERT_TRUE(run("sender:sendEvent('poke', sent) sent = nil")) << lastError();
        EXPECT_EQ(takeRecords(), "first arg; second arg");
        EXPECT_EQ(rootChild("arg") == nullptr, action.detaches);
        EXPECT_FALSE(engine->hasFatalError()) << lastError();
        ASSERT_TRUE(run("hooks = nil"));
        if (!action.detaches) argument->detach();
        for (Entity* entity : {sender, first, second}) entity->detach();
    }
}

// A handler's script error is reported and stops the world it ran in, also when the handler took
// its entity out of that world first.
TEST_F(ScriptCallbackTest, AFailingHandlerThatDetachedItsEntityStillStopsTheWorld) {
    addScene(hookEntity("victim"));
    ASSERT_TRUE(run(hookCode("tick", "e:detach() error('after detach')")));
    EXPECT_FALSE(world->tick(world->getFixedStepMs()));
    EXPECT_TRUE(engine->hasFatalError());
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors.back().message.find("after detach"), std::string::npos) << errors.back().message;
}

// A trigger whose handler takes away its own entity or the other one, for each handler kind.
class TriggerCallbackTest : public PhysicsScriptFixture {
protected:
    TriggerCallbackTest() {
        EXPECT_TRUE(loaded);
        EXPECT_TRUE(worldReady);
    }
    ~TriggerCallbackTest() override { run("hooks = nil"); }
};

TEST_F(TriggerCallbackTest, AHandlerMayTakeAwayEitherEntity) {
    struct Site {
        const char* method;
        uint32_t stepsBefore;  // steps before the handler is set
        bool leave;            // move the trigger away before the step that calls it
    };
    const Site sites[] = {
        {"onEnterCollision", 0, false},
        {"onCollision", 1, false},
        {"onContact", 0, false},
        {"onLeaveCollision", 1, true},
    };
    const Action actions[] = {
        kOwnActions[0],
        kOwnActions[1],
        {"detach other", "select(2, ...):detach()", false},
    };
    for (const Site& site : sites) {
        for (const Action& action : actions) {
            SCOPED_TRACE(std::string(site.method) + ", " + action.name);
            Entity* pair = addScene(R"({"entity": {"id": "pair",
                "entity": {"id": "victim", "component": {"type": "spatial"},
                    "component": {"type": "collision", "is-trigger": true},
                    "component": {"type": "script", "class": "Hook"}},
                "entity": {"id": "ball", "component": {"type": "spatial", "position": "0,0,0.5"},
                    "component": {"type": "physics", "is-moving": true, "filter-mask": "b1"}}}})");
            ASSERT_NE(pair, nullptr);
            Entity* victim = pair->getChildById(hashName("victim"));
            for (uint32_t i = 0; i < site.stepsBefore; ++i) ASSERT_TRUE(fixedStep());
            if (site.leave) victim->getSpatial()->resetLocalPosition(Vector3{100.0f, 0.0f, 0.0f});
            takeRecordList();
            ASSERT_TRUE(run(hookCode(site.method, action.code)));
            ASSERT_TRUE(fixedStep()) << lastError();
            EXPECT_EQ(takeRecords(), "victim") << "one call, and none after the entity went";
            if (action.detaches) {
                EXPECT_EQ(pair->getChildById(hashName("victim")), nullptr);
            } else if (std::string(action.name) == "deconstruct") {
                EXPECT_FALSE(victim->isConstructed());
            } else {
                EXPECT_EQ(pair->getChildById(hashName("ball")), nullptr);
            }
            ASSERT_TRUE(run("hooks = nil"));
            ASSERT_TRUE(fixedStep());
            EXPECT_FALSE(engine->hasFatalError()) << lastError();
            pair->detach();
        }
    }
}

}  // namespace
}  // namespace vell::test
