// The "script" component in a real world: which ticks a class registers, the arguments of the
// engine's calls, "init" order, sleeping, application events, meta-file events, run flag 2, and
// scripts that let go of their own entity or an ancestor while they run.

#include "ScriptSceneSupport.h"

#include "core/Hash.h"
#include "scene/ComponentManager.h"
#include "scene/EntityContext.h"
#include "scene/UpdateDispatcher.h"

#include <gmock/gmock.h>

#include <memory>

namespace vell::test {
namespace {

using testing::EndsWith;
using testing::HasSubstr;

// Scenes are built from small text pieces, and the script classes report what happens to them
// through Probe. The tests compare those records as one string, joined with "; " in the order of
// the calls.
class ScriptComponentTest : public ScriptSceneFixture {
protected:
    // Returns the bare entity object, which scene() wraps for addScene. The text in more lands
    // inside the script component right after its class, so it has to begin with a comma, as in
    // the sleeping test's extra property.
    static std::string scriptEntity(const char* id, const char* scriptClass, const std::string& more = "") {
        return std::string(R"({"id": ")") + id + R"(", "component": {"type": "spatial"}, "component": {"type": "script",
            "class": ")" + scriptClass + "\"" + more + "}}";
    }
    static std::string scene(const std::string& entity) { return "{\"entity\": " + entity + "}"; }

    // Id 0 asks for the entity's own script component under whatever name and does not climb to
    // the parents, so an entity without one gives null.
    ScriptComponent* scriptOf(Entity* entity) {
        return findScriptComponentInParents(entity, 0);
    }
};

TEST_F(ScriptComponentTest, TheBundleLoads) {
    ASSERT_TRUE(loaded) << logText();
    ASSERT_TRUE(worldReady);
    // A script class's own constants start after the script component's four properties.
    EXPECT_EQ(number("ScriptComponent.ID_SLEEPING"), 3);
    EXPECT_EQ(number("Recorder.ID_LABEL"), 4);
    EXPECT_EQ(number("Reader.ID_SPEED"), 4);
    EXPECT_EQ(eval("Recorder.TYPE == ScriptComponent.TYPE"), "false");
}

// A script class's component made without a name answers with the class's name, although its
// type id is the script component's.
TEST_F(ScriptComponentTest, AnUnnamedComponentOfAScriptClassIsNamedAfterTheClass) {
    ASSERT_TRUE(loaded) << logText();
    Entity* entity = addScene(scene(scriptEntity("a", "Quiet")));
    ComponentManager* manager = entity->getEntityContext()->getComponentManager();
    // The new component is not added to the entity here, so the test owns it and frees it through
    // the unique_ptr.
    std::unique_ptr<Component> made(manager->createComponent(entity, hashName("Recorder"), nullptr));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getTypeId(), ScriptComponent::typeId());
    EXPECT_EQ(made->getId(), hashName("Recorder"));
    EXPECT_STREQ(made->getName(), "Recorder");
    EXPECT_STREQ(scriptOf(entity)->getName(), "script") << "named after its type key, as entity files name it";
}

TEST_F(ScriptComponentTest, AClassRegistersOnlyTheTicksItDefines) {
    Entity* onlyTick = addScene(scene(scriptEntity("a", "TickOnly")));
    Entity* all = addScene(scene(scriptEntity("b", "Recorder")));
    Entity* quiet = addScene(scene(scriptEntity("c", "Quiet")));
    struct Case {
        Entity* entity;
        uint32_t kinds;
    };
    // The kinds are bits of one mask: a set bit requires a registration for that tick and a clear
    // bit requires null. Quiet has mask 0, so all four lookups must give null.
    for (const Case& c : {Case{onlyTick, TickFixedTick}, Case{all, TickPreTick | TickFixedTick | TickPostTick | TickPreRender},
                          Case{quiet, 0u}}) {
        ScriptComponent* component = scriptOf(c.entity);
        ASSERT_NE(component, nullptr);
        for (uint32_t kind : {TickPreTick, TickFixedTick, TickPostTick, TickPreRender})
            EXPECT_EQ(component->getTickRegistration(kind) != nullptr, (c.kinds & kind) != 0)
                << c.entity->getName() << " kind " << kind;
    }
}

TEST_F(ScriptComponentTest, TickMethodsReceiveTheirArguments) {
    addScene(scene(scriptEntity("a", "Recorder")));
    // Taking the records also empties them, so the comparison after the tick sees the tick calls
    // without the "init".
    EXPECT_EQ(takeRecords(), "a init");
    // Times are given in milliseconds here but reach the scripts in seconds. The preTick and
    // postTick get the whole frame, 0.025, while each tick gets the fixed step, 0.01.
    world->setFixedStep(10);
    ASSERT_TRUE(world->tick(25));
    // 25 ms: two fixed steps of 10 ms, 5 ms left over, so the interpolation factor is 0.5.
    EXPECT_EQ(takeRecords(), "a preTick 0.025; a tick 0.01; a tick 0.01; a postTick 0.025; a preRenderTick 0.5");
}

// Each tick looks the method up in the class as it is then.
TEST_F(ScriptComponentTest, TicksFollowTheClassAsTheScriptChangesItsMethod) {
    addScene(scene(scriptEntity("a", "TickOnly")));
    world->setFixedStep(10);
    struct Case {
        const char* change;
        const char* records;
    };
    // The cases run in order on the same component and build on each other. Removing the method
    // silences the tick without an error, and the last case shows that the component is still
    // registered, since a new method is called again at the next step.
    const Case cases[] = {
        {"", "a tick"},
        {"TickOnly.tick = function(self) Probe.record('replaced') end", "replaced"},
        {"TickOnly.tick = nil", ""},
        {"TickOnly.tick = function(self, seconds) Probe.record('back ' .. seconds) end", "back 0.01"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(run(c.change)) << c.change;
        ASSERT_TRUE(world->tick(10)) << c.change;
        EXPECT_EQ(takeRecords(), c.records) << c.change;
    }
    EXPECT_EQ(lastError(), "");
}

TEST_F(ScriptComponentTest, ADetachedComponentGetsNoTicksUntilItIsAttachedAndConstructedAgain) {
    Entity* entity = addScene(scene(scriptEntity("a", "TickOnly")));
    ScriptObject* twin = scriptOf(entity)->getScriptObject();
    world->setFixedStep(10);
    // The extra reference keeps the entity alive while it is outside the tree, as detaching would
    // otherwise free it. It is given back only after attachTo, when the root holds the entity
    // again.
    entity->retain();
    entity->detach();
    ASSERT_TRUE(world->tick(10));
    EXPECT_EQ(takeRecords(), "");
    entity->attachTo(world->getRootEntity());
    entity->release();
    // Attaching alone is not the whole way back: the entity is constructed again before ticks are
    // expected. The 20 ms frame then holds two steps of 10 ms, hence two records.
    ASSERT_TRUE(entity->construct());
    ASSERT_TRUE(world->tick(20));
    EXPECT_EQ(takeRecords(), "a tick; a tick");
    EXPECT_EQ(scriptOf(entity)->getScriptObject(), twin) << "the component keeps its twin";
}

TEST_F(ScriptComponentTest, ChildrenAreInitialisedBeforeTheirParentAndQuietClassesAreNotCalled) {
    addScene(scene(scriptEntity("parent", "Recorder", "") + "" ));
    takeRecords();
    std::string tree = R"({"entity": {"id": "top", "component": {"type": "script", "class": "Recorder"},
        "entity": {"id": "left", "component": {"type": "script", "class": "Recorder"},
            "entity": {"id": "deep", "component": {"type": "script", "class": "Recorder"}}},
        "entity": {"id": "right", "component": {"type": "script", "class": "Quiet"}},
        "entity": {"id": "last", "component": {"type": "script", "class": "Recorder"}}}})";
    addScene(tree);
    // Children come before their parent and siblings keep their order in the text: deep, then
    // left, then last, then top. The entity "right" is of class Quiet and leaves no record.
    EXPECT_EQ(takeRecords(), "deep init; left init; last init; top init");
}

TEST_F(ScriptComponentTest, SleepingComponentsGetInitButNoTicksUntilAwake) {
    // The component is asleep from the moment it is loaded, which holds back its ticks but not its
    // "init".
    Entity* entity = addScene(scene(scriptEntity("a", "Recorder", R"(, "sleeping": true)")));
    EXPECT_EQ(takeRecords(), "a init");
    world->setFixedStep(10);
    ASSERT_TRUE(world->tick(10));
    EXPECT_EQ(takeRecords(), "");
    setGlobal("component", scriptOf(entity)->getScriptObject());
    ASSERT_TRUE(run("component:awake()"));
    ASSERT_TRUE(world->tick(10));
    // The frame is exactly one step long, so nothing is left over and the interpolation factor is
    // 0.
    EXPECT_EQ(takeRecords(), "a preTick 0.01; a tick 0.01; a postTick 0.01; a preRenderTick 0");
    // Setting the property through the component API suspends at once, like sleep().
    ASSERT_TRUE(run("component:setProperty(ScriptComponent.ID_SLEEPING, true)"));
    EXPECT_TRUE(scriptOf(entity)->isSleeping());
    ASSERT_TRUE(world->tick(10));
    EXPECT_EQ(takeRecords(), "");
    // Both calls run in one script with no frame between them, so the later sleep() decides and
    // the next frame brings no tick.
    ASSERT_TRUE(run("component:awake() component:sleep()"));
    ASSERT_TRUE(world->tick(10));
    EXPECT_EQ(takeRecords(), "");
}

TEST_F(ScriptComponentTest, ApplicationEventsCallTheirMethods) {
    Entity* entity = addScene(scene(scriptEntity("a", "Recorder")));
    addScene(scene(scriptEntity("b", "TickOnly")));
    takeRecords();
    EXPECT_EQ(engine->getApplicationEventListenerCount(), 1u) << "only classes with the methods listen";
    engine->notifyEnterBackground();
    engine->notifyEnterForeground();
    EXPECT_EQ(takeRecords(), "a background; a foreground");
    // Detaching drops the last reference to the entity, and its component must take itself off the
    // engine's listener list on the way.
    entity->detach();
    EXPECT_EQ(engine->getApplicationEventListenerCount(), 0u);
}

TEST_F(ScriptComponentTest, EventsReachTheirReceiversInRegistrationOrder) {
    Entity* first = addScene(scene(scriptEntity("first", "Recorder")));
    addScene(scene(scriptEntity("other", "TickOnly")));
    addScene(scene(scriptEntity("second", "Recorder")));
    takeRecords();
    // The sender is the first Recorder, and a TickOnly entity sits between the two receivers. Each
    // record names the receiver, the event and the entity of the argument, or "none" when no
    // argument was sent.
    setGlobal("sender", scriptOf(first)->getScriptObject());
    setGlobal("quiet", findScriptComponentInParents(world->getRootEntity()->getChildById(hashName("other")), 0)
                           ->getScriptObject());
    // The sender receives its own event: its class lists it.
    ASSERT_TRUE(run("sender:sendEvent('ping', sender)"));
    EXPECT_EQ(takeRecords(), "first ping first; second ping first");
    ASSERT_TRUE(run("sender:sendEvent('ping')"));
    EXPECT_EQ(takeRecords(), "first ping none; second ping none");
    // A numbered event reaches the receivers of its id but names no method.
    EXPECT_EQ(world->getMessageDispatcher()->receiverCount(42), 2u);
    ASSERT_TRUE(run("sender:sendEvent('#42', sender)"));
    EXPECT_EQ(takeRecords(), "");
    // Events the class does not list, and wrong counts.
    ASSERT_TRUE(run("quiet:sendEvent('ping', quiet)"));
    EXPECT_EQ(takeRecords(), "first ping other; second ping other");
    // The colon call passes the component itself as the first argument, so the expected 2 or 3
    // mean the event name with or without an argument, and this call has just 1.
    EXPECT_FALSE(run("sender:sendEvent()"));
    EXPECT_THAT(lastError(), EndsWith("Invalid number of args, expected: 2 or 3"));
    // Detaching the first Recorder withdraws its subscription, which leaves the second as the one
    // receiver.
    first->detach();
    EXPECT_EQ(world->getMessageDispatcher()->receiverCount(hashName("ping")), 1u);
}

TEST_F(ScriptComponentTest, ScriptComponentFunctions) {
    Entity* entity = addScene(scene(scriptEntity("a", "Quiet")));
    setGlobal("component", scriptOf(entity)->getScriptObject());
    EXPECT_EQ(eval("component:getEntity():getId()"), "a");
    EXPECT_EQ(eval("component:getWorld() == world"), "true");
    EXPECT_EQ(eval("component:getEntity() == component:getEntity()"), "true");
    // The component has no "name" in its text, so its id falls back to its type key.
    EXPECT_EQ(eval("component:getId()"), "script");
}

TEST_F(ScriptComponentTest, FindScriptComponentInParents) {
    Entity* top = addScene(R"({"entity": {"id": "top", "component": {"type": "script", "class": "Quiet", "name": "brain"},
        "component": {"type": "spatial", "name": "body"},
        "entity": {"id": "child", "component": {"type": "spatial"}}}})");
    Entity* child = top->getChildById(hashName("child"));
    // The parent has a script component, yet the child gets null: the search climbs only when it
    // is given a name's hash, as the lookup of "brain" from the child shows.
    EXPECT_EQ(findScriptComponentInParents(child, 0), nullptr);
    EXPECT_EQ(findScriptComponentInParents(top, 0), top->getComponentById(hashName("brain")));
    EXPECT_EQ(findScriptComponentInParents(child, hashName("brain")), top->getComponentById(hashName("brain")));
    EXPECT_EQ(findScriptComponentInParents(child, hashName("none")), nullptr);
    // A name that nobody has gives null, but a name that belongs to a component of another type is
    // a fatal error, so a mistaken name does not pass for a missing script.
    EXPECT_FATAL(findScriptComponentInParents(child, hashName("body")),
                 "Cannot cast component 'body' to type 'script'");
}

// Under ASan: the component that runs is freed only once its call has returned.
TEST_F(ScriptComponentTest, AScriptMayDetachItsOwnEntityInTick) {
    Entity* entity = addScene(scene(scriptEntity("a", "Detacher")));
    // Taken while the entity is in use, so returning it to the pool must raise the count by
    // exactly one.
    const uint32_t freeBefore = engine->getEntityContext()->getFreeCount();
    (void)entity;
    world->setFixedStep(10);
    ASSERT_TRUE(world->tick(10));
    EXPECT_EQ(takeRecords(), "detached a nil");
    EXPECT_EQ(world->getRootEntity()->getNumChildren(), 0u);
    EXPECT_EQ(engine->getEntityContext()->getFreeCount(), freeBefore + 1) << "the entity went back to its pool";
    // A further step after the entity is gone would show up a tick registration left behind.
    ASSERT_TRUE(world->tick(10));
}

TEST_F(ScriptComponentTest, AnEventMayDetachTheReceiversParentWithALaterReceiverInside) {
    Entity* parent = addScene(R"({"entity": {"id": "parent",
        "entity": {"id": "bomb", "component": {"type": "script", "class": "Detacher"}},
        "entity": {"id": "later", "component": {"type": "script", "class": "Recorder"}}}})");
    Entity* sender = addScene(scene(scriptEntity("sender", "Recorder")));
    (void)parent;
    takeRecords();
    setGlobal("sender", scriptOf(sender)->getScriptObject());
    // The handler of "bomb" detaches the parent in the middle of the dispatch, and "later" goes
    // with it. The dispatcher must not go on to a receiver that this has freed.
    ASSERT_TRUE(run("sender:sendEvent('boom', sender)"));
    EXPECT_EQ(takeRecords(), "dropped parent of bomb");
    EXPECT_EQ(world->getRootEntity()->getNumChildren(), 1u);
    // One child of the root is left, the sender, and its answer is the single record: "later" no
    // longer receives the ping it would have answered as a Recorder.
    ASSERT_TRUE(run("sender:sendEvent('ping', sender)"));
    EXPECT_EQ(takeRecords(), "sender ping sender");
}

// Under ASan: "init" may let go of its own entity, or of a later sibling whose "init" has not run
// yet; the siblings after them are still initialised.
TEST_F(ScriptComponentTest, InitMayDetachItsOwnEntityOrALaterSibling) {
    struct Case {
        const char* name;
        const char* drop;  // resolved from the first child's entity
        const char* records;
        uint32_t childrenLeft;
    };
    // The path starts at "first", so "^/second" goes up to the parent and down to the sibling.
    // There "second" is gone before its turn and leaves no record, but "third" still gets its
    // "init". Either way one of the three children is removed and two are left.
    const Case cases[] = {
        {"own entity", "", "first init; second init; third init", 2},
        {"next sibling", "^/second", "first init; third init", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The hook has to be set before the scene is added, because "init" runs while addScene
        // constructs the entities. It records first and detaches afterwards, so "first init"
        // appears even when the entity drops itself.
        ASSERT_TRUE(run(std::string("hooks = {init = function(self) local e = self:getEntity() "
                                    "Probe.record(e:getId() .. ' init') "
                                    "if e:getId() == 'first' then e:resolvePath('") +
                        c.drop + "'):detach() end end}"));
        Entity* parent = addScene(R"({"entity": {"id": "p",
            "entity": {"id": "first", "component": {"type": "script", "class": "Hook"}},
            "entity": {"id": "second", "component": {"type": "script", "class": "Hook"}},
            "entity": {"id": "third", "component": {"type": "script", "class": "Hook"}}}})");
        ASSERT_NE(parent, nullptr);
        EXPECT_EQ(takeRecords(), c.records);
        EXPECT_EQ(parent->getNumChildren(), c.childrenLeft);
        // Removes what is left of this case, so that the next one starts with an empty root.
        parent->detach();
    }
    run("hooks = nil");
}

TEST_F(ScriptComponentTest, ALargeSceneInitialisesWithinThePool) {
    // All the entities hang below one parent in one text, so their "init" calls fall into a single
    // addScene with no world tick between them to give temporaries back.
    std::string tree = R"({"entity": {"id": "crowd")";
    for (int i = 0; i < 1000; ++i)
        tree += R"(, "entity": {"id": "e)" + std::to_string(i) + R"(", "component": {"type": "script", "class": "Pusher"}})";
    tree += "}}";
    // Each "init" makes eight temporaries: 8000 in all, more than one phase's 6144.
    Entity* crowd = addScene(tree);
    ASSERT_NE(crowd, nullptr);
    EXPECT_EQ(crowd->getNumChildren(), 1000u);
    // The message is evaluated only when the expectation fails, and then the list has a first
    // element.
    EXPECT_TRUE(errors.empty()) << errors.front().message;
    EXPECT_FALSE(engine->hasFatalError());
}

// A "script" component without a class has no script class to make its twin of.
TEST_F(ScriptComponentTest, AComponentWithoutAClassStopsTheWorld) {
    // The error is raised while the scene is being added, before any tick. It is fatal for the
    // engine, so the tick below reports failure.
    addScene(R"({"entity": {"id": "a", "component": {"type": "script"}}})");
    EXPECT_TRUE(logs.contains("Lua", "Class not registered: "));
    EXPECT_TRUE(engine->hasFatalError());
    EXPECT_FALSE(world->tick(20));
}

// Run flag 2 forbids every call into scripts: no twins, no ticks, no "init"; the events are still
// subscribed.
class NoScriptsTest : public ScriptSceneFixture {
protected:
    // The flag goes in through the base fixture's constructor, so it is in force before a test
    // adds its scene.
    NoScriptsTest() : ScriptSceneFixture(RunFlagNoScriptInit) {}
};

TEST_F(NoScriptsTest, RunFlagTwoStopsScriptCalls) {
    Entity* entity = addScene(R"({"entity": {"id": "a", "component": {"type": "script", "class": "Recorder"}}})");
    ScriptComponent* component = findScriptComponentInParents(entity, 0);
    // No twin is made, and without one there is nothing to tick: the same class registers all four
    // kinds when scripts may run.
    EXPECT_FALSE(component->hasScriptObject());
    for (uint32_t kind : {TickPreTick, TickFixedTick, TickPostTick, TickPreRender})
        EXPECT_EQ(component->getTickRegistration(kind), nullptr);
    EXPECT_EQ(world->getMessageDispatcher()->receiverCount(hashName("ping")), 1u);
    ASSERT_TRUE(world->tick(50));
    engine->notifyEnterBackground();
    // The event is sent from C++, as there is no twin to call sendEvent on. The dispatcher does
    // have a receiver for it, so the empty records show that the call stops at the component.
    component->sendEvent(ShortHashId("ping"), nullptr);
    EXPECT_EQ(takeRecords(), "");
    EXPECT_FALSE(engine->hasFatalError());
}

}  // namespace
}  // namespace vell::test
