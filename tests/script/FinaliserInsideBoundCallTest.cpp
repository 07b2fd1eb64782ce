// A script's finaliser runs wherever the collector steps: at an allocation inside a bound function
// too. Whatever it lets go of there (an entity it detaches, with its components and children; an
// instance it finalises by hand) stays in memory until the bound function working on it returns.

#include "ScriptSceneSupport.h"

#include "scene/BoundCallScope.h"
#include "scene/EntityContext.h"
#include "scene/SceneServices.h"
#include "script/bindings/ScriptApi.h"

#include <gmock/gmock.h>

#include <string>

namespace vell::test {
namespace {

// strike(target, call, harm, cleanup) calls call() with the collector running until a finaliser
// runs inside the bound function target (the function one level above the finaliser); that
// finaliser calls harm(). A try that missed is undone by cleanup(). Gives the try that struck, 0
// when none did.
const char* const kStrike = R"(
function strike(target, call, harm, cleanup)
    struck = false
    collectgarbage('restart')
    for try = 1, 20000 do
        local proxy = newproxy(true)
        getmetatable(proxy).__gc = function()
            local caller = debug.getinfo(2, 'f')
            if not struck and caller ~= nil and caller.func == target then
                struck = true
                harm()
            end
        end
        proxy = nil
        result = call()
        if struck then
            collectgarbage('stop')
            return try
        end
        cleanup()
    end
    collectgarbage('stop')
    return 0
end
)";

// One bound function that allocates while it works on an engine object, and what a finaliser
// running inside it does to that object.
struct StrikeCase {
    const char* name;
    // The arguments of strike(); "victim" and "result" are globals.
    const char* strike;
    // A Lua expression that must be true once the strike returned.
    const char* after;
};

const StrikeCase kStrikes[] = {
    // Making twins: a component's; a child's, which the finaliser makes first (one twin is kept,
    // and it goes with its entity); a new child's.
    {"ComponentTwin", R"(world.findComponent,
        function() victim = a:createChildEntity('crate', 'victim') return world:findComponent('mark') end,
        function() victim:detach() end,
        function() victim:detach() end)",
     "not pcall(function() return result:getId() end)"},
    {"ChildTwinMadeTwice", R"(a.getChildById,
        function() victim = a:createChildEntity('nest', 'victim') return victim:getChildById('inner') end,
        function() kept = victim:getChildById('inner') kept:detach() end,
        function() victim:detach() end)",
     "rawequal(result, kept) and not pcall(function() return kept:getId() end)"},
    {"NewChildTwin", R"(a.createChildEntity,
        function() return a:createChildEntity('crate', 'fresh') end,
        function() a:getChildById('fresh'):detach() end,
        function() result:detach() end)",
     "not pcall(function() return result:getId() end)"},
    // Vectors: the new child's placement is written after its twin was made.
    {"PlacedChild", R"(a.createChildEntity,
        function() return a:createChildEntity('crate', 'fresh', Vec3(7, 8, 9), Quat(0, 0, 1, 0)) end,
        function() a:getChildById('fresh'):detach() end,
        function() result:detach() end)",
     "not pcall(function() return result:getId() end)"},
    // Tables of results: the walk goes on after each twin it makes.
    {"ChildList", R"(a.getChildren,
        function() victim = a:createChildEntity('brood', 'victim') return victim:getChildren() end,
        function() for i = 1, 8 do victim:getChildById('c' .. i):detach() end end,
        function() victim:detach() end)",
     "victim:getNumChildren() == 0"},
    {"ComponentList", R"(a.getAllComponentsInheritedFromRecursive,
        function()
            victim = a:createChildEntity('brood', 'victim')
            return victim:getAllComponentsInheritedFromRecursive(SpatialComponent.TYPE)
        end,
        function() for i = 1, 8 do victim:getChildById('c' .. i):detach() end end,
        function() victim:detach() end)",
     "victim:getNumChildren() == 0"},
    // Boxed values: the finaliser finalises by hand the container whose slot is looked up (the
    // number given as the name becomes text: an allocation).
    {"InstanceFinalisedByHand", R"(Container.getSlot,
        function() box = Container() return box:getSlot(1) end,
        function() getmetatable(box).__gc(box) end,
        function() end)",
     "not pcall(function() return box:getRootSlot() end)"},
};

class FinaliserInsideBoundCallTest : public ScriptSceneFixture, public testing::WithParamInterface<StrikeCase> {
protected:
    FinaliserInsideBoundCallTest() {
        scene = addScene(R"({"entity": {"id": "a", "component": {"type": "spatial"}}})");
        setEntityGlobal("a", scene);
        writeGameFile("templates/crate.json", R"({"entity": {"id": "crate",
            "component": {"type": "spatial", "name": "mark"}}})");
        writeGameFile("templates/nest.json", R"({"entity": {"id": "nest", "component": {"type": "spatial"},
            "entity": {"id": "inner", "component": {"type": "spatial"}}}})");
        std::string brood = R"({"entity": {"id": "brood", "component": {"type": "spatial"})";
        for (int i = 1; i <= 8; ++i)
            brood += R"(, "entity": {"id": "c)" + std::to_string(i) + R"(", "component": {"type": "spatial"}})";
        writeGameFile("templates/brood.json", brood + "}}");
        EXPECT_TRUE(run(kStrike));
        // The templates keep their prototypes from their first use on.
        for (const char* name : {"crate", "nest", "brood"})
            EXPECT_TRUE(run(std::string("a:createChildEntity('") + name + "', 'w'):detach()"));
        freeAtStart = engine->getSceneServices()->entities->getFreeCount();
    }

    Entity* scene = nullptr;
    uint32_t freeAtStart = 0;
};

// The call returns what it would have returned, the script goes on, and every entity made goes
// back to the pool once what is left below a is detached.
TEST_P(FinaliserInsideBoundCallTest, WhatTheFinaliserLetsGoOfOutlivesTheCall) {
    const StrikeCase& c = GetParam();
    ASSERT_TRUE(run(std::string("tries = strike(") + c.strike + ")")) << lastError();
    EXPECT_GT(number("tries"), 0.0) << "no finaliser ran inside the bound function";
    EXPECT_EQ(eval(c.after), "true");
    ASSERT_TRUE(run("for _, child in ipairs(a:getChildren()) do child:detach() end"));
    EXPECT_EQ(scene->getNumChildren(), 0u);
    EXPECT_EQ(engine->getSceneServices()->entities->getFreeCount(), freeAtStart);
}

INSTANTIATE_TEST_SUITE_P(BoundFunctions, FinaliserInsideBoundCallTest, testing::ValuesIn(kStrikes),
                         [](const testing::TestParamInfo<StrikeCase>& info) { return info.param.name; });

// A finaliser that finalises an instance by hand and then fails ends the bound function it ran in
// by that error (caught by the script): the instance, which the function was working on, is
// finalised once the next outermost bound function returns.
class FinaliserInsideFailingBoundCallTest : public ScriptSceneFixture {};

TEST_F(FinaliserInsideFailingBoundCallTest, TheInstanceWaitsForTheNextBoundCallThatReturns) {
    ASSERT_TRUE(run(kStrike));
    ASSERT_TRUE(run(R"(
        tries = strike(Container.getSlot,
            function() box = Container() return pcall(box.getSlot, box, 1) end,
            function() getmetatable(box).__gc(box) error('harm') end,
            function() end)
        alive = pcall(function() return box:getRootSlot() end)
    )")) << lastError();
    EXPECT_GT(number("tries"), 0.0) << "no finaliser ran inside the bound function";
    EXPECT_EQ(eval("result"), "false");
    EXPECT_EQ(eval("alive"), "true");
    // A bound call that returns finalises it.
    EXPECT_EQ(eval("Vec3.getX(Vec3(1, 2, 3))"), "1");
    EXPECT_EQ(eval("pcall(function() return box:getRootSlot() end)"), "false");
}

// The bound call that held the instance returns and frees it; the collector, stepping at the
// first allocation there, runs another script's finaliser, which fails. That error is the bound
// call's, as any error of a finaliser that runs inside it: the script gets it, and the instance,
// which was not freed yet, waits for the next bound call that returns.
TEST_F(FinaliserInsideFailingBoundCallTest, AFinaliserFailingWhileAReturningCallFreesIsThatCallsError) {
    Entity* sender = addScene(R"({"entity": {"id": "sender", "component": {"type": "spatial"},
        "component": {"type": "script", "class": "Hook"}}})");
    setGlobal("sender", findScriptComponentInParents(sender, 0)->getScriptObject());
    // Made before the event's bound call begins, so that call may work on it.
    ASSERT_TRUE(run("box = Container()"));
    // Two failing finalisers become due in one cycle; the first is caught here, and the second
    // runs at the collector's next step, which restart makes the next allocation's.
    ASSERT_TRUE(run(R"(
        hooks = {poke = function()
            getmetatable(box).__gc(box)
            for i = 1, 2 do
                local proxy = newproxy(true)
                getmetatable(proxy).__gc = function() error('finaliser failed') end
            end
            collectgarbage('restart')
            while pcall(collectgarbage, 'step') do end
            collectgarbage('restart')
        end}
    )",
                    "handlers")) << lastError();
    EXPECT_FALSE(run("sender:sendEvent('poke')", "sender"));
    ASSERT_EQ(errors.size(), 1u) << logText();
    EXPECT_EQ(lastError(), "[string \"handlers\"]:6: finaliser failed");
    ASSERT_TRUE(run("collectgarbage('stop') hooks = nil"));
    EXPECT_EQ(eval("pcall(function() return box:getRootSlot() end)"), "true");
    // A bound call that returns finalises it.
    EXPECT_EQ(eval("Vec3.getX(Vec3(1, 2, 3))"), "1");
    EXPECT_EQ(eval("pcall(function() return box:getRootSlot() end)"), "false");
    engine->clearFatalError();
}

// A context destroyed while a level is open that holds one of its instances: the instance is
// finalised with the context, and the level's end, after it, reaches nothing of it.
class ClosingContextTest : public ScriptFixture {};

TEST_F(ClosingContextTest, NothingOfTheContextWaitsForALevelStillOpen) {
    registerScriptApi(*scripts);
    ASSERT_TRUE(run("kept = TimeInfo() released = TimeInfo()"));
    {
        BoundCallScope open;
        // Finalised by hand inside the level, which may work on both: they wait for its end.
        ASSERT_TRUE(run("getmetatable(kept).__gc(kept) getmetatable(released).__gc(released) released = nil"));
        LuaScriptContext::destroy(scripts);
        scripts = nullptr;
    }
    // A new context's bound calls find nothing of the old one waiting.
    scripts = LuaScriptContext::create(core);
    state = scripts->getState();
    registerScriptApi(*scripts);
    EXPECT_EQ(eval("Vec3.getX(Vec3(1, 2, 3))"), "1");
}

}  // namespace
}  // namespace vell::test
