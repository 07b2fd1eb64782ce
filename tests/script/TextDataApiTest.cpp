// The TextDataComponent script class: its readiness and the UTF-32 text a script hands it, with
// the argument-count errors of both functions.

#include "ScriptSceneSupport.h"

#include "components/TextDataComponent.h"
#include "scene/AchievementStore.h"

#include <gmock/gmock.h>

namespace vell::test {
namespace {

// A store whose service has one title.
class TitleStore : public AchievementStore {
public:
    static constexpr uint32_t kTitle[] = {'w', 0x20AC, 0};
    void update() override {}
    void reportAchievement(const char*) override {}
    bool isAchievementCompleted(const char*) const override { return false; }
    const AchievementRecord* popConfirmedReport() override { return nullptr; }
    void reportScore(const char*, int64_t) override {}
    const uint32_t* getTitle(uint32_t) const override { return kTitle; }
    bool copyTitle(const void* title, uint32_t* out, uint32_t capacity) const override {
        if (title != kTitle || capacity < 3) return AchievementStore::copyTitle(title, out, capacity);
        for (uint32_t i = 0; i < 3; ++i) out[i] = kTitle[i];
        return true;
    }
};

class TextDataApiTest : public ScriptSceneFixture {
protected:
    TextDataApiTest() {
        AchievementStore::setFactory([](ContainerManager&) -> AchievementStore* { return new TitleStore(); });
        engine->createContainerManager();
        engine->createAchievementStore();
        AchievementStore::setFactory(nullptr);
        ComponentManager* components = engine->getComponentManager();
        components->reopenRegistration();
        TextDataComponent::registerType(*components);
        components->finishRegistration();
        publishComponentConstants(*scripts, *components);
        // Without a font component the text is never laid out, but its state exists once registered.
        entity = addScene(R"({"entity": {"id": "label", "component": {"type": "text-data", "text": "x"}}})", false);
        text = static_cast<TextDataComponent*>(entity->getComponentInheritedFrom(TextDataComponent::typeId()));
        if (!text->hasScriptObject()) {
            EXPECT_TRUE(text->createScriptObject());
        }
        setGlobal("t", text->getScriptObject());
    }

    Entity* entity = nullptr;
    TextDataComponent* text = nullptr;
};

TEST_F(TextDataApiTest, ScriptsSetTheTextAndAskForReadiness) {
    EXPECT_EQ(eval("t:isTextReady()"), "false");  // not registered
    EXPECT_TRUE(run("t:setTextPtr(nil)"));
    EXPECT_FALSE(entity->construct());  // the missing font component is reported
    ASSERT_NE(text->getState(), nullptr);

    lua_pushlightuserdata(state, const_cast<uint32_t*>(engine->getAchievementStore()->getTitle(0)));
    lua_setglobal(state, "p");
    EXPECT_TRUE(run("t:setTextPtr(p)"));
    EXPECT_EQ(text->getState()->directLength, 2u);
    EXPECT_EQ(text->getState()->directText[1], 0x20ACu);
    EXPECT_TRUE(run("t:setTextPtr(nil)"));
    EXPECT_EQ(text->getState()->directLength, 2u);
    EXPECT_EQ(eval("t:isTextReady()"), "false");

    EXPECT_FALSE(run("t.isTextReady()"));
    EXPECT_THAT(lastError(), testing::HasSubstr("Got 0 arguments expected 1"));
    EXPECT_FALSE(run("t:setTextPtr()"));
    EXPECT_THAT(lastError(), testing::HasSubstr("Got 1 arguments expected 2"));
}

// Only the store's titles are read: any other light user data is a script error.
TEST_F(TextDataApiTest, OtherPointersAreRefused) {
    EXPECT_FALSE(entity->construct());
    const uint32_t word[] = {'x', 0};
    lua_pushlightuserdata(state, const_cast<uint32_t*>(word));
    lua_setglobal(state, "other");
    for (const char* pointer : {"SpatialComponent.TYPE", "other"}) {
        EXPECT_FALSE(run(std::string("t:setTextPtr(") + pointer + ")")) << pointer;
        EXPECT_THAT(lastError(), testing::HasSubstr("takes an achievement title")) << pointer;
    }
    EXPECT_EQ(text->getState()->directLength, 0u);
}

}  // namespace
}  // namespace vell::test
