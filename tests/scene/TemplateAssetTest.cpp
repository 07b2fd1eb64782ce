#include "WorldTestSupport.h"

#include "scene/EntityUtils.h"

#include <gtest/gtest.h>

#include <string>

namespace vell {
namespace {

class TemplateAssetTest : public test::EngineFixture {
protected:
    TemplateAssetTest() {
        for (const char* name : {"crate", "cart", "fresh", "loop", "ping", "pong"}) installTemplate(name);
    }
};

TEST_F(TemplateAssetTest, CachedInstancesAreIndependentClones) {
    TemplateAsset* crate = getTemplate("crate");
    ASSERT_NE(nullptr, crate);
    EXPECT_TRUE(crate->isCached());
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
    EXPECT_EQ(nullptr, fresh->getPrototype());
    EXPECT_EQ(1, first->getReferenceCount());
    Entity* second = fresh->instantiate("second");
    ASSERT_NE(nullptr, second);
    EXPECT_NE(first, second);
    for (const Entity* e : {first, second}) {
        EXPECT_EQ(0u, e->getTemplateId());
        EXPECT_EQ(6.0f, weight(e));
    }
    EXPECT_STREQ("first", first->getName());
    EXPECT_EQ(hashName("second"), second->getId());

    first->release();
    second->release();
    fresh->release();
}

TEST_F(TemplateAssetTest, NestedTemplatesAreInstancesInsideTheClone) {
    TemplateAsset* cart = getTemplate("cart");
    ASSERT_NE(nullptr, cart);
    Entity* e = cart->instantiate("c");
    const Entity* load = e->getChildByIndex(0);
    EXPECT_STREQ("crate", load->getTemplateName());
    EXPECT_EQ(4.0f, weight(load));
    EXPECT_EQ((std::string(R"({"entity":{"id":"c","template":"cart"}})")), exportText(e));
    e->release();
    cart->release();
}

TEST_F(TemplateAssetTest, TemplatesThatInstantiateThemselvesAreRefused) {
    struct Case {
        const char* name;
        const char* refusal;
        const char* skippedChild;
    };
    const Case cases[] = {
        {"loop", "loop: Template instantiates itself: loop", "loop: Child entity couldn't be created: again"},
        {"ping", "pong: Template instantiates itself: ping", "pong: Child entity couldn't be created: to-ping"},
    };
    for (const Case& c : cases) {
        test::LogCapture capture;
        TemplateAsset* asset = getTemplate(c.name);
        ASSERT_NE(nullptr, asset) << c.name;
        EXPECT_TRUE(capture.contains("entity_io", c.refusal)) << c.refusal;
        EXPECT_TRUE(capture.contains("entity_io", c.skippedChild)) << c.skippedChild;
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

TEST_F(TemplateAssetTest, FilesWithoutAPrototypeDoNotLoad) {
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
