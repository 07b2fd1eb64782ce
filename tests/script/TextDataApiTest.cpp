// The TextDataComponent script class: its readiness and the UTF-32 text a script hands it, with
// the argument-count errors of both functions.

#include "ScriptSceneSupport.h"

#include "components/TextDataComponent.h"

#include <gmock/gmock.h>

namespace vell::test {
namespace {

class TextDataApiTest : public ScriptSceneFixture {
protected:
    TextDataApiTest() {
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

    const uint32_t word[] = {'w', 0x20AC, 0};
    lua_pushlightuserdata(state, const_cast<uint32_t*>(word));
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

}  // namespace
}  // namespace vell::test
