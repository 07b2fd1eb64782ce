// An entity let go of inside a script the engine calls from a bound function (an event handler, a
// child's init as it is constructed) goes back to the pool when the bound call that let it go returns: the outer
// bound function, waiting for the script all along, cannot be working on it.

#include "ScriptSceneSupport.h"

#include "scene/SceneServices.h"

#include <string>

namespace vell::test {
namespace {

EntityContext* gEntities = nullptr;

// freeEntities(): the pool's free count.
int freeEntities(lua_State* state) {
    lua_pushinteger(state, static_cast<lua_Integer>(gEntities->getFreeCount()));
    return 1;
}

class FreesInsideScriptCallsTest : public ScriptSceneFixture {
protected:
    FreesInsideScriptCallsTest() {
        scene = addScene(R"({"entity": {"id": "a", "component": {"type": "spatial"},
            "component": {"type": "script", "class": "Hook"}}})");
        setEntityGlobal("a", scene);
        writeGameFile("templates/crate.json", R"({"entity": {"id": "crate", "component": {"type": "spatial"}}})");
        writeGameFile("templates/hooked.json", R"({"entity": {"id": "hooked",
            "component": {"type": "script", "class": "Hook"}}})");
        gEntities = engine->getSceneServices()->entities;
        lua_register(state, "freeEntities", freeEntities);
        // Makes and lets go of children; lowest is the pool's lowest free count seen.
        EXPECT_TRUE(run(R"(
            s = a:getScriptComponent()
            function churn(self)
                if self:getEntity():getId() ~= 'a' and self:getEntity():getId() ~= 'maker' then return end
                churned = churned + 1
                for i = 1, 3000 do
                    a:createChildEntity('crate', 'c'):detach()
                    lowest = math.min(lowest, freeEntities())
                end
            end
            -- The templates keep their prototypes from their first use on.
            a:createChildEntity('crate', 'w'):detach()
            a:createChildEntity('hooked', 'w'):detach()
        )")) << lastError();
    }

    Entity* scene = nullptr;
};

TEST_F(FreesInsideScriptCallsTest, ALoopThatMakesAndLetsGoStaysWithinThePool) {
    const struct {
        const char* kind;
        const char* hooks;
        const char* call;
    } cases[] = {
        {"event handler", "hooks = {poke = churn}", "s:sendEvent('poke')"},
        {"init of a new child", "hooks = {init = churn}",
         "local m = a:createChildEntity('hooked', 'maker') m:construct() m:detach()"},
        {"event handler inside a coroutine", "hooks = {poke = churn}",
         "coroutine.wrap(function() s:sendEvent('poke') end)()"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const uint32_t freeAtStart = gEntities->getFreeCount();
        ASSERT_TRUE(run(std::string(c.hooks) + " lowest = math.huge churned = 0 " + c.call)) << lastError();
        EXPECT_EQ(number("churned"), 1.0);
        // Only the entity let go of last waits, and the one being made.
        EXPECT_GE(number("lowest"), freeAtStart - 4.0);
        EXPECT_EQ(gEntities->getFreeCount(), freeAtStart);
        EXPECT_EQ(scene->getNumChildren(), 0u);
    }
}

}  // namespace
}  // namespace vell::test
