/*
 * Exercises templates, entity trees read from JSON files, from loading through instantiation to
 * release. Cached templates clone a prototype, while uncached ones give it away and build the next
 * instance from a kept document. Further tests cover handing a cached prototype to its last user,
 * nesting, self-reference, files that do not load, and the storage lock shared by the frame and
 * loader threads. Entities and templates are reference counted, and the tests release what they
 * obtain.
 */
#include "WaitFor.h"
#include "WorldTestSupport.h"

#include "assets/AssetDelegate.h"
#include "assets/AssetOrder.h"
#include "assets/AssetStorage.h"
#include "assets/CollectiveWorker.h"
#include "scene/EntityUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace vell {
namespace {

class TemplateAssetTest : public test::EngineFixture {
protected:
    TemplateAssetTest() {
        // Some of these refer to each other: cart nests crate, and ping and pong nest one another.
        // The files must be in place before the outer template is loaded.
        for (const char* name : {"crate", "cart", "fresh", "loop", "ping", "pong"}) installTemplate(name);
    }
};

TEST_F(TemplateAssetTest, CachedInstancesAreIndependentClones) {
    TemplateAsset* crate = getTemplate("crate");
    ASSERT_NE(nullptr, crate);
    EXPECT_TRUE(crate->isCached());
    // A cached template has no further need of its document, since clones come from the prototype;
    // an uncached one keeps it.
    EXPECT_FALSE(crate->hasDataTree());

    Entity* a = crate->instantiate("a");
    Entity* b = crate->instantiate("b");
    ASSERT_NE(a, b);
    EXPECT_STREQ("a", a->getName());
    EXPECT_EQ(hashName("a"), a->getId());
    for (const Entity* e : {a, b}) {
        EXPECT_EQ(hashName("crate"), e->getTemplateId());
        EXPECT_STREQ("crate", e->getTemplateName());
        EXPECT_EQ(2.0f, weight(e));
        EXPECT_TRUE(hasTagByName(tags, e, "pickup"));
    }
    // Writes to one clone's component. The other clone and the prototype must keep 2, which would
    // fail if the property values were shared.
    a->getComponentById(hashName("probe"))->getMutableProperties().mutableValue(0).floatValue = 9.0f;
    EXPECT_EQ(2.0f, weight(b));
    EXPECT_EQ(2.0f, weight(crate->getPrototype()));
    EXPECT_NE(a->getChildByIndex(0), b->getChildByIndex(0));

    a->release();
    b->release();
    crate->release();
}

TEST_F(TemplateAssetTest, AnUncachedTemplateHandsOutItsPrototypeOnceThenReadsAgain) {
    TemplateAsset* fresh = getTemplate("fresh");
    ASSERT_NE(nullptr, fresh);
    EXPECT_FALSE(fresh->isCached());
    EXPECT_TRUE(fresh->hasDataTree());
    const Entity* prototype = fresh->getPrototype();

    Entity* first = fresh->instantiate("first");
    EXPECT_EQ(prototype, first);
    // The prototype changed hands without a copy: the template no longer refers to it, and the
    // single reference belongs to the caller.
    EXPECT_EQ(nullptr, fresh->getPrototype());
    EXPECT_EQ(1, first->getReferenceCount());
    Entity* second = fresh->instantiate("second");
    ASSERT_NE(nullptr, second);
    EXPECT_NE(first, second);
    for (const Entity* e : {first, second}) {
        // Instances of an uncached template carry no template id, unlike the cached crate's
        // clones.
        EXPECT_EQ(0u, e->getTemplateId());
        EXPECT_EQ(6.0f, weight(e));
    }
    EXPECT_STREQ("first", first->getName());
    EXPECT_EQ(hashName("second"), second->getId());

    first->release();
    second->release();
    fresh->release();
}

// The first scene is made once: its template's own tree becomes the scene when the caller is its
// only user, and whatever asks for the template's tree later has the file read again.
TEST_F(TemplateAssetTest, ItsLastUserTakesACachedPrototypeAndLaterUsesReadTheFileAgain) {
    struct Case {
        const char* name;
        bool rewrite;  // the file changed after the hand-out
    };
    for (const Case& c : {Case{"exported", false}, Case{"instantiated", true}}) {
        SCOPED_TRACE(c.name);
        // Puts the original file back, so a case does not depend on what another one wrote.
        installTemplate("crate");
        TemplateAsset* crate = getTemplate("crate");
        ASSERT_NE(nullptr, crate);
        // Handing over the prototype requires that nobody else uses the template. A third
        // reference would turn the call below into a copy, as the next test shows.
        ASSERT_EQ(2, crate->referenceCount());  // the storage's and this test's
        const Entity* prototype = crate->getPrototype();

        Entity* scene = crate->instantiateLast("scene");
        EXPECT_EQ(prototype, scene);
        EXPECT_EQ(1, scene->getReferenceCount());
        EXPECT_STREQ("scene", scene->getName());
        EXPECT_EQ(hashName("scene"), scene->getId());
        EXPECT_EQ(hashName("crate"), scene->getTemplateId());
        EXPECT_STREQ("crate", scene->getTemplateName());
        EXPECT_TRUE(hasTagByName(tags, scene, "pickup"));
        EXPECT_EQ(2.0f, weight(scene));

        if (c.rewrite) {
            // The weight tells the sources apart: 7 can only come from the rewritten file, while
            // the scene handed out earlier keeps its 2.
            writeTemplate("crate", R"({"entity": {"id": "crate", "component": {"type": "probe", "weight": 7}}})");
            Entity* later = crate->instantiate("later");
            ASSERT_NE(nullptr, later);
            EXPECT_EQ(7.0f, weight(later));
            EXPECT_EQ(hashName("crate"), later->getTemplateId());
            EXPECT_EQ(2.0f, weight(scene));
            later->release();
        } else {
            // Saved against the template's tree, read again: only what differs from it.
            EXPECT_EQ((std::string(R"({"entity":{"id":"scene","template":"crate"}})")), exportText(scene));
        }
        // The template gave its tree away, so asking for the prototype must produce a new tree and
        // not return the scene.
        const Entity* again = crate->getPrototype();
        ASSERT_NE(nullptr, again);
        EXPECT_NE(static_cast<const Entity*>(scene), again);

        scene->release();
        crate->release();
        // Drops the storage's reference too, so the next case loads the template anew with a count
        // of 2.
        collective->releaseAsset(templateTypeId(), templateKey("crate"));
    }
}

TEST_F(TemplateAssetTest, ATemplateHeldElsewhereGivesItsLastUserACopy) {
    TemplateAsset* crate = getTemplate("crate");
    // A second holder brings the count to three with the storage's own, so instantiateLast() has
    // to leave the prototype alone and clone it.
    TemplateAsset* other = getTemplate("crate");
    ASSERT_EQ(crate, other);
    const Entity* prototype = crate->getPrototype();

    Entity* scene = crate->instantiateLast("scene");
    ASSERT_NE(nullptr, scene);
    EXPECT_NE(prototype, scene);
    EXPECT_EQ(prototype, crate->getPrototype());
    EXPECT_EQ(hashName("crate"), scene->getTemplateId());
    EXPECT_EQ(2.0f, weight(scene));

    scene->release();
    other->release();
    crate->release();
}

TEST_F(TemplateAssetTest, NestedTemplatesAreInstancesInsideTheClone) {
    TemplateAsset* cart = getTemplate("cart");
    ASSERT_NE(nullptr, cart);
    Entity* e = cart->instantiate("c");
    const Entity* load = e->getChildByIndex(0);
    EXPECT_STREQ("crate", load->getTemplateName());
    // The cart gives its nested crate a weight of 4 in place of the crate's own 2. The export
    // below still lists no child, because it writes only what differs from the cart.
    EXPECT_EQ(4.0f, weight(load));
    EXPECT_EQ((std::string(R"({"entity":{"id":"c","template":"cart"}})")), exportText(e));
    e->release();
    cart->release();
}

TEST_F(TemplateAssetTest, TemplatesThatInstantiateThemselvesAreRefused) {
    struct Case {
        const char* name;
        const char* refusal;  // the one report, at the entity that is not made
    };
    // Loading ping loads pong, whose child asks for ping again while ping is still being read. The
    // report therefore names pong's file and entity, not ping's.
    const Case cases[] = {
        {"loop", "templates/loop.json: entity 'loop/again', property 'template': the template 'loop' instantiates "
                 "itself: the entity is not made"},
        {"ping", "templates/pong.json: entity 'pong/to-ping', property 'template': the template 'ping' instantiates "
                 "itself: the entity is not made"},
    };
    for (const Case& c : cases) {
        // The reports are written during loading, so the capture has to exist before
        // getTemplate().
        test::LogCapture capture;
        TemplateAsset* asset = getTemplate(c.name);
        ASSERT_NE(nullptr, asset) << c.name;
        EXPECT_TRUE(capture.contains("entity_io", c.refusal)) << c.refusal;
        EXPECT_EQ(1u, capture.size()) << c.name;
        // The record of templates being read must be empty again after a refusal, or a later load
        // could be refused by mistake.
        EXPECT_EQ(0u, TemplateImportScope::depth());
        asset->release();
    }
    // The refused child does not stop the rest of the chain.
    TemplateAsset* ping = getTemplate("ping");
    const Entity* toPong = ping->getPrototype()->getChildByIndex(0);
    EXPECT_STREQ("pong", toPong->getTemplateName());
    EXPECT_EQ(0u, toPong->getNumChildren());
    ping->release();
}

// A component that notes whether the storage lock was held where it was made.
struct LockWitness {
    // Static because create() is registered as a plain function and gets no state of its own. The
    // counters are atomic as the loader and the frame thread both make components. The mutex must
    // be set before the first one is made, since create() uses it unchecked.
    static inline StorageMutex* mutex = nullptr;
    static inline std::atomic<int> made{0};
    static inline std::atomic<int> madeUnlocked{0};
    static Component* create(Entity* entity, uint32_t id, const char* name) {
        ++made;
        if (!mutex->isHeldHere()) ++madeUnlocked;
        return test::makeProbe<RegistrationIndependent>(entity, id, name);
    }
};

class UncachedTemplateTest : public TemplateAssetTest {
protected:
    UncachedTemplateTest() {
        // The statics outlive a test, so the mutex is pointed at this test's storage and the
        // counts start from zero. The type is registered before any template that uses it can be
        // loaded.
        LockWitness::mutex = &collective->storage()->mutex();
        LockWitness::made = 0;
        LockWitness::madeUnlocked = 0;
        registerType("LockWitness", "witness", 0, &LockWitness::create);
        writeTemplate("lone", R"({"entity": {"id": "lone", "tags": "no-cache", "component": {"type": "witness"}}})");
        writeTemplate("holder", R"({"entity": {"id": "holder", "entity": {"id": "inner", "template": "lone"}}})");
    }
    // A derived destructor runs before its base's, so the pointer is cleared before the fixture
    // tears the engine down.
    ~UncachedTemplateTest() override { LockWitness::mutex = nullptr; }
};

// The loader instantiates nested templates under the storage lock; the frame thread's
// instantiation of the same uncached template must take it too, as both read and write the
// prototype and the kept document.
TEST_F(UncachedTemplateTest, InstancesAreReadUnderTheStorageLock) {
    TemplateAsset* lone = getTemplate("lone");
    ASSERT_NE(nullptr, lone);
    ASSERT_FALSE(lone->isCached());
    Entity* first = lone->instantiate("first");    // the prototype itself
    Entity* second = lone->instantiate("second");  // read again
    ASSERT_NE(nullptr, second);
    // One component came with the prototype when the template was loaded and one with the second
    // instance; the first instance made none.
    EXPECT_EQ(2, LockWitness::made);
    EXPECT_EQ(0, LockWitness::madeUnlocked);
    first->release();
    second->release();
    lone->release();
}

// The frame thread instantiates an uncached template while the loader instantiates it inside the
// templates that nest it. Run under ThreadSanitizer in its own build.
TEST_F(UncachedTemplateTest, FrameAndLoaderInstantiateTogether) {
    struct Releasing : AssetDelegate {
        std::atomic<int> delivered{0};
        void assetLoaded(AssetOrder&) override { ++delivered; }
    } delegate;
    TemplateAsset* lone = getTemplate("lone");
    ASSERT_NE(nullptr, lone);
    constexpr int kRounds = 20;
    for (int round = 0; round < kRounds; ++round) {
        collective->orderAsset(templateTypeId(), templateKey("holder"), &delegate);
        collective->update();  // the loader starts on the order
        // These run while the loader may be reading the holder, which nests the same template, so
        // both threads compete for its prototype and document.
        for (int i = 0; i < 5; ++i) lone->instantiate("frame")->release();
        ASSERT_TRUE(test::waitUntil([&] { return collective->worker()->isIdle(); })) << "the loader never finished";
        // The first update started the order; this one, after the worker is idle, delivers it to
        // the delegate.
        collective->update();
        collective->releaseAssetType(templateTypeId());  // the next round loads the holder again
    }
    EXPECT_EQ(kRounds, delegate.delivered);
    EXPECT_EQ(0, LockWitness::madeUnlocked);
    lone->release();
}

TEST_F(TemplateAssetTest, FilesWithoutAPrototypeDoNotLoad) {
    // Four ways to end up without a prototype: no entity at the root, JSON that is cut short, an
    // entity without an id, and a file that does not exist. Each gives null.
    writeTemplate("empty", R"({"scene": {}})");
    writeTemplate("broken", R"({"entity": {"id": )");
    writeTemplate("noid", R"({"entity": {"component": {"type": "probe"}}})");
    for (const char* name : {"empty", "broken", "noid", "absent"}) {
        test::LogCapture capture;
        EXPECT_EQ(nullptr, getTemplate(name)) << name;
    }
}

TEST_F(TemplateAssetTest, TheCreatorRegistersOnlyForAConfiguredType) {
    test::TempDir other;
    CoreContext* bare = CoreContext::create(CoreContextDesc{}, 0);
    EXPECT_FATAL(TemplateAssetCreator::registerAssetCreator(bare), "No asset service to register asset creators with");
    bare->environment()->setBasePath(FilePath(other.path()));
    {
        // The inner scope ends the service's life before the context is destroyed, and it is
        // removed from the context before that, so the context is not left with a pointer to a
        // dead object.
        Collective assets(bare);
        bare->addService(hashName("Collective"), &assets);
        TemplateAssetCreator::registerAssetCreator(bare);  // no "Template" type: dropped
        EXPECT_FALSE(assets.hasAssetType(templateTypeId()));
        bare->removeService(hashName("Collective"));
    }
    CoreContext::destroy(bare);
}

}  // namespace
}  // namespace vell
