// The world's tick steps the collector while no script runs; a script's finaliser run there may
// call a bound function that calls back into scripts. Each such call gets its own twin as self and
// its own error handler, as a call from any script would.

#include "ScriptSceneSupport.h"

#include <gmock/gmock.h>

#include <string>

namespace vell::test {
namespace {

class CollectorStepFinaliserTest : public ScriptSceneFixture {
protected:
    CollectorStepFinaliserTest() {
        scene = addScene(R"({"entity": {"id": "a", "component": {"type": "spatial"},
            "component": {"type": "script", "class": "Hook"}}})");
        setEntityGlobal("a", scene);
        writeGameFile("templates/hooked.json", R"({"entity": {"id": "hooked",
            "component": {"type": "script", "class": "Hook"}}})");
        EXPECT_TRUE(run(R"(
            s = a:getScriptComponent()
            function describe(self) return type(self) .. ' ' .. tostring(self:getEntity():getId()) end
        )")) << lastError();
    }

    // Leaves a proxy whose finaliser runs body, then ticks the world until the collector's step
    // has run it; false when it never ran.
    bool finaliseAtCollectorStep(const std::string& body) {
        if (!run("finalised = false local proxy = newproxy(true) getmetatable(proxy).__gc = function() "
                 "finalised = true " +
                 body + " end proxy = nil"))
            return false;
        // The collector was stopped by the chunk's end; the world's step runs it a little at a time.
        constexpr int kMostTicks = 100000;
        for (int i = 0; i < kMostTicks; ++i) {
            world->tick(16);
            if (eval("finalised") == "true") return true;
        }
        return false;
    }

    Entity* scene = nullptr;
};

// Each kind of engine call into a script made from the finaliser: its method sees its own twin.
TEST_F(CollectorStepFinaliserTest, EngineCallsFromTheFinaliserGetTheirOwnSelf) {
    const struct {
        const char* kind;
        const char* hooks;
        const char* body;
        const char* records;
    } cases[] = {
        {"init of a new child constructed",
         "hooks = {init = function(self) Probe.record('init ' .. describe(self)) end}",
         "a:createChildEntity('hooked', 'child', Vec3(1, 2, 3), Quat(0, 0, 0, 1)):construct()", "init table child"},
        {"event handler",
         "hooks = {poke = function(self, x) Probe.record('poke ' .. describe(self) .. ' ' .. describe(x)) end}",
         "s:sendEvent('poke', s)", "poke table a table a"},
        {"tick of a child constructed there",
         "hooks = {tick = function(self) if self:getEntity():getId() == 'ticker' and not ticked then "
         "ticked = true Probe.record('tick ' .. describe(self)) end end}",
         "a:createChildEntity('hooked', 'ticker'):construct()", "tick table ticker"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_TRUE(run(c.hooks)) << lastError();
        ASSERT_TRUE(finaliseAtCollectorStep(c.body)) << lastError();
        // One more tick reaches the child's tick.
        world->tick(16);
        EXPECT_EQ(takeRecords(), c.records);
        EXPECT_EQ(lastError(), "");
        EXPECT_FALSE(engine->hasFatalError());
        EXPECT_EQ(scripts->getFrameDepth(), 0u);
        // The engine's outermost calls still find their base slots.
        EXPECT_EQ(eval("describe(s)"), "table a");
        ASSERT_TRUE(run("hooks = nil for _, child in ipairs(a:getChildren()) do child:detach() end")) << lastError();
    }
}

// A handler that fails there is reported through the error handler, naming its line.
TEST_F(CollectorStepFinaliserTest, AFailingHandlerIsReportedWithItsLine) {
    ASSERT_TRUE(run("hooks = {poke = function(self) error('poked ' .. describe(self)) end}", "@handlers.lua"));
    ASSERT_TRUE(finaliseAtCollectorStep("s:sendEvent('poke')"));
    EXPECT_THAT(lastError(), testing::HasSubstr("handlers.lua:1: poked table a"));
    EXPECT_THAT(logText(), testing::Not(testing::HasSubstr("error in error handling")));
    EXPECT_EQ(scripts->getFrameDepth(), 0u);
}

// A finaliser that fails there is a script error like any other: reported once with its line and
// traceback, and the world goes on.
TEST_F(CollectorStepFinaliserTest, AFailingFinaliserIsAScriptErrorReportedOnce) {
    ASSERT_TRUE(run("function fail() error('finaliser failed') end", "@finaliser.lua"));
    ASSERT_TRUE(finaliseAtCollectorStep("fail()"));
    ASSERT_EQ(errors.size(), 1u) << logText();
    EXPECT_EQ(errors[0].message, "finaliser.lua:1: finaliser failed");
    EXPECT_THAT(errors[0].traceback, testing::HasSubstr("@finaliser.lua (1): fail"));
    errors.clear();
    EXPECT_EQ(scripts->getFrameDepth(), 0u);
    world->tick(16);
    EXPECT_EQ(eval("describe(s)"), "table a");
    EXPECT_EQ(lastError(), "");
}

}  // namespace
}  // namespace vell::test
