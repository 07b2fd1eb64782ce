/*
 * Checks how the component manager registers types, lays out a type's properties from its
 * ancestors, and creates components or reports why it can't. The fixture holds one manager and an
 * entity named owner to create components for; the tests register small probe types through add(),
 * which runs the sequence of begin, factory, properties and end. A base of 0 means that the type
 * has no base. Components come straight from the manager and are not added to owner, so a test
 * deletes those it creates.
 */
#include "SceneTestSupport.h"
#include "TestSupport.h"

#include "core/HashId.h"

#include <string>

using namespace vell;
using namespace vell::test;

namespace {

class ComponentManagerTest : public ::testing::Test {
protected:
    ComponentManagerTest() {
        core = CoreContext::create(CoreContextDesc{}, 0);
        manager = ComponentManager::create(core);
        entities = EntityContext::create(core, nullptr, manager);
        owner = entities->createEntity("owner");
        // Paired with the release that opens the destructor, which must come before the entity
        // context that made owner is destroyed.
        owner->retain();
    }
    ~ComponentManagerTest() override {
        owner->release();
        EntityContext::destroy(entities);
        ComponentManager::destroy(manager);
        CoreContext::destroy(core);
    }

    // Registers a probe type declaring the given float properties.
    bool add(const char* className, int32_t id, int32_t base, std::initializer_list<const char*> properties,
             bool withFactory = true) {
        // The properties and endType follow even when beginType refuses the type, so a refused
        // registration has to swallow them without touching a type that is already there. The
        // result is beginType's answer alone.
        bool accepted = manager->beginType(className, id, base);
        // A type without a factory is abstract: it can be a base for others, but createComponent
        // gives null for it.
        if (withFactory) manager->setFactory(&makeProbe<RegistrationIndependent>);
        for (const char* name : properties) manager->getCurrentTypeProperties()->addFloat(name, 0.0f);
        manager->endType(id);
        return accepted;
    }

    // Joins the names in store order with a comma after each, the last included: a0 and a1 read
    // "a0,a1,".
    static std::string propertyNames(const Component* c) {
        std::string names;
        for (uint32_t i = 0; i < c->getProperties().count(); ++i)
            names += std::string(c->getProperties().name(i)) + ",";
        return names;
    }

    CoreContext* core;
    ComponentManager* manager;
    EntityContext* entities;
    Entity* owner;
};

TEST_F(ComponentManagerTest, DerivedTypesLayOutTheirAncestorsPropertiesRootFirst) {
    ASSERT_TRUE(add("A", 10, 0, {"a0", "a1"}));
    ASSERT_TRUE(add("Empty", 11, 10, {}, false));
    ASSERT_TRUE(add("B", 12, 11, {"b0"}));
    ASSERT_TRUE(add("C", 13, 12, {"c0", "c1"}));

    const ComponentTypeInfo* c = manager->getType(13);
    ASSERT_NE(nullptr, c);
    ASSERT_EQ(3u, c->ancestorCount);
    // The ancestors run from the nearest base outwards (B, Empty, A), while the properties run the
    // other way, from the root type down. C inherits three, a0, a1 and b0, so its own c0 and c1
    // follow at indices 3 and 4.
    EXPECT_STREQ("B", c->ancestors[0]->className);
    EXPECT_STREQ("Empty", c->ancestors[1]->className);
    EXPECT_STREQ("A", c->ancestors[2]->className);
    EXPECT_EQ(3u, c->inheritedPropertyCount);
    EXPECT_EQ(manager->getType(12), c->base);

    Component* component = manager->createComponent(owner, 13, nullptr);
    ASSERT_NE(nullptr, component);
    EXPECT_EQ("a0,a1,b0,c0,c1,", propertyNames(component));
    EXPECT_EQ(5u, component->getProperties().capacity()) << "the store holds the type's properties, no more";
    EXPECT_EQ(3u, component->getProperties().definitionSetCount()) << "the empty base level adds no set";
    // Created with a null name, the component falls back on its type: the class name "C" and the
    // type id 13. The one named "bare" below takes the hash of its name as its id instead.
    EXPECT_STREQ("C", component->getName());
    EXPECT_EQ(13u, component->getId());
    delete component;

    // A type declaring nothing still gets its own (empty) set.
    ASSERT_TRUE(add("Bare", 20, 0, {}));
    component = manager->createComponent(owner, 20, "bare");
    EXPECT_EQ(1u, component->getProperties().definitionSetCount());
    EXPECT_EQ(0u, component->getProperties().capacity());
    EXPECT_EQ(hashName("bare"), component->getId());
    delete component;
}

TEST_F(ComponentManagerTest, TypesAreListedInUnsignedIdOrder) {
    // As an unsigned number -7 is 0xFFFFFFF9 and sorts last, after 0x80000000; a signed comparison
    // would put both of them before 3.
    const int32_t ids[] = {500, -7, 3, static_cast<int32_t>(0x80000000u), 42};
    // The five types share the class name "T", which is accepted because the id alone tells types
    // apart.
    for (int32_t id : ids) ASSERT_TRUE(add("T", id, 0, {}));
    const ComponentTypeInfo* list[kMaxComponentTypes];
    ASSERT_EQ(5u, manager->getTypes(list, kMaxComponentTypes));
    const uint32_t expected[] = {3, 42, 500, 0x80000000u, static_cast<uint32_t>(-7)};
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(expected[i], static_cast<uint32_t>(list[i]->typeId));
}

TEST_F(ComponentManagerTest, RemovedTypesCanBeRegisteredAfresh) {
    ASSERT_TRUE(add("Old", 7, 0, {"old"}));
    // Removal must take the definitions with it: if anything of the old type stayed behind, "old"
    // would show up in the names of the component made after id 7 is registered again.
    manager->removeComponent(7);
    EXPECT_FALSE(manager->hasType(7));
    EXPECT_EQ(0u, manager->getTypeCount());
    ASSERT_TRUE(add("New", 7, 0, {"new"}));
    Component* component = manager->createComponent(owner, 7, nullptr);
    EXPECT_EQ("new,", propertyNames(component));
    delete component;

    manager->removeAllTypes();
    EXPECT_FALSE(manager->hasType(7));
    ASSERT_TRUE(add("Again", 7, 0, {}));
    EXPECT_TRUE(manager->hasType(7));
}

TEST_F(ComponentManagerTest, RemovingAnUnknownTypeIsFatal) {
    // Harsher than creation: createComponent logs an unknown id and returns null, whereas removing
    // one is fatal.
    EXPECT_FATAL(manager->removeComponent(99), "removeComponent: Type not found: 99");
}

TEST_F(ComponentManagerTest, CreatingAnUnknownOrAbstractTypeIsReportedAndGivesNull) {
    ASSERT_TRUE(add("Abstract", 5, 0, {"x"}, false));
    LogCapture logs;
    // The bracket after the id tells the causes apart: an id without a known name, a named id that
    // this manager lacks, and a registered type without a factory.
    EXPECT_EQ(nullptr, manager->createComponent(owner, 4, "wheel"));
    EXPECT_TRUE(logs.contains("ComponentManager",
                              "Failed to create component, entity: owner, type id: 4 (no such component type), name: wheel"));
    // A hash past 2^31 is printed as it is, not as a negative number.
    EXPECT_EQ(nullptr, manager->createComponent(owner, 2651266651u, "spatal"));
    // Read as a signed 32-bit number, this id would be printed as -1643700645.
    EXPECT_TRUE(logs.contains(
        "ComponentManager", "Failed to create component, entity: owner, type id: 2651266651 (no such component type), name: spatal"));
    // A type the engine names but this manager has not registered.
    const NamedId vehicle("ComponentManagerTest-vehicle");
    EXPECT_EQ(nullptr, manager->createComponent(owner, vehicle, "car"));
    EXPECT_TRUE(logs.contains("ComponentManager", "Failed to create component, entity: owner, type id: " +
                                                      std::to_string(vehicle.id) +
                                                      " (ComponentManagerTest-vehicle, not registered), name: car"));
    EXPECT_EQ(nullptr, manager->createComponent(owner, 5, nullptr));
    EXPECT_TRUE(logs.contains("ComponentManager",
                              "Failed to create component, entity: owner, type id: 5 (Abstract, which cannot be made)"));
}

TEST_F(ComponentManagerTest, RegistrationsPastTheLimitsAreRefused) {
    // A chain of five is the deepest allowed.
    for (int32_t id = 1; id <= 5; ++id) ASSERT_TRUE(add("Chain", id, id - 1, {}));
    ASSERT_TRUE(add("First", 100, 0, {"first"}));

    struct Case {
        const char* name;
        int32_t id;
        int32_t base;
        std::string message;
    };
    // The loop above gives type n the base n - 1, so type 5 has four ancestors and a type built on
    // it would be a sixth level. Nothing is registered as 77, and 100 belongs to First.
    const Case cases[] = {
        {"a sixth level", 6, 5, "beginType: Type 'Refused' (6) refused: type chain too deep"},
        {"an unknown base", 7, 77, "beginType: Type 'Refused' (7) refused: base type not registered"},
        {"an id taken already", 100, 0, "beginType: Type 'Refused' (100) refused: already registered"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        LogCapture logs;
        EXPECT_FALSE(add("Refused", k.id, k.base, {"ignored"}));
        EXPECT_TRUE(logs.contains("ComponentManager", k.message));
    }
    EXPECT_FALSE(manager->hasType(6));
    EXPECT_FALSE(manager->hasType(7));
    EXPECT_STREQ("First", manager->getType(100)->className);
    // The refused registration of 100 declared "ignored"; a count of 1 shows that it was not added
    // to the definitions of First.
    EXPECT_EQ(1u, manager->getType(100)->ownDefinitions.count());

    // Six types are registered by now, the chain of five and First, since the refused ones don't
    // count. The loop therefore adds kMaxComponentTypes - 6 more, and the next one is refused for
    // want of room.
    for (int32_t id = 1000; manager->getTypeCount() < kMaxComponentTypes; ++id) ASSERT_TRUE(add("Fill", id, 0, {}));
    LogCapture logs;
    EXPECT_FALSE(add("Overflow", 5000, 0, {}));
    EXPECT_TRUE(logs.contains("ComponentManager", "beginType: Type 'Overflow' (5000) refused: too many types"));
    EXPECT_EQ(kMaxComponentTypes, manager->getTypeCount());
}

}  // namespace
