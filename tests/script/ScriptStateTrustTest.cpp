// What scripts can change in their state (globals, metatables through the debug library, their
// own pcall) never reaches the engine as trusted data: it ends as a script error or has no effect.

#include "ScriptSceneSupport.h"

#include "script/ScriptLimits.h"

#include <gmock/gmock.h>

namespace vell::test {
namespace {

using testing::HasSubstr;

class ScriptStateTrustTest : public ScriptSceneFixture {
protected:
    ScriptStateTrustTest() {
        Entity* scene = addScene(R"({"entity": {"id": "a", "component": {"type": "spatial"},
            "entity": {"id": "b", "component": {"type": "spatial"}},
            "entity": {"id": "c", "component": {"type": "spatial"}}}})");
        setEntityGlobal("a", scene);
    }
};

// Twins made after a script replaced a class's metatable global still get the class's metatable.
TEST_F(ScriptStateTrustTest, TwinsKeepTheirClassMetatable) {
    const struct {
        const char* global;
        const char* expression;
        const char* expected;
    } cases[] = {
        {"Entity_mt", "a:getChildById('b'):getId()", "b"},
        {"SpatialComponent_mt", "Vec3.getX(a:getChildById('c'):getSpatial():getWorldPosition())", "0"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(run(std::string(c.global) + " = 'x'")) << c.global;
        EXPECT_EQ(eval(c.expression), c.expected) << c.global;
        EXPECT_EQ(lastError(), "") << c.global;
    }
}

// An instance dressed in another class's metatable, and one stripped of its metatable and put
// in a table as "__self", are refused.
TEST_F(ScriptStateTrustTest, ForgedClassMarksAreRefused) {
    const struct {
        const char* code;
        const char* message;
    } cases[] = {
        {R"(local small, mt = BoxedVec2(), debug.getmetatable(BoxedVec2())
            debug.setmetatable(small, debug.getmetatable(BoxedVec3()))
            local ok, e = pcall(BoxedVec3.set, small, Vec3(1, 2, 3))
            debug.setmetatable(small, mt)
            error(e, 0))",
         "Expected BoxedVec3 as arg 1, got BoxedVec2"},
        {R"(local box = BoxedVec3()
            local mt = debug.getmetatable(box)
            debug.setmetatable(box, nil)
            local ok, e = pcall(Entity.getId, {__self = box})
            debug.setmetatable(box, mt)
            error(e, 0))",
         "Expected Entity object as arg 1"},
        {R"(local self = rawget(a, "__self")
            debug.setmetatable(self, debug.getmetatable(BoxedVec3()))
            local ok, e = pcall(BoxedVec3.get, self)
            debug.setmetatable(self, nil)
            error(e, 0))",
         "Expected BoxedVec3 as arg 1"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(run(c.code));
        EXPECT_THAT(lastError(), HasSubstr(c.message)) << c.code;
    }
    EXPECT_EQ(eval("a:getId()"), "a");
}

// An instance a script dressed in another metatable with a class's "__gc" is freed by its own
// class's finaliser when collected; one whose metatable has no "__gc" any more is freed when the
// context closes.
// LeakSanitizer checks that nothing is left.
TEST_F(ScriptStateTrustTest, InstancesAreFreedByTheirOwnFinaliserWhateverTheirMetatable) {
    const char* const cases[] = {
        "debug.setmetatable(BoxedVec2(Vec2(1, 2)), debug.getmetatable(BoxedVec3()))",
        "debug.setmetatable(TimeInfo(), debug.getmetatable(BoxedQuat()))",
        "debug.setmetatable(BoxedQuat(), debug.getmetatable(TimeInfo()))",
        "debug.setmetatable(BoxedVec2(), {__gc = debug.getmetatable(BoxedVec2()).__gc})",
        "debug.setmetatable(BoxedVec3(), nil)",
        "debug.setmetatable(BoxedVec3(), {})",
        "kept = BoxedVec4() debug.setmetatable(kept, {__index = {}})",
        "held = TimeInfo() debug.getmetatable(held).__gc = nil",
    };
    for (const char* code : cases) {
        EXPECT_TRUE(run(std::string(code) + " collectgarbage('collect') collectgarbage('collect')")) << code;
        EXPECT_EQ(lastError(), "") << code;
    }
    // The classes still work for instances made afterwards.
    EXPECT_EQ(eval("Vec3.getY(BoxedVec3(Vec3(1, 2, 3)):get())"), "2");
}

// A script's own finaliser that fails while the context closes stops neither the closing nor the
// freeing of the instances no finaliser freed.
TEST_F(ScriptStateTrustTest, AFailingScriptFinaliserAtCloseIsPassedOver) {
    // The collector is stopped until the world's first step: the proxy is left for the closing.
    ASSERT_TRUE(run(R"(
        getmetatable(newproxy(true)).__gc = function() error("late") end
        bare = BoxedVec3()
        debug.setmetatable(bare, nil)
    )"));
    closeWorldAndScripts();
    EXPECT_EQ(scripts, nullptr);
}

// Arguments the engine pushes for its own call find the vector arena full: that call fails with
// the arena's error, reported like any script error, and the next call works.
TEST_F(ScriptStateTrustTest, AFullArenaFailsTheEngineCallThatPushes) {
    ASSERT_TRUE(run("function take(v) Probe.record(tostring(v and Vec3.getX(v))) end"));
    ScriptVectorPool* pool = scripts->getVectorPool();
    for (uint32_t i = 0; i < kScriptVectorCapacity; ++i) {
        pool->pushVec3(state, Vector3{1.0f, 0.0f, 0.0f});
        lua_pop(state, 1);
    }
    ASSERT_TRUE(scripts->beginGlobalCall("take"));
    scripts->pushVec3(Vector3{2.0f, 0.0f, 0.0f});
    EXPECT_FALSE(scripts->callGlobal(0));
    scripts->endGlobalCall();
    EXPECT_THAT(lastError(), HasSubstr("Too many temporary Vec3 values"));
    EXPECT_EQ(takeRecords(), "");

    scripts->recycleVectors();
    ASSERT_TRUE(scripts->beginGlobalCall("take"));
    scripts->pushVec3(Vector3{3.0f, 0.0f, 0.0f});
    EXPECT_TRUE(scripts->callGlobal(0));
    scripts->endGlobalCall();
    EXPECT_EQ(takeRecords(), "3");
    EXPECT_EQ(scripts->getFrameDepth(), 0u);
}

}  // namespace
}  // namespace vell::test
