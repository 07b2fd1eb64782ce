// A script's finaliser runs wherever the collector steps: at an allocation inside a bound function
// too. Whatever it lets go of there (an entity it detaches, with its components and children; an
// instance it finalises by hand) stays in memory until the bound function working on it returns.

#include "ScriptSceneSupport.h"

#include "scene/EntityContext.h"
#include "scene/SceneServices.h"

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

}  // namespace
}  // namespace vell::test
