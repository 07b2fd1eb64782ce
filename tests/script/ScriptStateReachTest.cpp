// What a script reaches through the debug library (bound functions' upvalues, the registry, the
// globals' integer keys, metatables) holds nothing the engine reads back unchecked: rewriting it
// ends as a script error naming the chunk and line, or changes nothing.

#include "ScriptSceneSupport.h"

#include <gmock/gmock.h>

namespace vell::test {
namespace {

using testing::HasSubstr;

struct ReachCase {
    const char* name;
    const char* code;
    // What the script error says, its position first; null when the code must run to its end.
    const char* error;
};

const ReachCase kReachCases[] = {
    {"UpvalueNumber", "local f = Entity.getId\ndebug.setupvalue(f, 1, 12345)\nf(a)",
     "[string \"test\"]:3: Bound function's upvalue was replaced"},
    {"UpvalueVectorHandle", "debug.setupvalue(Entity.getId, 1, Vec3(1, 2, 3))\na:getId()",
     "[string \"test\"]:2: Bound function's upvalue was replaced"},
    {"UpvalueTypeConstant", "debug.setupvalue(Entity.getId, 1, SpatialComponent.TYPE)\na:getId()",
     "[string \"test\"]:2: Bound function's upvalue was replaced"},
    {"UpvalueFullUserdata", "debug.setupvalue(Entity.getId, 1, newproxy())\na:getId()",
     "[string \"test\"]:2: Bound function's upvalue was replaced"},
    {"UpvalueOfAnotherBoundFunction",
     "local _, other = debug.getupvalue(Vec3.getX, 1)\ndebug.setupvalue(Entity.getId, 1, other)\na:getId()",
     "[string \"test\"]:3: Expected vector handle as arg 1"},
    {"FinaliserClassUpvalueNumber", "local gc = debug.getmetatable(BoxedVec3()).__gc\ndebug.setupvalue(gc, 3, 7)\ngc(5)",
     "[string \"test\"]:3: Finaliser's upvalue was replaced"},
    {"FinaliserClassUpvalueVectorHandle",
     "local gc = debug.getmetatable(BoxedVec3()).__gc\ndebug.setupvalue(gc, 3, Vec3(1, 2, 3))\ngc(5)",
     "[string \"test\"]:3: Finaliser's upvalue was replaced"},
    // The "__self" key a bound function reads its objects by: another key finds no object, and an
    // object's own "__self" stored under the new key is still that object.
    {"SelfKeyUpvalueNil", "debug.setupvalue(Entity.getId, 2, nil)\na:getId()",
     "[string \"test\"]:2: Expected Entity object as arg 1"},
    {"SelfKeyUpvalueRenamed",
     "debug.setupvalue(Entity.getId, 2, \"mine\")\na.mine = rawget(a, \"__self\")\nassert(a:getId() == \"a\")",
     nullptr},
    {"FinaliserFunctionUpvalueNumber",
     "local gc = debug.getmetatable(BoxedVec3()).__gc\ndebug.setupvalue(gc, 1, 3)\ngc(BoxedVec3())",
     "[string \"test\"]:3: Bound function's upvalue was replaced"},
    {"RegistryReferencesStrings",
     R"(local registry = debug.getregistry()
        for key in pairs(registry) do if type(key) == "number" then registry[key] = "x" end end
        assert(Vec3.getY(BoxedVec3(Vec3(1, 2, 3)):get()) == 2)
        assert(a:getChildById("b"):getId() == "b")
        collectgarbage() collectgarbage())",
     nullptr},
    {"RegistryReferencesTables",
     R"(local registry = debug.getregistry()
        for key in pairs(registry) do if type(key) == "number" then registry[key] = {} end end
        assert(a:getChildById("b"):getId() == "b")
        assert(Vec3.getY(BoxedVec3(Vec3(1, 2, 3)):get()) == 2)
        collectgarbage() collectgarbage())",
     nullptr},
    {"RegistryReferencesCleared",
     R"(local registry = debug.getregistry()
        for key in pairs(registry) do if type(key) == "number" then registry[key] = nil end end
        assert(a:getChildById("b"):getId() == "b")
        local box = BoxedVec3(Vec3(1, 2, 3))
        box = nil
        collectgarbage() collectgarbage())",
     nullptr},
    {"RegistryTablesSwapped",
     R"(local registry, keys = debug.getregistry(), {}
        for key, value in pairs(registry) do
            if type(key) == "number" and type(value) == "table" then keys[#keys + 1] = key end
        end
        local first = registry[keys[1]]
        for i = 1, #keys - 1 do registry[keys[i]] = registry[keys[i + 1]] end
        if #keys > 0 then registry[keys[#keys]] = first end
        assert(a:getChildById("c"):getSpatial() ~= nil)
        assert(Vec3.getY(BoxedVec3(Vec3(1, 2, 3)):get()) == 2))",
     nullptr},
    {"GlobalReferencesCleared",
     R"(assert(a:getChildById("b"):getId() == "b")
        for key in pairs(_G) do if type(key) == "number" then _G[key] = nil end end
        collectgarbage() collectgarbage()
        local b = a:getChildById("b")
        assert(b:getId() == "b")
        b:detach()
        b = nil
        for i = 1, 4 do assert(a:getChildById("c"):getId() == "c") end
        collectgarbage() collectgarbage()
        assert(a:getId() == "a"))",
     nullptr},
    // The next reference the globals' free list hands out would be a's.
    {"GlobalFreeListForged",
     R"(local b = a:getChildById("b")
        for key, value in pairs(_G) do if value == a then _G[0] = key end end
        assert(a:getChildById("c"):getId() == "c")
        assert(b:getParent():getId() == "a"))",
     nullptr},
    {"AnchoredValuesReachedFromACoroutine",
     R"(local co = coroutine.wrap(function()
            coroutine.yield(a:getChildById("b"):getId())
            return Vec3.getY(BoxedVec3(Vec3(1, 2, 3)):get())
        end)
        assert(co() == "b")
        assert(co() == 2))",
     nullptr},
    // The anchor thread is the only thread on the main stack, and the reference table the only
    // table there holding the twins: no level the debug library lists, from the main thread or a
    // coroutine, shows either.
    {"NoLevelShowsTheAnchor",
     R"(local function scan()
            for level = 1, 200 do
                if not debug.getinfo(level) then break end
                for i = -20, 250 do
                    local _, value = debug.getlocal(level, i)
                    assert(type(value) ~= "thread", "a thread at level " .. level)
                    if type(value) == "table" then
                        for _, held in next, value do
                            assert(not rawequal(held, a), "the twins' table at level " .. level)
                        end
                    end
                end
            end
        end
        scan()
        coroutine.wrap(scan)()
        a:getChildById("b"):getId())",
     nullptr},
};

class ScriptStateReachFixture : public ScriptSceneFixture {
protected:
    ScriptStateReachFixture() {
        scene = addScene(R"({"entity": {"id": "a", "component": {"type": "spatial"},
            "entity": {"id": "b", "component": {"type": "spatial"}},
            "entity": {"id": "c", "component": {"type": "spatial"}}}})");
        setEntityGlobal("a", scene);
    }
    LuaScriptObject* twin() const { return static_cast<LuaScriptObject*>(scene->getScriptObject()); }

    Entity* scene = nullptr;
};

class ScriptStateReachTest : public ScriptStateReachFixture, public testing::WithParamInterface<ReachCase> {};

TEST_P(ScriptStateReachTest, EndsInAScriptErrorOrWorks) {
    const ReachCase& c = GetParam();
    const bool ran = run(c.code);
    if (c.error == nullptr) {
        EXPECT_TRUE(ran);
        EXPECT_EQ(lastError(), "");
    } else {
        EXPECT_FALSE(ran);
        EXPECT_THAT(lastError(), HasSubstr(c.error));
    }
    // The world frees the scene and its twins with the rest.
    EXPECT_TRUE(world->tick(16));
}

// The engine looks a method up along the class table's "__index" chain without running script
// code outside a protected call: a failing "__index" function is a script error naming its line,
// and a chain that loops is no method.
TEST_F(ScriptStateReachFixture, MethodLookupThroughScriptMetatablesIsProtected) {
    ASSERT_TRUE(run("setmetatable(Entity, {__index = function(t, name)\n error('no ' .. name)\n end})"));
    EXPECT_FALSE(twin()->hasMethod("missing"));
    EXPECT_THAT(lastError(), HasSubstr("[string \"test\"]:2: no missing"));
    EXPECT_TRUE(twin()->hasMethod("getId"));

    ASSERT_TRUE(run("local loop = {} setmetatable(loop, {__index = loop}) setmetatable(Entity, {__index = loop})"));
    EXPECT_FALSE(twin()->hasMethod("missing"));
    EXPECT_EQ(lastError(), "");

    ASSERT_TRUE(run("setmetatable(Entity, {__index = {greet = function(self) Probe.record(self:getId()) end}})"));
    ASSERT_TRUE(twin()->beginMethodCall("greet"));
    EXPECT_TRUE(twin()->callMethod(0));
    twin()->endMethodCall();
    EXPECT_EQ(takeRecords(), "a");
}

INSTANTIATE_TEST_SUITE_P(Cases, ScriptStateReachTest, testing::ValuesIn(kReachCases),
                         [](const testing::TestParamInfo<ReachCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vell::test
