/*
 * Exercises what components share, using probe and spatial components: names and ids, listeners,
 * tick registrations, the error flag and its report, the script twin, and the import, copying and
 * comparison of properties. The fixture puts an entity named owner under the root, and the tests
 * add components to it and drive them directly or through the world's update dispatcher. Where the
 * order of calls matters, callbacks append to a string and the test compares the whole text. A
 * LogCapture is declared before the call whose message it should hold.
 */
#include "SceneTestSupport.h"
#include "TestSupport.h"

#include "core/DataTree.h"
#include "core/Exception.h"
#include "core/properties/PropertyDefinitions.h"

#include <cstring>
#include <memory>
#include <string>

using namespace vell;
using namespace vell::test;

namespace {

class ComponentTest : public SceneFixture {
protected:
    ComponentTest() {
        owner = make("owner");
        owner->attachTo(root);
        // Once attached, owner is kept alive by the tree, so the reference that came with make()
        // is given up here and the tests have none to release.
        owner->release();
    }
    Entity* owner = nullptr;
};

TEST_F(ComponentTest, UnnamedComponentsTakeTheTypeIdAndClassName) {
    SpatialComponent* unnamed = spatial(owner);
    EXPECT_EQ(SpatialComponent::typeId(), unnamed->getId());
    EXPECT_STREQ("SpatialComponent", unnamed->getName());
    ProbeComponent* a = probe(owner, "probe", nullptr);
    ProbeComponent* b = probe(owner, "probe", nullptr);
    // Ids need not be unique within an entity: two unnamed components of one type share both id
    // and name.
    EXPECT_EQ(a->getId(), b->getId());
    EXPECT_STREQ(a->getName(), b->getName());
    ProbeComponent* named = probe(owner, "probe", "wheel");
    EXPECT_EQ(hashName("wheel"), named->getId());
    EXPECT_STREQ("wheel", named->getName());
    EXPECT_EQ(owner, named->getEntity());
    EXPECT_STREQ("owner", named->getEntityName());
    // A copy is made under its source's name: an unnamed one's is its class's, and so is the
    // copy's, under the id of that name; a named one's stays its own.
    Entity* copy = owner->clone("copy");
    const Component* const* copied = copy->getComponents();
    ASSERT_EQ(owner->getComponentCount(), copy->getComponentCount());
    for (uint32_t i = 0; i < copy->getComponentCount(); ++i) {
        const Component* source = owner->getComponents()[i];
        EXPECT_STREQ(source->getName(), copied[i]->getName());
        EXPECT_EQ(hashName(source->getName()), copied[i]->getId());
    }
    copy->release();
}

// A component that hears its own properties does so before their listeners, taking no listener
// slot of its own.
class HearingProbe : public ProbeComponent {
public:
    HearingProbe(Entity* entity, std::string& heard)
        : ProbeComponent(entity, 1, "hearing", RegistrationIndependent), heard_(heard) {
        // Switches on the calls to onOwnPropertiesChanged. The override writes through heard_,
        // which the initializer list has bound by now.
        hearOwnProperties();
    }

protected:
    // The indices are those passed to notifyChanged, in the same order: {0, 1} appends "own0 own1
    // ".
    void onOwnPropertiesChanged(const uint8_t* indices, uint32_t count) override {
        for (uint32_t i = 0; i < count; ++i) heard_ += "own" + std::to_string(indices[i]) + " ";
    }

private:
    // The test's string, which its listener also writes to, so that one text shows the order of
    // both. The test declares it before the probe, so it outlives the reference.
    std::string& heard_;
};

TEST_F(ComponentTest, AComponentHearsItsOwnPropertiesBeforeTheirListeners) {
    PropertyDefinitions definitions;
    definitions.addFloat("speed", 1.0f);
    definitions.addFloat("size", 1.0f);
    std::string heard;
    HearingProbe probe(owner, heard);
    PropertyContainer& properties = probe.getMutableProperties();
    properties.addDefinitions(definitions);
    EXPECT_EQ(0u, properties.listenerCount());
    const uint8_t both[] = {0, 1};
    properties.notifyChanged(both, 2);
    EXPECT_EQ("own0 own1 ", heard);
    properties.addListener(&heard, [](void* user, const uint8_t* indices, uint32_t) {
        *static_cast<std::string*>(user) += "listener" + std::to_string(indices[0]) + " ";
    });
    heard.clear();
    // Starting at the second element with a count of 1 reports index 1 alone. The text then shows
    // the component's own handler ahead of the listener.
    properties.notifyChanged(both + 1, 1);
    EXPECT_EQ("own1 listener1 ", heard);
}

TEST_F(ComponentTest, NameOfThirtyTwoCharactersIsFatal) {
    // 31 characters and the terminating zero just fill the buffer of 32; a name of 32 characters
    // would need 33.
    const std::string fits(31, 'n');
    ProbeComponent c(owner, 1, fits.c_str(), RegistrationIndependent);
    EXPECT_STREQ(fits.c_str(), c.getName());
    const std::string tooLong(32, 'n');
    EXPECT_FATAL(ProbeComponent(owner, 1, tooLong.c_str(), RegistrationIndependent),
                 "copyName: Name '" + tooLong + "' doesn't fit into buffer of length: 32");
}

TEST_F(ComponentTest, RegisterTicksCreatesOneEntryPerKindAndUnregisterClearsAll) {
    ProbeComponent* c = probe(owner, "probe", "ticker");
    // Set by hand so that the check after unregisterTicks has a flag to see cleared.
    c->setRegistered();
    // The kinds are bit flags, and a single call makes one entry for each bit set. Both entries
    // lead to the same function, so one fixed tick and one pre-render bring tickCount to 2.
    ASSERT_TRUE(c->registerTicks(0, TickFixedTick | TickPreRender, &ProbeComponent::tick));
    EXPECT_EQ(nullptr, c->getTickRegistration(TickPreTick));
    EXPECT_NE(nullptr, c->getTickRegistration(TickFixedTick));
    EXPECT_EQ(nullptr, c->getTickRegistration(TickPostTick));
    EXPECT_NE(nullptr, c->getTickRegistration(TickPreRender));
    world.getUpdateDispatcher()->dispatchFixedTick(16);
    world.getUpdateDispatcher()->dispatchPreRender(0.5f);
    EXPECT_EQ(2, c->tickCount);

    // Raises the error flag on purpose: unregisterTicks must clear it along with the four tick
    // entries and the registered flag.
    c->logError("broken");
    c->unregisterTicks();
    for (uint32_t kind : {TickPreTick, TickFixedTick, TickPostTick, TickPreRender})
        EXPECT_EQ(nullptr, c->getTickRegistration(kind));
    EXPECT_FALSE(c->isRegistered());
    EXPECT_FALSE(c->hasError());
    world.getUpdateDispatcher()->dispatchFixedTick(16);
    EXPECT_EQ(2, c->tickCount);
}

TEST_F(ComponentTest, RegisterTicksRefusesAPriorityOutOfRange) {
    ProbeComponent* c = probe(owner, "probe", "ticker");
    LogCapture logs;
    // A refused priority leaves no entry behind. The call at the end of the test shows that 8 is
    // still accepted, which makes 9 the first value too high.
    for (int32_t priority : {-9, 9}) {
        EXPECT_FALSE(c->registerTicks(priority, TickFixedTick, &ProbeComponent::tick));
        EXPECT_EQ(nullptr, c->getTickRegistration(TickFixedTick));
    }
    EXPECT_TRUE(
        logs.contains("Component", "registerTicks: Priority 9 out of range in Entity: 'owner' Component: 'ticker'"));
    EXPECT_TRUE(c->registerTicks(8, TickFixedTick, &ProbeComponent::tick));
}

TEST_F(ComponentTest, SuspendPauseAndPreRenderSkipAreIndependent) {
    ProbeComponent* c = probe(owner, "probe", "ticker");
    ASSERT_TRUE(c->registerTicks(0, TickFixedTick | TickPreRender, &ProbeComponent::tick));
    UpdateDispatcher* d = world.getUpdateDispatcher();
    // Counts one fixed tick and one pre-render from zero: 2 when both run, 1 when only the
    // pre-render is skipped, 0 while the component is suspended or paused.
    auto frame = [&] {
        c->tickCount = 0;
        d->dispatchFixedTick(16);
        d->dispatchPreRender(0.0f);
        return c->tickCount;
    };
    // A tick runs only when the component is neither suspended nor paused. The steps lift one
    // condition while the other holds, which must still give 0, and get 2 once both are lifted.
    c->suspendTicks();
    c->setPaused(false);
    EXPECT_EQ(0, frame()) << "resuming from a pause must not undo a suspension";
    c->setPaused(true);
    c->resumeTicks();
    EXPECT_EQ(0, frame());
    c->setPaused(false);
    EXPECT_EQ(2, frame());
    c->disablePreRenderTick();
    EXPECT_EQ(1, frame());
    // Dispatched without frame(), so the count is not reset: it stays at the 1 left by the fixed
    // tick.
    d->dispatchPreRender(0.0f);
    EXPECT_EQ(1, c->tickCount);
    c->enablePreRenderTick();
    EXPECT_EQ(2, frame());
}

struct Heard {
    std::string calls;
};

// The data is the Heard given to addListener. The digit after the # is 1 when the id is the hash
// of the name, so "ping#1" shows that the two arguments arrived and belong together.
void hear(void* data, uint32_t messageId, const char* messageName) {
    const bool hashed = messageId == hashName(messageName);
    static_cast<Heard*>(data)->calls += std::string(messageName) + "#" + std::to_string(hashed);
}

// Leaves a mere bar, so that a text built by both callbacks shows which of them ran at each place.
void hearOther(void* data, uint32_t, const char*) { static_cast<Heard*>(data)->calls += "|"; }

TEST_F(ComponentTest, ListenersAreCalledInOrderAndANinthIsRefused) {
    ProbeComponent* c = probe(owner, "probe", "speaker");
    Heard heard;
    c->notifyListeners(1, "nobody");
    // Even places get hear and odd ones hearOther, so eight calls in order give "ping#1|" four
    // times. Adding the same function and data again is allowed and makes a further entry.
    for (uint32_t i = 0; i < kMaxComponentListeners; ++i)
        ASSERT_TRUE(c->addListener(&heard, i % 2 == 0 ? &hear : &hearOther));
    LogCapture logs;
    EXPECT_FALSE(c->addListener(&heard, &hear));
    EXPECT_TRUE(logs.contains("Component", "addListener: Too many listeners in Entity: 'owner' Component: 'speaker'"));
    c->notifyListeners(hashName("ping"), "ping");
    EXPECT_EQ("ping#1|ping#1|ping#1|ping#1|", heard.calls);
}

// The entity's listener is kept as a flag, not an entry: it still counts as the first of the
// eight, and the others follow it in their order.
TEST_F(ComponentTest, TheEntitysListenerCountsFirstAmongTheEight) {
    ProbeComponent* c = probe(owner, "probe", "provider");
    ASSERT_TRUE(c->addListener(owner, &Entity::onComponentMessage));
    EXPECT_EQ(1u, c->getListenerCount());
    Heard heard;
    // Counting starts at 1 because the entity's listener holds the first place, which leaves room
    // for seven. The odd places come first here, so the text opens with a bar and has four bars
    // and three pings; the entity's listener writes nothing to it.
    for (uint32_t i = 1; i < kMaxComponentListeners; ++i)
        ASSERT_TRUE(c->addListener(&heard, i % 2 == 0 ? &hear : &hearOther));
    EXPECT_EQ(kMaxComponentListeners, c->getListenerCount());
    LogCapture logs;
    EXPECT_FALSE(c->addListener(&heard, &hear));
    c->notifyListeners(hashName("ping"), "ping");
    EXPECT_EQ("|ping#1|ping#1|ping#1|", heard.calls);
    // Given again, or by another, the entity's listener is an entry like any other.
    ProbeComponent* d = probe(owner, "probe", "other");
    ASSERT_TRUE(d->addListener(&heard, &hearOther));
    ASSERT_TRUE(d->addListener(owner, &Entity::onComponentMessage));
    ASSERT_TRUE(d->addListener(&heard, &hear));
    EXPECT_EQ(3u, d->getListenerCount());
    heard.calls.clear();
    d->notifyListeners(hashName("pong"), "pong");
    // The entity's listener sits between the two callbacks but leaves no text, so the bar and the
    // pong stand side by side.
    EXPECT_EQ("|pong#1", heard.calls);
}

TEST_F(ComponentTest, LogErrorSetsTheFlagAndCutsTheReport) {
    ProbeComponent* c = probe(owner, "probe", "gear");
    LogCapture logs;
    c->logError("stuck");
    EXPECT_TRUE(c->hasError());
    EXPECT_TRUE(logs.contains("Component", "Entity: 'owner' Component: 'gear': stuck"));

    const std::string text(3000, 'x');
    c->logError(text.c_str());
    // The limit applies to the whole message: prefix and text together are cut to
    // kComponentErrorSize - 1 characters, so a longer entity or component name leaves less room
    // for the text.
    const std::string expected = ("Entity: 'owner' Component: 'gear': " + text).substr(0, kComponentErrorSize - 1);
    EXPECT_EQ(expected, logs.records().back().message);
}

TEST_F(ComponentTest, ScriptTwinAndInit) {
    FakeScriptContext scripts;
    world.scriptContext = &scripts;
    struct Case {
        const char* name;
        std::vector<std::string> methods;
        uint32_t runFlags;
        bool failCalls;
        bool expected;
        std::vector<std::string> events;
    };
    // Having no init method, or being told by the run flags to skip it, counts as success and
    // makes no calls. When the call fails, the events stop after "call" with no "end", and the
    // world's fatal flag is raised.
    const Case cases[] = {
        {"no init method", {}, 0, false, true, {}},
        {"init called", {"init"}, 0, false, true, {"begin init", "call", "end"}},
        {"init skipped by the run flags", {"init"}, RunFlagNoScriptInit, false, true, {}},
        {"init fails", {"init"}, 0, true, false, {"begin init", "call"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ProbeComponent* c = probe(owner, "probe-script", "brain");
        // The cases share one world and one script context, so the flags, methods and events are
        // set afresh for each.
        world.fatalError = false;
        world.runFlags = k.runFlags;
        scripts.methods = k.methods;
        scripts.failCalls = k.failCalls;
        scripts.events.clear();
        ASSERT_TRUE(c->createScriptObject());
        EXPECT_EQ(std::vector<std::string>{"create ProbeComponent owner"}, scripts.events);
        // Forgets the creation of the twin, leaving only the events of callScriptInit to compare.
        scripts.events.clear();
        EXPECT_EQ(k.expected, c->callScriptInit());
        EXPECT_EQ(k.events, scripts.events);
        EXPECT_EQ(!k.expected, world.fatalError);
        // Deletes the component and with it the twin; the count of live objects after the loop
        // depends on this.
        owner->removeComponent(c);
    }
    EXPECT_EQ(0, scripts.liveObjects) << "deleting a component destroys its twin";
}

TEST_F(ComponentTest, FailedScriptTwinStopsTheWorld) {
    FakeScriptContext scripts;
    // With the context refusing to make the object, the component is left without a twin, and the
    // failure shows both in the world's flag and through the component's hasFatalError().
    scripts.refuseObjects = true;
    world.scriptContext = &scripts;
    ProbeComponent* c = probe(owner, "probe-script", "brain");
    EXPECT_FALSE(c->createScriptObject());
    EXPECT_FALSE(c->hasScriptObject());
    EXPECT_TRUE(world.fatalError);
    EXPECT_TRUE(c->hasFatalError());
}

// Without a place from the reader, the component names its entity and itself; a value that does not
// parse is that property's error, and the others are read.
TEST_F(ComponentTest, ImportReportsABadValueNamingEntityComponentAndProperty) {
    SpatialComponent* s = spatial(owner);
    const char text[] = R"({"scale": "2,nope,2", "position": "1,2,3"})";
    // The size of the array includes the terminating zero of the literal, which is not part of the
    // text to parse.
    std::unique_ptr<DataTree> tree(DataTree::createFromText(text, sizeof(text) - 1));
    ASSERT_NE(nullptr, tree);
    test::LogCapture capture;
    s->importComponentTree(*tree, tree->root());
    EXPECT_EQ((Vector3{1.0f, 2.0f, 3.0f}), s->getLocalPosition());
    // One bad number spoils the whole vector: the scale keeps the 1,1,1 it had before the import,
    // and the two valid 2s are not taken over.
    EXPECT_EQ((Vector3{1.0f, 1.0f, 1.0f}), s->getLocalScale());
    ASSERT_EQ(1u, capture.size());
    EXPECT_EQ(capture.records()[0].message, "entity 'owner', component 'SpatialComponent', property 'scale': "
                                            "\"2,nope,2\" is not a valid vec3 value");
}

TEST_F(ComponentTest, CopyToAndEqualsCompareProperties) {
    SpatialComponent* a = spatial(owner);
    Entity* other = child(root, "other");
    SpatialComponent* b = spatial(other);
    // The two spatials belong to different entities and are still equal, because the comparison
    // looks at property values and not at the owner.
    EXPECT_TRUE(a->equals(b));
    a->resetLocalPosition({1.0f, 2.0f, 3.0f});
    EXPECT_FALSE(a->equals(b));
    // The copy goes from a into b, so b takes on the position that a was just given.
    a->copyTo(b);
    EXPECT_TRUE(a->equals(b));
    EXPECT_EQ((Vector3{1.0f, 2.0f, 3.0f}), b->getLocalPosition());
}

}  // namespace
