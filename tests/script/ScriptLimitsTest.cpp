// What a hostile script reaches at the engine's limits: engine calls nested without end, Lua
// recursion without end, error values that are no text, a memory error, integers out of range,
// and the engine's fatal paths reached from a script call. Each ends as a script error (or a fatal
// error) that names the script and its line, or works; under AddressSanitizer and UBSan.

#include "ScriptSceneSupport.h"
#include "WaitFor.h"

#include "core/Log.h"
#include "scene/CameraComponent.h"
#include "scene/LookAtComponent.h"
#include "script/ScriptLimits.h"

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace vell::test {
namespace {

class ScriptLimitsTest : public ScriptSceneFixture {
protected:
    ~ScriptLimitsTest() override { run("hooks = nil"); }

    static std::string hookEntity(const char* id) {
        return std::string(R"({"entity": {"id": ")") + id +
               R"(", "component": {"type": "spatial"}, "component": {"type": "script", "class": "Hook"}}})";
    }
    // The only script error since the last call; fails when there is none or more than one.
    ScriptError onlyError() {
        EXPECT_EQ(errors.size(), 1u) << logText();
        ScriptError error = errors.empty() ? ScriptError{} : errors.front();
        errors.clear();
        return error;
    }
};

const std::string kTooDeep =
    "Engine calls into scripts nested more than " + std::to_string(kMaxScriptCallDepth) + " deep";

// Each nesting reaches the limit once: the call that passed it fails at the script line that made
// it, the calls around it go on, and the world stops on the script error.
TEST_F(ScriptLimitsTest, EngineCallsNestedPastTheLimitAreAScriptErrorAtTheLineOfTheCall) {
    struct Case {
        const char* name;
        const char* hooks;    // line 2 makes the nested call
        const char* trigger;  // the first call, in a chunk of its own
    };
    writeGameFile("templates/loop.json", hookEntity("loop"));
    const Case cases[] = {
        {"an event handler sends its own event", "hooks = {poke = function(self)\n self:sendEvent('poke')\n end}",
         "sender:sendEvent('poke')"},
        {"an init constructs a child of its own template",
         "hooks = {init = function(self)\n self:getEntity():createChildEntity('loop', 'child'):construct()\n end}",
         "root:createChildEntity('loop', 'first'):construct()"},
    };
    Entity* sender = addScene(hookEntity("sender"));
    setGlobal("sender", findScriptComponentInParents(sender, 0)->getScriptObject());
    setEntityGlobal("root", world->getRootEntity());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(run(c.hooks, "hooks"));
        run(c.trigger, "trigger");
        const ScriptError error = onlyError();
        EXPECT_EQ(error.message, "[string \"hooks\"]:2: " + kTooDeep);
        // The traceback shows the first and last levels only.
        EXPECT_LE(std::count(error.traceback.begin(), error.traceback.end(), '\n'),
                  static_cast<long>(kTracebackFirstLevels + kTracebackLastLevels));
        EXPECT_NE(error.traceback.find("\n...\n"), std::string::npos) << error.traceback;
        EXPECT_TRUE(engine->hasFatalError());
        ASSERT_TRUE(run("hooks = nil"));
        Entity* first = world->getRootEntity()->getChildById(hashName("first"));
        if (first != nullptr) first->detach();
        engine->clearFatalError();
    }
}

// Recursion inside the script runtime ends at its own stack limit: the error names the line, and
// the traceback keeps the first and last levels around one "..." line. Where the stack's end falls
// decides whether the runtime can still hand the overflow to the handler; when it cannot, the error
// names the function the engine called. Frames of several sizes meet both.
TEST_F(ScriptLimitsTest, RunawayRecursionNamesItsLineAndCutsTheTraceback) {
    struct Case {
        const char* name;
        const char* call;
    };
    const Case cases[] = {
        {"in script code", "1"},
        {"through a bound function", "world:getCurrentFrameNumber()"},
    };
    int handled = 0;
    for (const Case& c : cases) {
        for (int padding = 0; padding < 8; ++padding) {
            SCOPED_TRACE(std::string(c.name) + ", locals " + std::to_string(padding));
            std::string locals;
            for (int i = 0; i < padding; ++i) locals += " local l" + std::to_string(i) + " = " + std::to_string(i);
            logs.clear();
            EXPECT_FALSE(run("local function f()" + locals + "\n return " + c.call + " + f()\n end\n f()"));
            const ScriptError error = onlyError();
            EXPECT_THAT(error.message, testing::HasSubstr("stack overflow"));
            if (error.message.rfind("[string \"test\"]:2: stack overflow", 0) == 0) {
                ++handled;
                const long lines = std::count(error.traceback.begin(), error.traceback.end(), '\n') + 1;
                EXPECT_EQ(lines, static_cast<long>(kTracebackFirstLevels + 1 + kTracebackLastLevels))
                    << error.traceback;
                EXPECT_NE(error.traceback.find("\n...\n"), std::string::npos);
            } else {
                EXPECT_EQ(error.message, "[string \"test\"]: stack overflow (in the chunk's main function)");
            }
            EXPECT_LT(logs.size(), 40u);
        }
    }
    EXPECT_GT(handled, 0);
}

TEST_F(ScriptLimitsTest, AnErrorValueThatIsNoTextIsNamedByItsTypeAtItsLine) {
    struct Case {
        const char* code;
        const char* message;
    };
    const Case cases[] = {
        {"local x = 1\nerror({})", "[string \"test\"]:2: (error object is a table value)"},
        {"error(nil)", "[string \"test\"]:1: (error object is a nil value)"},
        {"error(true)", "[string \"test\"]:1: (error object is a boolean value)"},
        {"error(setmetatable({}, {__tostring = function() return 'shown' end}))",
         "[string \"test\"]:1: (error object is a table value)"},
        {"error(function() end)", "[string \"test\"]:1: (error object is a function value)"},
        {"error(12)", "[string \"test\"]:1: 12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_FALSE(run(c.code));
        EXPECT_EQ(onlyError().message, c.message);
    }
}

// The script runtime's allocations through an allocator that refuses large blocks, as a machine
// out of memory does.
void* refuseLarge(void* user, void* block, size_t oldSize, size_t newSize) {
    auto* original = static_cast<std::pair<lua_Alloc, void*>*>(user);
    if (newSize > (size_t{64} << 20)) return nullptr;
    return original->first(original->second, block, oldSize, newSize);
}

TEST_F(ScriptLimitsTest, AMemoryErrorIsAScriptErrorNamingTheFunctionCalled) {
    std::pair<lua_Alloc, void*> original;
    original.first = lua_getallocf(state, &original.second);
    lua_setallocf(state, refuseLarge, &original);
    ASSERT_TRUE(run("local unused = 0\nfunction hog()\n local s = string.rep('x', 2^27)\n return #s\n end"));
    ASSERT_TRUE(scripts->beginGlobalCall("hog"));
    EXPECT_FALSE(scripts->callGlobal(0));
    lua_setallocf(state, original.first, original.second);
    EXPECT_EQ(onlyError().message,
              "[string \"test\"]:2: not enough memory (in the function that starts at this line)");
}

TEST_F(ScriptLimitsTest, TimeFieldsOutOfRangeAreFormattedWithoutOverflow) {
    EXPECT_EQ(eval("TimeInfo('2013,1,5,9,7,0'):formatToString()"), "2013-02-05 09:07");
    EXPECT_EQ(eval("TimeInfo('2147483647,2147483647,2147483647,2147483647,2147483647,0'):formatToString()"),
              "2147483647-2147483648-2147483647 2147483647:2147483647");
    EXPECT_EQ(eval("TimeInfo('-2147483648,-2147483648,-1,-1,-1,0'):formatToString()"),
              "-2147483648--2147483647--1 -1:-1");
}

// The fatal paths a script reaches through a bound function: each stops as before, and its message
// names the line of the script call that led there; the traceback follows it in the log.
std::string gFatalMessage;
[[noreturn]] void recordFatal(const char* module, const char* message) {
    gFatalMessage = message;
    throw FatalError(module, message);
}

TEST_F(ScriptLimitsTest, AFatalPathReachedFromAScriptNamesTheLineOfTheCall) {
    struct Case {
        const char* name;
        const char* code;  // line 2 leads to the fatal path
        const char* fatal;
    };
    ComponentManager* components = engine->getComponentManager();
    components->reopenRegistration();
    CameraComponent::registerType(*components);
    LookAtComponent::registerType(*components);
    components->finishRegistration();
    publishComponentConstants(*scripts, *components);
    writeGameFile("templates/plain.json", R"({"entity": {"id": "plain", "component": {"type": "spatial"}}})");
    writeGameFile("templates/camera.json",
                  R"({"entity": {"id": "camera", "component": {"type": "spatial"}, "component": {"type": "camera"}}})");
    const Case cases[] = {
        {"a bone that is no bone",
         "local e = root:createChildEntityWithUniqueId('plain') e:construct()\n e:setTransformationFromBone(e)",
         "Component type '"},
        {"a shadow camera without a look-at",
         "local c = root:createChildEntityWithUniqueId('camera') c:construct()\n"
         " c = c:getComponentByType(CameraComponent.TYPE) c:updateShadowSetup(c, Vec3(0, 0, -1), 10)",
         "Component type '"},
        {"more than 32 layer names",
         "world:createViewport(1) local names = {} for i = 1, 33 do names[i] = 'layer' .. i end\n"
         " world:setViewportLayers(1, names)",
         "setViewportLayers: numLayers over max layers"},
    };
    setEntityGlobal("root", world->getRootEntity());
    const FatalHandler previous = setFatalHandler(&recordFatal);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gFatalMessage.clear();
        logs.clear();
        try {
            run(c.code);
        } catch (const FatalError&) {
        }
        EXPECT_THAT(gFatalMessage, testing::StartsWith(c.fatal));
        EXPECT_THAT(gFatalMessage, testing::EndsWith(" (reached from the script call at [string \"test\"]:2)"));
        EXPECT_NE(logText().find(": test (2): "), std::string::npos) << logText();
        errors.clear();
        for (Entity* child; (child = world->getRootEntity()->getChildByIndex(0)) != nullptr;) child->detach();
    }
    setFatalHandler(previous);
}

// A fatal path that a worker takes while the frame thread runs script calls is none of the
// scripts': it names no script call, and reads none of the call state that the frame thread
// changes meanwhile (the suite runs under ThreadSanitizer too).
std::atomic<bool> gScriptRuns{false};
std::atomic<bool> gWorkerDone{false};

// workerDone(): whether the worker has taken all its fatal paths; its first call says a script runs.
int workerDone(lua_State*) {
    gScriptRuns.store(true);
    LuaScriptContext::instance()->pushBool(gWorkerDone.load());
    return LuaScriptContext::instance()->endCall();
}

TEST_F(ScriptLimitsTest, AFatalPathOnAnotherThreadNamesNoScriptCall) {
    LuaScriptContext::pushFunction(state, workerDone);
    lua_setglobal(state, "workerDone");
    gScriptRuns = false;
    gWorkerDone = false;
    constexpr int kFatals = 50;
    std::vector<std::string> messages;  // the worker's, read once it is joined
    std::thread worker([&messages] {
        if (waitUntil([] { return gScriptRuns.load(); })) {
            for (int i = 0; i < kFatals; ++i) {
                try {
                    fatal("Worker", "A worker's own fatal");
                } catch (const FatalError& fatalError) {
                    messages.push_back(fatalError.what());
                }
            }
        }
        gWorkerDone = true;
    });
    // Bound calls in and out, each opening and closing its frame, until the worker is done.
    const bool ran = run("local v = Vec3(1, 2, 3) while not workerDone() do Vec3.getX(v) Vec3.getY(v) end");
    worker.join();
    EXPECT_TRUE(ran) << lastError();
    ASSERT_EQ(messages.size(), static_cast<size_t>(kFatals));
    for (const std::string& message : messages) EXPECT_EQ(message, "A worker's own fatal");
}

// A fatal line that echoes a value longer than the line: the value is shortened, and the reason and
// the script call that led there are kept. The copy stops inside a template's instantiation, which
// leaves what it had built: the case ends the process as the game does.
TEST_F(ScriptLimitsTest, AFatalLineShortensAnEchoedValueAndKeepsTheReasonAndThePlace) {
    writeGameFile("templates/plain.json", R"({"entity": {"id": "plain", "component": {"type": "spatial"}}})");
    setEntityGlobal("root", world->getRootEntity());
    EXPECT_DEATH(
        {
            setFatalHandler(nullptr);
            run("local name = string.rep('x', 5000)\n root:createChildEntity('plain', name)");
        },
        "copyName: Name 'x{512}\\[\\.\\.\\. 4488 bytes cut\\]' doesn't fit into buffer of length: 48 "
        "\\(reached from the script call at \\[string \"test\"\\]:2\\)");
}

// Running out of entities can stop inside a template's import, which then leaves what it had
// built: the case ends the process as the game does.
TEST_F(ScriptLimitsTest, RunningOutOfEntitiesFromAScriptNamesTheLineOfTheCall) {
    writeGameFile("templates/plain.json", R"({"entity": {"id": "plain", "component": {"type": "spatial"}}})");
    setEntityGlobal("root", world->getRootEntity());
    EXPECT_DEATH(
        {
            setFatalHandler(nullptr);
            engine->getEntityContext()->setCapacity(16384);
            run("for i = 1, 200 do\n local p = root:createChildEntity('plain', 'p' .. i) for j = 1, 100 do "
                "p:createChildEntity('plain', 'c' .. j) end end");
        },
        "Out of entities: all 16384 slots of the pool hold live entities \\(kEntityPoolSize is [0-9]+\\) "
        "\\(reached from the script call at \\[string \"test\"\\]:2\\)");
}

}  // namespace
}  // namespace vell::test
