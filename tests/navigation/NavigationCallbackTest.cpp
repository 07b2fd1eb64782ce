// The tile callbacks of an agent ("onTileLeave", "onTileEnter") whose handlers take away what the
// agent is working on: its own entity (detached, so it is freed, or deconstructed), the tile left
// (the argument) or the tile about to be entered. The agent is driven by another entity's script,
// which holds nothing of the agent. Run under AddressSanitizer.

#include "NavSceneSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace vell::test {
namespace {

class NavigationCallbackTest : public NavSceneFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(loaded);
        ASSERT_TRUE(worldReady);
    }
    void TearDown() override { run("hooks = nil drive = nil"); }
};

TEST_F(NavigationCallbackTest, ATileHandlerMayTakeAwayTheAgentOrATile) {
    struct Site {
        const char* name;
        const char* setup;  // run once the tiles are loaded, then a frame
        const char* drive;  // what the driver's tick does
        bool enters;        // the operation enters tile b after leaving a
    };
    const Site sites[] = {
        {"move", "agent:resetPosition(Vec3(0.5, 0.5, 0)) agent:calculatePath(Vec3(6.5, 0.5, 0))",
         "agent:move(5)", true},
        {"resetPosition", "agent:resetPosition(Vec3(0.5, 0.5, 0))", "agent:resetPosition(Vec3(5.5, 0.5, 0))", true},
        {"removeFromTile", "agent:resetPosition(Vec3(0.5, 0.5, 0))", "agent:removeFromTile()", false},
    };
    struct Case {
        const char* name;
        const char* hook;  // "leave" or "enter": the handler that acts
        const char* code;  // with e the agent's entity and tile the handler's argument
        const char* gone;  // the entity no longer under the field afterwards ("" for none)
        bool enterFollows;  // after an acting "leave", whether "enter b" is still called
    };
    const Case cases[] = {
        {"leave detaches the agent", "leave", "e:detach()", "victim", false},
        {"leave deconstructs the agent", "leave", "e:deconstruct()", "", false},
        {"leave detaches the tile left", "leave", "tile:detach()", "a", true},
        {"leave detaches the tile entered", "leave", "tileB:detach()", "b", false},
        {"enter detaches the agent", "enter", "e:detach()", "victim", true},
        {"enter deconstructs the agent", "enter", "e:deconstruct()", "", true},
    };
    for (const Site& site : sites) {
        for (const Case& c : cases) {
            if (!site.enters && std::string(c.hook) == "enter") continue;
            SCOPED_TRACE(std::string(site.name) + ": " + c.name);
            Entity* field = addScene(R"({"entity": {"id": "field", "entity": )" + tileEntity("a", "0,0,0") +
                                     R"(, "entity": )" + tileEntity("b", "4,0,0") +
                                     R"(, "entity": {"id": "victim", "component": {"type": "spatial"},
                                         "component": {"type": "script", "class": "Hook"},
                                         "component": {"type": "navigation"}},
                                       "entity": {"id": "driver", "component": {"type": "script", "class": "Hook"}}}})");
            ASSERT_NE(field, nullptr);
            waitForMeshes();
            Entity* victim = child(field, "victim");
            setComponentGlobal("agent", componentOf<NavigationComponent>(victim));
            setEntityGlobal("tileB", child(field, "b"));
            ASSERT_TRUE(run(site.setup)) << lastError();
            frame();
            ASSERT_TRUE(run(std::string(R"(
                local function handler(kind) return function(self, tile)
                    local e = self:getEntity()
                    Probe.record(kind .. ' ' .. tostring(tile and tile:getId()))
                    if kind == ')") + c.hook + "' then " + c.code + R"( end
                end end
                hooks = {onTileLeave = handler('leave'), onTileEnter = handler('enter'),
                    tick = function(self)
                        if self:getEntity():getId() == 'driver' and drive then local d = drive drive = nil d() end
                    end}
                drive = function() )" + site.drive + " end"))
                << lastError();
            takeRecords();
            frame();
            const bool enter = site.enters && (std::string(c.hook) == "enter" || c.enterFollows);
            EXPECT_EQ(takeRecords(), enter ? "leave a; enter b" : "leave a");
            if (c.gone[0] != '\0') {
                EXPECT_EQ(child(field, c.gone), nullptr);
            }
            if (std::string(c.code) == "e:deconstruct()") {
                EXPECT_FALSE(victim->isConstructed());
            }
            EXPECT_FALSE(engine->hasFatalError()) << lastError();
            ASSERT_TRUE(run("hooks = nil"));
            frame();
            field->detach();
        }
    }
}

// An agent moved by a bound call inside a coroutine: its tile handlers run on that coroutine.
TEST_F(NavigationCallbackTest, TileHandlersOfAMoveInsideACoroutineRunOnIt) {
    Entity* field = addScene(R"({"entity": {"id": "field", "entity": )" + tileEntity("a", "0,0,0") +
                             R"(, "entity": )" + tileEntity("b", "4,0,0") +
                             R"(, "entity": {"id": "walker", "component": {"type": "spatial"},
                                 "component": {"type": "script", "class": "Hook"},
                                 "component": {"type": "navigation"}}}})");
    ASSERT_NE(field, nullptr);
    waitForMeshes();
    setComponentGlobal("agent", componentOf<NavigationComponent>(child(field, "walker")));
    ASSERT_TRUE(run("agent:resetPosition(Vec3(0.5, 0.5, 0))")) << lastError();
    frame();
    ASSERT_TRUE(run(R"(
        local function handler(kind) return function(self, tile)
            Probe.record(kind .. ' ' .. tile:getId() .. ' ' .. tostring(coroutine.running() == caller))
        end end
        hooks = {onTileLeave = handler('leave'), onTileEnter = handler('enter')}
        coroutine.wrap(function() caller = coroutine.running() agent:resetPosition(Vec3(5.5, 0.5, 0)) end)()
    )")) << lastError();
    EXPECT_EQ(takeRecords(), "leave a true; enter b true");
    field->detach();
}

}  // namespace
}  // namespace vell::test
