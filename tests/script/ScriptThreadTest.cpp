// Bound functions called from coroutines read and push on the coroutine's own stack, finalisers
// run on whatever thread collects, and frames close however a bound call ends.

#include "ScriptSceneSupport.h"

#include <gmock/gmock.h>

namespace vell::test {
namespace {

class ScriptThreadTest : public ScriptSceneFixture {
protected:
    ScriptThreadTest() {
        Entity* scene = addScene(R"({"entity": {"id": "a",
            "component": {"type": "spatial", "position": "1,2,3"},
            "component": {"type": "script", "class": "Quiet"}}})");
        setEntityGlobal("a", scene);
        EXPECT_TRUE(run("s = a:getScriptComponent()"));
    }
};

// Each kind of bound call, made inside a coroutine: the value it gives back.
TEST_F(ScriptThreadTest, EveryKindOfBoundCallWorksInsideACoroutine) {
    const struct {
        const char* kind;
        const char* body;
        const char* expected;
    } cases[] = {
        {"method", "return s:getEntity():getId()", "a"},
        {"constructor", "local b = BoxedVec3(Vec3(4, 5, 6)) return Vec3.getZ(b:get())", "6"},
        {"vector result", "return Vec3.getY(a:getWorldPosition())", "2"},
        {"error", "local ok, e = pcall(Entity.getId, {}) return e", "Expected Entity object as arg 1"},
        {"nested", "return coroutine.wrap(function() return a:getId() end)() .. s:getEntity():getId()", "aa"},
    };
    for (const auto& c : cases) {
        EXPECT_THAT(eval(std::string("coroutine.wrap(function() ") + c.body + " end)()"), testing::EndsWith(c.expected))
            << c.kind;
        EXPECT_EQ(lastError(), "") << c.kind;
    }
    // An error leaving a coroutine reaches resume with the bound function's message.
    EXPECT_THAT(eval("select(2, coroutine.resume(coroutine.create(function() return Entity.getId(a, 1) end)))"),
                testing::HasSubstr("Got 2 arguments expected 1"));
    EXPECT_EQ(scripts->getFrameDepth(), 0u);
}

// Every error a bound call raises inside a coroutine is raised on the coroutine, also one the call
// raises before it reads any argument: the script's pcall there gets false and the message, the
// coroutine goes on, and so does the game.
TEST_F(ScriptThreadTest, ErrorsOfBoundCallsInsideACoroutineReachThePcallThere) {
    setEntityGlobal("gone", addScene(R"({"entity": {"id": "gone", "component": {"type": "script", "class": "Quiet"}}})"));
    ASSERT_TRUE(run("goneComponent = gone:getScriptComponent() gone:detach()"));
    const struct {
        const char* kind;
        const char* call;  // pcall's arguments
        const char* message;
    } cases[] = {
        {"a class made outside a class file", "Component.inheritFrom, 'Quiet'",
         "Component.inheritFrom called outside a script class file"},
        {"a refused construction", "ContainerManager",
         "ContainerManager instances come from ScriptComponent.getContainerManager"},
        {"an argument of the wrong kind", "Entity.getChildById, a, {}",
         "bad argument #2 to '?' (string expected, got table)"},
        {"an argument count", "Entity.getId, a, 1", "Got 2 arguments expected 1"},
        {"a destroyed entity's component", "goneComponent.getEntity, goneComponent", "Destroyed object as arg 1"},
        {"another type's object as self", "Entity.getId, s", "Expected Entity as arg 1, got Quiet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        for (const char* resume : {"coroutine.wrap(f)()", "select(2, coroutine.resume(coroutine.create(f)))"}) {
            SCOPED_TRACE(resume);
            EXPECT_EQ(eval(std::string("(function() local f = function() local ok, e = pcall(") + c.call +
                           ") return tostring(ok) .. ' ' .. tostring(e) .. ' ' .. a:getId() end return " + resume +
                           " end)()"),
                      std::string("false ") + c.message + " a");
            EXPECT_EQ(lastError(), "");
            EXPECT_EQ(scripts->getFrameDepth(), 0u);
        }
    }
    EXPECT_TRUE(world->tick(16));
    EXPECT_FALSE(engine->hasFatalError());
    EXPECT_EQ(eval("a:getId()"), "a");
}

// A bound call inside a coroutine that makes the engine call a script method: the method runs on
// the coroutine's thread, as a plain call from there would, and may use the engine freely (its
// results, a constructor, a caught error, a deep recursion that grows the stack, the collector).
TEST_F(ScriptThreadTest, ScriptMethodsTheEngineCallsFromInsideACoroutineRunOnIt) {
    addScene(R"({"entity": {"id": "receiver", "component": {"type": "script", "class": "Hook"}}})");
    setEntityGlobal("unbuilt", addScene(R"({"entity": {"id": "unbuilt", "component": {"type": "spatial"},
        "component": {"type": "script", "class": "Hook"}}})", false));
    ASSERT_TRUE(run(R"(
        local function deep(n) if n == 0 then return 0 end return 1 + deep(n - 1) end
        local function handler(self, argument)
            local sum = Vec3.getZ(a:getWorldPosition()) + Vec3.getZ(BoxedVec3(Vec3(0, 0, 4)):get())
            local ok = pcall(Entity.getId, {})
            for i = 1, 50 do BoxedVec3(Vec3(i, i, i)) end
            collectgarbage("collect")
            Probe.record(self:getEntity():getId() .. " " .. tostring(coroutine.running() == caller) .. " " ..
                         sum .. " " .. tostring(ok) .. " " .. deep(5000) .. " " ..
                         tostring(argument and argument:getEntity():getId()))
        end
        hooks = {poke = handler, init = handler}
    )")) << lastError();
    const struct {
        const char* kind;
        const char* call;
        const char* records;
    } cases[] = {
        {"event", "s:sendEvent('poke')", "receiver true 7 false 5000 nil"},
        {"event with an argument", "s:sendEvent('poke', s)", "receiver true 7 false 5000 a"},
        {"init of an entity constructed", "unbuilt:construct()", "unbuilt true 7 false 5000 nil"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // The coroutine is resumed from a script on the main thread, whose stack is in use below it.
        EXPECT_EQ(eval(std::string("coroutine.wrap(function() caller = coroutine.running() ") + c.call +
                       " return Vec3.getY(a:getWorldPosition()) .. s:getEntity():getId() end)()"),
                  "2a");
        EXPECT_EQ(takeRecords(), c.records);
        EXPECT_EQ(lastError(), "");
        EXPECT_EQ(scripts->getFrameDepth(), 0u);
    }
}

// A script method that fails inside a coroutine's bound call is reported with its message and
// stops the world; the coroutine goes on, and its stack is as the bound call left it.
TEST_F(ScriptThreadTest, AMethodFailingOnACoroutineIsReportedAndStopsTheWorld) {
    addScene(R"({"entity": {"id": "receiver", "component": {"type": "script", "class": "Hook"}}})");
    ASSERT_TRUE(run("hooks = {poke = function() error('poked') end}")) << lastError();
    EXPECT_EQ(eval("coroutine.wrap(function() local x = 'kept' s:sendEvent('poke') return x .. a:getId() end)()"),
              "kepta");
    EXPECT_THAT(lastError(), testing::HasSubstr("poked"));
    EXPECT_TRUE(engine->hasFatalError());
    EXPECT_EQ(scripts->getFrameDepth(), 0u);
}

// Engine instances left for the collector are finalised inside the coroutine that collects.
TEST_F(ScriptThreadTest, FinalisersRunInsideACoroutine) {
    EXPECT_TRUE(run(R"(
        for i = 1, 20 do BoxedVec3(Vec3(i, i, i)) end
        for i = 1, 20 do BoxedQuat() end
        coroutine.wrap(function() collectgarbage("collect") end)()
        Probe.record(tostring(a:getId()))
    )"));
    EXPECT_EQ(takeRecords(), "a");
    EXPECT_EQ(lastError(), "");
}

// Errors a script catches itself, by pcall or by resuming a coroutine, close the frames of the
// bound calls they end.
TEST_F(ScriptThreadTest, CaughtErrorsCloseTheirFrames) {
    EXPECT_TRUE(run(R"(
        for i = 1, 1000 do pcall(Entity.getId, {}) end
        for i = 1, 100 do coroutine.resume(coroutine.create(function() s:getEntity():getChildById({}) end)) end
    )"));
    EXPECT_EQ(scripts->getFrameDepth(), 0u);
    // A bound call after them still counts its results in its own frame.
    EXPECT_EQ(eval("select('#', pcall(Entity.getId, {})) .. a:getId()"), "2a");
}

}  // namespace
}  // namespace vell::test
