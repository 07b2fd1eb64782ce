/*
 * Tests entities through their whole life: construction, deconstruction, lookups, ordering,
 * cloning, script twins, names and the reuse of slots. Probe components write each call to the
 * shared journal, "+name" for registering, "-name" for unregistering, "p" and "r" for pause and
 * resume, so one string shows which calls ran and in what order. world.loading counts the entities
 * still waiting, and getFreeCount() shows slots going back to the pool. An entity from child() is
 * held by its parent link alone, so detach() outside a bound call frees it; one from make() has a
 * reference that the test releases.
 */
#include "SceneTestSupport.h"
#include "TestSupport.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace vell;
using namespace vell::test;

namespace {

using EntityTest = SceneFixture;

// An entity with a material-like provider and a mesh-like user, attached under the root.
struct ProviderAndUser {
    Entity* entity;
    ProbeComponent* provider;
    ProbeComponent* user;
};

class EntityConstructionTest : public SceneFixture {
protected:
    ProviderAndUser build() {
        Entity* e = child(root, "thing");
        ProbeComponent* provider = probe(e, "probe-provider", "material");
        ProbeComponent* user = probe(e, "probe-user", "mesh");
        // The plain probe stands behind the user in the array. It registers without waiting, so
        // the journal shows "body" before "mesh" whenever the user is held back.
        probe(e, "probe", "body");
        return {e, provider, user};
    }
};

TEST_F(EntityConstructionTest, DataUsersRegisterOnlyAfterTheirProvidersAnnounce) {
    for (bool atOnce : {false, true}) {
        SCOPED_TRACE(atOnce ? "announced during registration" : "announced later");
        journal.clear();
        ProviderAndUser t = build();
        // The flag has to be set before construct(), because it makes the provider announce while
        // it is being registered.
        t.provider->announceOnRegister = atOnce;
        EXPECT_EQ(1u, t.entity->getDataProviderCount());

        ASSERT_TRUE(t.entity->construct());
        if (!atOnce) {
            // The mesh is passed over and the body behind it still registers. The entity then
            // waits for one announcement and counts once in world.loading.
            EXPECT_EQ("+material+body", journal);
            EXPECT_FALSE(t.user->isRegistered());
            EXPECT_FALSE(t.entity->isReady());
            EXPECT_EQ(1u, t.entity->getPendingLoads());
            EXPECT_EQ(1, world.loading);
            t.provider->announce();
        }
        // The order is the same for both timings: even when the material announces during its own
        // registration, the mesh registers after the body.
        EXPECT_EQ("+material+body+mesh", journal);
        EXPECT_TRUE(t.user->isRegistered());
        EXPECT_TRUE(t.entity->isReady());
        EXPECT_EQ(0u, t.entity->getPendingLoads());
        EXPECT_EQ(0, world.loading);

        // Another announcement once ready changes nothing.
        t.provider->announce();
        EXPECT_EQ("+material+body+mesh", journal);
        EXPECT_EQ(0, world.loading);
        t.entity->detach();
    }
}

TEST_F(EntityConstructionTest, EveryProviderMustAnnounce) {
    ProviderAndUser t = build();
    ProbeComponent* second = probe(t.entity, "probe-provider", "font");
    ASSERT_TRUE(t.entity->construct());
    // Each provider counts as one pending load, so the first announcement takes the count from 2
    // to 1 and the user goes on waiting.
    EXPECT_EQ(2u, t.entity->getPendingLoads());
    t.provider->announce();
    EXPECT_FALSE(t.user->isRegistered());
    // A provider may send other notifications; one with a different id does not count as its
    // announcement.
    second->notifyListeners(hashName("SomethingElse"), "SomethingElse");
    EXPECT_FALSE(t.user->isRegistered());
    second->announce();
    EXPECT_TRUE(t.user->isRegistered());
    EXPECT_TRUE(t.entity->isReady());
    t.entity->detach();
}

TEST_F(EntityConstructionTest, LateAnnouncementAfterDeconstructionCompletesNothing) {
    ProviderAndUser t = build();
    t.entity->retain();
    ASSERT_TRUE(t.entity->construct());
    EXPECT_EQ(1, world.loading);
    t.entity->deconstruct();
    EXPECT_EQ(0, world.loading);
    // Deconstruction goes through the components from last to first. The mesh gets its unregister
    // call although it was still waiting and had not registered, so unregistering has to cope with
    // that.
    EXPECT_EQ("+material+body-body-mesh-material", journal);

    // The deconstruction already took the entity out of world.loading. An announcement arriving
    // now must find nobody waiting, or the count would drop to -1.
    t.provider->announce();
    EXPECT_FALSE(t.user->isRegistered());
    EXPECT_FALSE(t.entity->isReady());
    EXPECT_EQ(0, world.loading) << "the waiting count must not be decremented twice";
    EXPECT_EQ("+material+body-body-mesh-material", journal);

    // A fresh construction waits for a fresh announcement.
    journal.clear();
    ASSERT_TRUE(t.entity->construct());
    EXPECT_FALSE(t.user->isRegistered());
    t.provider->announce();
    EXPECT_TRUE(t.entity->isReady());
    EXPECT_EQ(0, world.loading);
    t.entity->detach();
    t.entity->release();
}

TEST_F(EntityTest, WithoutProvidersEveryComponentRegistersInOrder) {
    Entity* e = child(root, "plain");
    // With no provider in the entity this user has nothing to wait for, so it registers in its
    // place in the array, ahead of "a".
    probe(e, "probe-user", "u");
    probe(e, "probe", "a");
    Entity* kid = child(e, "kid");
    probe(kid, "probe", "k");
    ASSERT_TRUE(e->construct());
    EXPECT_EQ("+k+u+a", journal) << "children first, then the components in array order";
    EXPECT_TRUE(e->isReady());
    EXPECT_TRUE(kid->isReady());
    EXPECT_EQ(0, world.loading);
    e->detach();
}

TEST_F(EntityTest, ComponentErrorsAndFailedChildrenFailTheConstruction) {
    Entity* e = child(root, "parent");
    ProbeComponent* bad = probe(e, "probe", "bad");
    bad->failRegistration = true;
    probe(e, "probe", "good");
    // The failing probe writes "+bad" before it reports its error, so the journal lists attempts
    // to register, not successes.
    EXPECT_FALSE(e->construct());
    EXPECT_EQ("+bad+good", journal) << "an error does not stop the other components";
    EXPECT_NE(0u, e->getFlags() & EntityComponentError);
    e->detach();

    journal.clear();
    Entity* top = child(root, "top");
    probe(top, "probe", "top");
    Entity* failing = child(top, "failing");
    probe(failing, "probe", "f")->failRegistration = true;
    Entity* later = child(top, "later");
    probe(later, "probe", "later");
    EXPECT_FALSE(top->construct());
    EXPECT_EQ("+f+later+top", journal) << "a failed child stops neither its siblings nor its parent";
    // Two states are kept apart: EntityComponentError marks an entity whose own component failed
    // to register, while hasFailed() on top tells that a child's construction failed.
    EXPECT_TRUE(top->hasFailed());
    EXPECT_TRUE(later->isReady());
    EXPECT_FALSE(failing->hasFailed()) << "the child's own components were in error; none of its children failed";
    top->detach();
}

TEST_F(EntityTest, ScriptInitRunsInTheSecondStage) {
    FakeScriptContext scripts;
    scripts.methods = {"init"};
    world.scriptContext = &scripts;
    Entity* e = child(root, "scripted");
    probe(e, "probe-script", "brain");
    ASSERT_TRUE(e->construct());
    // Registering creates the script object first; "init" runs afterwards as one begin, call and
    // end sequence.
    EXPECT_EQ((std::vector<std::string>{"create ProbeComponent scripted", "begin init", "call", "end"}),
              scripts.events);

    Entity* failing = child(root, "failing");
    probe(failing, "probe-script", "brain");
    // The switch is set after the first entity was constructed, so the failing call is the second
    // entity's "init".
    scripts.failCalls = true;
    EXPECT_FALSE(failing->construct());
    EXPECT_TRUE(failing->hasFailed());
    // A failing "init" sets the world's fatal error, which a component that merely fails to
    // register does not.
    EXPECT_TRUE(world.fatalError);
    EXPECT_EQ(1, world.loading) << "a failed entity stays waiting until it is deconstructed";
    e->detach();
    failing->detach();
    // Detaching frees the failed entity, and the deconstruction that goes with it takes it out of
    // the waiting count.
    EXPECT_EQ(0, world.loading);
    EXPECT_EQ(0, scripts.liveObjects);
}

// A component that fails to register (a trigger naming no script) used to end the construction
// before any "init", while the scripts registered before it already ticked.
TEST_F(EntityTest, ScriptsBesideAFailedComponentStillGetTheirInit) {
    FakeScriptContext scripts;
    scripts.methods = {"init"};
    world.scriptContext = &scripts;
    Entity* top = child(root, "scene");
    probe(child(top, "before"), "probe-script", "brain");
    Entity* failing = child(top, "failing");
    probe(failing, "probe-script", "brain");
    probe(failing, "probe", "trigger")->failRegistration = true;
    probe(child(top, "after"), "probe-script", "brain");
    EXPECT_FALSE(top->construct());
    // The three calls belong to the scripts in "before", "failing" and "after": neither the failed
    // entity's own script nor that of the sibling behind it loses its "init".
    EXPECT_EQ(3, std::count(scripts.events.begin(), scripts.events.end(), std::string("begin init")));
    EXPECT_FALSE(world.fatalError);
    EXPECT_EQ(0, world.loading) << "every entity is ready";
    top->detach();
}

// The faults this fixture shows: freeing a constructed entity used to delete components that were
// still registered with the world's dispatcher, update list and waiting count.
TEST_F(EntityTest, FreeingAConstructedEntityDeconstructsItFirst) {
    struct Case {
        const char* name;
        // Each function has to free both entities, each by another route. The lambdas capture
        // nothing, so they convert to this plain function pointer.
        void (*free)(Entity* holder, Entity* e);
    };
    const Case cases[] = {
        {"detach drops the last reference", [](Entity* holder, Entity* e) {
             e->detach();
             holder->detach();
             holder->release();
         }},
        {"unlinking drops the last reference", [](Entity* holder, Entity* e) {
             e->setParent(nullptr);
             holder->detach();
             holder->release();
         }},
        {"the unconstructed parent is freed", [](Entity* holder, Entity*) {
             holder->setParent(nullptr);
             holder->release();
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        journal.clear();
        Entity* holder = child(root, "holder");
        // This second reference keeps the holder alive after it leaves the root, so each case
        // decides when it is freed.
        holder->retain();
        Entity* e = child(holder, "mover");
        ProbeComponent* ticking = probe(e, "probe", "ticking");
        ticking->ticks = TickFixedTick | TickPreRender;
        // The provider never announces, so the entity is still counted in world.loading when it is
        // freed.
        probe(e, "probe-provider", "waiting");
        spatial(e)->setLocalPosition({1.0f, 0.0f, 0.0f});
        const uint32_t freeBefore = entities->getFreeCount();
        // Constructing the mover alone leaves its parent unconstructed, which the third case
        // depends on.
        ASSERT_TRUE(e->construct());
        // Moving the entity after construction puts it on the world's update list, one of the
        // places that must forget it when it is freed.
        e->getSpatial()->setLocalPosition({2.0f, 0.0f, 0.0f});
        ASSERT_TRUE(world.isListed(e));
        ASSERT_EQ(1, world.loading);

        k.free(holder, e);
        EXPECT_EQ("+ticking+waiting-waiting-ticking", journal);
        EXPECT_FALSE(world.isListed(e));
        EXPECT_EQ(0, world.loading);
        EXPECT_EQ(0, ProbeComponent::liveCount);
        EXPECT_EQ(freeBefore + 2, entities->getFreeCount()) << "the holder and the mover are back in the pool";
        // The dispatcher no longer reaches the freed components (ASan would see it otherwise).
        world.getUpdateDispatcher()->dispatchFixedTick(16);
        // The ticking probe asked for both the fixed tick and the pre-render call, so both are
        // dispatched once it is gone.
        world.getUpdateDispatcher()->dispatchPreRender(0.5f);
        world.renderPass(0.5f);
    }
}

// Entities and other held-back items wait on the same lists: each is freed its own way when the
// level ends, and withdrawing the others leaves the entities waiting.
TEST_F(EntityTest, EntitiesLetGoInsideABoundCallWaitBesideOtherItems) {
    struct Item {
        HeldBack heldBack;
        int freed = 0;
        int dropped = 0;
    };
    // The free function has to let go of the hook before it counts the item as freed. The owner
    // pointer is the one handed to holdBack().
    const BoundCallScope::Free freeItem = [](void* owner, bool) {
        auto* item = static_cast<Item*>(owner);
        item->heldBack.letGo();
        ++item->freed;
        return true;
    };
    Item kept;
    Item withdrawn;
    const uint32_t freeBefore = entities->getFreeCount();
    Entity* heldAgain = nullptr;
    {
        // While this scope is open, an entity whose last reference goes is put on the waiting list
        // instead of being freed.
        BoundCallScope level;
        Entity* gone = make("gone");
        heldAgain = make("held-again");
        // One item is held back before the two entities and one after them, so the list mixes both
        // kinds.
        ASSERT_TRUE(BoundCallScope::holdBack(kept.heldBack, &kept, freeItem));
        gone->release();
        heldAgain->release();
        ASSERT_TRUE(BoundCallScope::holdBack(withdrawn.heldBack, &withdrawn, freeItem));
        // The entity already waits with no reference left. Taking a new one does not remove it
        // from the list; the end of the scope finds the reference and keeps the entity.
        heldAgain->retain();
        EXPECT_EQ(freeBefore - 2, entities->getFreeCount()) << "both entities wait for the level's end";
        // The match function picks the item whose owner equals the last argument. It gets the drop
        // callback instead of its free function, so dropped becomes 1 and freed stays 0.
        BoundCallScope::withdraw(
            freeItem, [](void* owner, void* user) { return owner == user; },
            [](void* owner) { ++static_cast<Item*>(owner)->dropped; }, &withdrawn);
        EXPECT_EQ(1, withdrawn.dropped);
        EXPECT_FALSE(withdrawn.heldBack.isHeld());
        EXPECT_TRUE(kept.heldBack.isHeld());
    }
    // Two slots were taken inside the scope and one came back, so the count is one below where it
    // began.
    EXPECT_EQ(freeBefore - 1, entities->getFreeCount()) << "the entity let go of is freed, the one held again stays";
    EXPECT_EQ(1, heldAgain->getReferenceCount());
    EXPECT_EQ(1, kept.freed);
    EXPECT_EQ(0, withdrawn.freed);
    heldAgain->release();
    EXPECT_EQ(freeBefore, entities->getFreeCount()) << "outside any level the last release frees at once";
}

TEST_F(EntityTest, RemovingAComponentUnregistersItAndKeepsTheOrder) {
    Entity* e = child(root, "e");
    ProbeComponent* a = probe(e, "probe", "a");
    ProbeComponent* b = probe(e, "probe-provider", "b");
    ProbeComponent* c = probe(e, "probe", "c");
    // The component removed first is the one that ticks, so the dispatch after its removal would
    // reach it if the dispatcher still listed it.
    c->ticks = TickFixedTick;
    ASSERT_TRUE(e->construct());
    e->removeComponent(c);
    EXPECT_EQ("+a+b+c-c", journal);
    world.getUpdateDispatcher()->dispatchFixedTick(16);
    e->removeComponent(b);
    // Removing a provider also lowers the provider count, which would otherwise describe a
    // component that is no longer there.
    EXPECT_EQ(0u, e->getDataProviderCount());
    ASSERT_EQ(1u, e->getComponentCount());
    EXPECT_EQ(a, e->getComponents()[0]);

    // The stranger names e as its entity but was not added to it. The check goes by the entity's
    // own component list, not by that pointer.
    ProbeComponent stranger(e, 1, "stranger", RegistrationIndependent);
    EXPECT_FATAL(e->removeComponent(&stranger), "removeComponent: Component 'stranger' is not in entity 'e'");
    e->detach();
}

TEST_F(EntityTest, SeventeenthComponentIsRefused) {
    Entity* e = child(root, "full");
    for (uint32_t i = 0; i < kMaxEntityComponents; ++i) probe(e, "probe", nullptr);
    // Creating a component does not add it to the entity. Since addComponent() refuses it, it
    // still belongs to the test, which deletes it below.
    Component* extra = components->createComponent(e, hashName("probe"), "extra");
    LogCapture logs;
    EXPECT_FALSE(e->addComponent(extra));
    EXPECT_TRUE(logs.contains("Entity", "addComponent: Entity 'full' already has 16 components, 'extra' refused"));
    EXPECT_EQ(kMaxEntityComponents, e->getComponentCount());
    delete extra;
    e->detach();
}

TEST_F(EntityTest, ComponentsKeepTheirOrderPastTheRoomInTheRecord) {
    Entity* e = child(root, "many");
    std::vector<Component*> made;
    for (uint32_t i = 0; i < kMaxEntityComponents; ++i) {
        made.push_back(probe(e, "probe", ("p" + std::to_string(i)).c_str()));
        ASSERT_EQ(made.size(), e->getComponentCount());
        // The whole array is compared after each addition, so a component lost or reordered when
        // the array moves to other storage shows at that very step.
        EXPECT_EQ(made, std::vector<Component*>(e->getComponents(), e->getComponents() + made.size()));
    }
    EXPECT_EQ(made.back(), e->getComponentById(hashName("p15")));
    // Removing one kept before the block was made moves the later ones down.
    e->removeComponent(made[2]);
    made.erase(made.begin() + 2);
    EXPECT_EQ(made, std::vector<Component*>(e->getComponents(), e->getComponents() + e->getComponentCount()));
    e->detach();
}

TEST_F(EntityTest, LookupsByIdTypeAndInheritance) {
    Entity* e = child(root, "e");
    ProbeComponent* first = probe(e, "probe", "first");
    probe(e, "probe-user", "user");
    ProbeComponent* second = probe(e, "probe", "second");
    Entity* kid = child(e, "kid");
    Entity* grandkid = child(kid, "grandkid");
    Entity* kid2 = child(e, "kid2");
    // Two components share the name "deep", one under the first child's child and one under the
    // second child, so the search order decides which is found.
    ProbeComponent* deep = probe(grandkid, "probe", "deep");
    probe(kid2, "probe", "deep");

    EXPECT_EQ(second, e->getComponentById(hashName("second")));
    // The get functions look in the entity itself or among its direct children; the find functions
    // go down the whole subtree.
    EXPECT_EQ(nullptr, e->getComponentById(hashName("deep")));
    EXPECT_EQ(deep, e->findComponentById(hashName("deep"))) << "depth first: the grandchild before the second child";
    EXPECT_EQ(first, e->getComponentByType(hashName("probe")));
    std::vector<Component*> list;
    e->getComponentsByType(hashName("probe"), list);
    EXPECT_EQ((std::vector<Component*>{first, second}), list);
    list.clear();
    e->getAllComponentsInheritedFrom(hashName("probe-user"), list);
    EXPECT_EQ(1u, list.size());
    EXPECT_EQ(first, e->getComponentInheritedFrom(hashName("probe")));

    EXPECT_EQ(kid2, e->getChildByIndex(1));
    EXPECT_EQ(nullptr, e->getChildByIndex(2));
    EXPECT_EQ(grandkid, e->findChildById(hashName("grandkid")));
    EXPECT_EQ(nullptr, e->getChildById(hashName("grandkid")));

    EXPECT_EQ(first, getComponentChecked(e, hashName("probe")));
    // An absent type gives null here, while getComponentChecked() treats it as fatal.
    EXPECT_EQ(nullptr, findComponentOfTypeChecked(e, hashName("spatial")));
    EXPECT_FATAL(getComponentChecked(e, 77), "Component type '77' requested for entity 'e'");
    // The id is printed as a signed number and the type as an unsigned one, so the expected text
    // needs the cast for the id alone.
    EXPECT_FATAL(getComponentChecked(e, 77, hashName("nobody")),
                 "Component type '77' id '" + std::to_string(static_cast<int>(hashName("nobody"))) +
                     "' requested for entity 'e'");
    // The id does belong to a component of this entity, but not one of type 77, so the message
    // names the component instead of calling it missing.
    EXPECT_FATAL(getComponentChecked(e, 77, hashName("first")), "Cannot cast component 'first' to type '77'");
    // A hash past 2^31 is a number as it is; a type the engine named is named by its text.
    EXPECT_FATAL(getComponentChecked(e, 2651266651u), "Component type '2651266651' requested for entity 'e'");
    EXPECT_FATAL(getComponentChecked(e, SpatialComponent::typeId()),
                 "Component type 'spatial' requested for entity 'e'");
    e->detach();
}

TEST_F(EntityTest, TagsFillTheFreeSlots) {
    Entity* e = child(root, "tagged");
    for (uint8_t tag = 10; tag < 10 + kMaxEntityTags; ++tag) e->addTag(tag);
    // The tags 10 to 17 fill the eight slots, so this ninth one is dropped without an error.
    e->addTag(99);
    EXPECT_FALSE(e->hasTag(99));
    e->removeTag(12);
    EXPECT_FALSE(e->hasTag(12));
    e->addTag(42);
    uint8_t tags[kMaxEntityTags];
    ASSERT_EQ(8u, e->getTags(tags));
    // Tag 12 was the third one added and left slot 2 empty; 42 goes there instead of behind 17.
    EXPECT_EQ(42, tags[2]) << "the freed slot is reused";
    EXPECT_FALSE(e->hasTag(kNoTag));
    e->clearTags();
    EXPECT_EQ(0u, e->getTags(tags));
    e->detach();
}

TEST_F(EntityTest, ParentLinksHoldOneReference) {
    Entity* a = child(root, "a");
    Entity* b = child(root, "b");
    Entity* e = make("e");
    e->attachTo(a);
    // One reference is the test's own from make(), the other belongs to the parent link.
    EXPECT_EQ(2, e->getReferenceCount());
    EXPECT_EQ(&world, e->getWorld());
    e->attachTo(b);
    EXPECT_EQ(2, e->getReferenceCount()) << "moving keeps the link's reference";
    EXPECT_EQ(0u, a->getNumChildren());
    EXPECT_EQ(b, e->getParent());
    e->detach();
    EXPECT_EQ(1, e->getReferenceCount());
    // An entity has its world through the tree, so leaving the parent clears it although the
    // entity lives on.
    EXPECT_EQ(nullptr, e->getWorld());
    EXPECT_FALSE(e->hasParent());
    e->release();
    a->detach();
    b->detach();
}

TEST_F(EntityTest, ChildrenKeepTheirOrderAsTheyComeAndGo) {
    // Steps on a parent whose children are a b c d: "-x" detaches x, "+x" attaches a new child x,
    // ">x" moves x under another parent and back.
    const struct {
        // A moved child comes back as the last one. For ">b >a -d" the order goes from a b c d to
        // a c d b, then c d b a, and ends as c b a.
        const char* steps;
        const char* order;
    } cases[] = {
        {"-a +e", "b c d e"},
        {"-b +e", "a c d e"},
        {"-d +e", "a b c e"},
        {"-d -c +e", "a b e"},
        {"-a -b -c -d", ""},
        {"-b -d -a -c +e +f", "e f"},
        {">a", "b c d a"},
        {">d +e", "a b c d e"},
        {">b >a -d", "c b a"},
    };
    for (const auto& c : cases) {
        Entity* parent = child(root, "parent");
        Entity* other = child(root, "other");
        for (const char* name : {"a", "b", "c", "d"}) child(parent, name);
        // A step is two characters long. With a space behind it the pointer moves on by 3 to the
        // next step; at the end of the text it moves by 2, onto the terminating zero.
        for (const char* step = c.steps; *step != '\0'; step += step[2] == ' ' ? 3 : 2) {
            const char name[] = {step[1], '\0'};
            if (step[0] == '+') {
                child(parent, name);
                continue;
            }
            Entity* e = parent->getChildById(hashName(name));
            ASSERT_NE(nullptr, e) << c.steps;
            if (step[0] == '-') {
                e->detach();
            } else {
                // Attaching to another parent unlinks the child from this one first, so the pair
                // of calls tests removal and appending without freeing the child.
                e->attachTo(other);
                e->attachTo(parent);
            }
        }
        std::string order;
        uint32_t index = 0;
        for (const Entity& e : parent->getChildren()) {
            // Walking the children and asking for them by index must agree at each position.
            EXPECT_EQ(&e, parent->getChildByIndex(index++)) << c.steps;
            order += order.empty() ? "" : " ";
            order += e.getName();
        }
        EXPECT_EQ(c.order, order) << c.steps;
        EXPECT_EQ(index, parent->getNumChildren()) << c.steps;
        EXPECT_EQ(0u, other->getNumChildren()) << c.steps;
        parent->detach();
        other->detach();
    }
}

TEST_F(EntityTest, ResumeActsOnlyOnPausedEntities) {
    Entity* top = child(root, "top");
    probe(top, "probe", "t");
    Entity* left = child(top, "left");
    probe(left, "probe", "l");
    Entity* right = child(top, "right");
    probe(right, "probe", "r");
    left->pause();
    EXPECT_EQ("pl", journal);
    EXPECT_TRUE(left->isPaused());
    journal.clear();
    top->resume();
    // Resume goes down the whole tree, but top and right were not paused, so their components get
    // no call.
    EXPECT_EQ("rl", journal);
    EXPECT_FALSE(left->isPaused());
    journal.clear();
    top->pause();
    // Pausing takes the parent before its children, the reverse of construction, where the
    // children come first.
    EXPECT_EQ("ptplpr", journal);
    top->detach();
}

TEST_F(EntityTest, ClonesEqualTheirSource) {
    Entity* source = child(root, "source");
    source->setTemplate(hashName("crate"), "crate");
    source->setTemplateData(7);
    source->addTag(3);
    SpatialComponent* s = spatial(source);
    // The values differ from a default transform, so a part left out of the copy would show in
    // equals(). The rotation has unit length: 0.36 + 0.64 = 1.
    s->resetLocalPositionRotationScale({1.0f, 2.0f, 3.0f}, {0.0f, 0.6f, 0.0f, 0.8f}, {2.0f, 2.0f, 2.0f});
    ProbeComponent* weighted = probe(source, "probe", "weighted");
    // The property is changed after creation, so the clone must copy the current value instead of
    // building the component from its defaults.
    weighted->getMutableProperties().mutableValue(0).floatValue = 5.5f;
    Entity* kid = child(source, "kid");
    probe(kid, "probe-provider", nullptr);
    child(kid, "grandkid");

    // An entity's own template does not count as an ancestor's: the kid sees the one above it, the
    // source sees none.
    EXPECT_TRUE(kid->hasTemplatedAncestor());
    EXPECT_FALSE(source->hasTemplatedAncestor());

    Entity* copy = source->clone("copy");
    // The clone's single reference belongs to the caller. It is outside the tree and not
    // constructed, so attaching, constructing and releasing it are left to the caller.
    EXPECT_EQ(1, copy->getReferenceCount());
    EXPECT_STREQ("copy", copy->getName());
    EXPECT_FALSE(copy->isConstructed());
    EXPECT_FALSE(copy->hasParent());
    EXPECT_EQ(nullptr, copy->getWorld());
    EXPECT_EQ(source->getTemplateId(), copy->getTemplateId());
    EXPECT_STREQ("crate", copy->getTemplateName());
    EXPECT_EQ(7u, copy->getTemplateData());
    EXPECT_TRUE(copy->hasTag(3));
    ASSERT_EQ(source->getComponentCount(), copy->getComponentCount());
    for (uint32_t i = 0; i < copy->getComponentCount(); ++i) {
        const Component* a = source->getComponents()[i];
        const Component* b = copy->getComponents()[i];
        EXPECT_STREQ(a->getName(), b->getName());
        EXPECT_EQ(a->getTypeId(), b->getTypeId());
        EXPECT_TRUE(a->equals(b));
        // Each copied component must point to the copy, not back to the source entity.
        EXPECT_EQ(copy, b->getEntityConst());
    }
    ASSERT_NE(nullptr, copy->getSpatial());
    EXPECT_NE(s, copy->getSpatial());

    Entity* kidCopy = copy->getChildById(hashName("kid"));
    ASSERT_NE(nullptr, kidCopy);
    // A cloned child is held by its parent link alone, so releasing the top of the copy is enough
    // to free all of it.
    EXPECT_EQ(1, kidCopy->getReferenceCount());
    EXPECT_EQ(1u, kidCopy->getDataProviderCount());
    EXPECT_NE(nullptr, kidCopy->getChildById(hashName("grandkid")));
    // An unnamed source component gives a copy named after the class, with that name's hash as id.
    const Component* unnamedCopy = kidCopy->getComponents()[0];
    EXPECT_STREQ("ProbeProvider", unnamedCopy->getName());
    EXPECT_EQ(hashName("ProbeProvider"), unnamedCopy->getId());

    const uint32_t freeBefore = entities->getFreeCount();
    copy->release();
    // The three slots are those of the copy and its cloned child and grandchild.
    EXPECT_EQ(freeBefore + 3, entities->getFreeCount());
    source->detach();
}

TEST_F(EntityTest, EntityScriptTwins) {
    FakeScriptContext scripts;
    Entity* e = child(root, "e");
    Entity* kid = child(e, "kid");
    EXPECT_FALSE(e->createScriptObject(nullptr));
    ASSERT_TRUE(e->createScriptObject(&scripts));
    ASSERT_TRUE(kid->createScriptObject(&scripts));
    EXPECT_EQ((std::vector<std::string>{"create Entity e", "create Entity kid"}), scripts.events);
    // Called on the parent, this also destroys the child's script object and leaves both entities
    // without one.
    e->releaseScriptObjects();
    EXPECT_EQ(0, scripts.liveObjects);
    EXPECT_FALSE(kid->hasScriptObject());
    ASSERT_TRUE(kid->createScriptObject(&scripts));
    // The kid has a script object again while e has none, so freeing e must reach the twin in the
    // subtree.
    e->detach();
    EXPECT_EQ(0, scripts.liveObjects) << "freeing the entity destroys its twin";
}

// The buffer of 48 includes the terminating zero, so 47 characters are the longest name that fits.
// Template names have the same limit.
TEST_F(EntityTest, NamesOfFortyEightCharactersAreFatal) {
    const std::string name(48, 'e');
    EXPECT_FATAL(entities->createEntity(name.c_str()),
                 "copyName: Name '" + name + "' doesn't fit into buffer of length: 48");
    Entity* e = make(std::string(47, 'e').c_str());
    EXPECT_FATAL(e->setTemplate(1, name.c_str()),
                 "copyName: Name '" + name + "' doesn't fit into buffer of length: 48");
    e->release();
}

// Names of every length a record holds, renamed over one another (the entity's own name
// included), cleared, and read again by the entity that takes the slot next.
TEST_F(EntityTest, NamesFollowRenamesAndSlotReuse) {
    const std::string longest(47, 'n');
    const std::string sixteen(16, 's');
    const std::string tooLong(48, 'f');
    struct Rename {
        const char* name;  // null: setName(nullptr)
        const char* expected;
    };
    // Each record size, growing and shrinking, and the empty name both ways.
    const Rename renames[] = {
        {"box123", "box123"},
        {"camera", "camera"},
        {"", ""},
        {"a", "a"},
        {nullptr, ""},
        {longest.c_str(), longest.c_str()},
        {sixteen.c_str(), sixteen.c_str()},
        {"fifteen-chars!!", "fifteen-chars!!"},
        {"x", "x"},
    };
    Entity* parent = child(root, "parent");
    Entity* e = child(parent, "start");
    for (const Rename& r : renames) {
        e->setName(r.name);
        EXPECT_STREQ(r.expected, e->getName()) << r.expected;
        EXPECT_EQ(hashName(r.expected), e->getId()) << r.expected;
        // The id is the hash of the name, so each rename must also change what the parent's lookup
        // by id finds.
        EXPECT_EQ(e, parent->getChildById(hashName(r.expected))) << r.expected;
        // The argument points into the entity's own stored name, so setName() must not free or
        // overwrite that text before it has copied it.
        e->setName(e->getName());
        EXPECT_STREQ(r.expected, e->getName()) << "renamed to its own name: " << r.expected;
        // The length must be checked before the old name is given up, since the entity is read
        // again after the refusal.
        EXPECT_FATAL(e->setName(tooLong.c_str()),
                     "copyName: Name '" + tooLong + "' doesn't fit into buffer of length: 48");
        EXPECT_STREQ(r.expected, e->getName()) << "a name that does not fit leaves the old one";
    }

    // Clones copy named and unnamed children alike.
    e->setName(longest.c_str());
    child(parent, "");
    Entity* copy = parent->clone("copy");
    ASSERT_EQ(2u, copy->getNumChildren());
    EXPECT_STREQ(longest.c_str(), copy->getChildByIndex(0)->getName());
    EXPECT_STREQ("", copy->getChildByIndex(1)->getName());
    copy->release();

    // Let go of inside a bound call, the entity keeps its name while it waits; the slot's next
    // entity reads its own.
    Entity* slot = e;
    const uint32_t freeBefore = entities->getFreeCount();
    {
        BoundCallScope level;
        // The parent link was the entity's last reference, but the open scope delays the freeing,
        // so e may still be read here.
        e->detach();
        ASSERT_EQ(freeBefore, entities->getFreeCount()) << "the entity waits for the level's end";
        EXPECT_STREQ(longest.c_str(), e->getName());
    }
    EXPECT_EQ(freeBefore + 1, entities->getFreeCount());
    // The slot last held the longest name. An empty name comes first, so leftovers of the old text
    // would show at once.
    for (const char* name : {"", "next", longest.c_str()}) {
        Entity* next = make(name);
        EXPECT_EQ(slot, next) << "the freed slot is handed out first";
        EXPECT_STREQ(name, next->getName());
        EXPECT_EQ(hashName(name), next->getId());
        // Outside a bound call this frees the slot at once, so the next round gets the same one.
        next->release();
    }
    parent->detach();
}

// A game's own value on an entity: kept until cleared or the entity goes, and never seen by the
// entity that takes the slot next.
TEST_F(EntityTest, UserDataStaysWithItsEntityAlone) {
    int first = 0, second = 0;
    Entity* a = make("a");
    Entity* b = make("b");
    EXPECT_EQ(nullptr, a->getUserData());
    a->setUserData(&first);
    b->setUserData(&second);
    EXPECT_EQ(&first, a->getUserData());
    EXPECT_EQ(&second, b->getUserData());
    b->setUserData(nullptr);
    EXPECT_EQ(nullptr, b->getUserData());
    EXPECT_EQ(&first, a->getUserData());
    // The template identity and tags, too, stay with their entity, kept beside it.
    a->setTemplate(hashName("crate"), "crate");
    a->addTag(3);
    // These values are stored beside the entities, so a lookup that mixed up two slots would give
    // b what was set on a.
    EXPECT_FALSE(b->hasTemplate());
    EXPECT_FALSE(b->hasTag(3));
    Entity* slot = a;
    // The user data, template and tag are still set when the entity is freed, so the next entity
    // in this slot reads empty values only if they are reset in between.
    a->release();
    Entity* next = make("next");
    ASSERT_EQ(slot, next) << "the freed slot is handed out first";
    EXPECT_EQ(nullptr, next->getUserData());
    EXPECT_FALSE(next->hasTemplate());
    EXPECT_STREQ("", next->getTemplateName());
    EXPECT_EQ(0u, next->getTemplateData());
    EXPECT_FALSE(next->hasTag(3));
    next->release();
    b->release();
}

}  // namespace
