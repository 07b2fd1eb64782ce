// A script error unwinds the C++ frames it crosses like an exception: their destructors run. The
// engine relies on it (the holds around calls into scripts, the dispatchers' handlers that rethrow),
// and LuaJIT does it only where it unwinds with the C++ runtime, as on x86-64 Linux. A port where
// this fails needs another way to end those frames.

#include "ScriptTestSupport.h"

#include <gtest/gtest.h>

namespace vell::test {
namespace {

int destructorsRun = 0;

struct CountsItsDestruction {
    ~CountsItsDestruction() { ++destructorsRun; }
};

// Raises a script error with a destructible object on its frame.
int raiseHere(lua_State*) {
    CountsItsDestruction local;
    LuaScriptContext::instance()->raiseError("raised in C++");
}

// Calls the script function given with a destructible object on its frame, unprotected: the
// function's error crosses this frame, as a script's error crosses the engine's call into it.
int callThrough(lua_State* state) {
    CountsItsDestruction local;
    lua_call(state, 0, 0);
    return 0;
}

class DestructorAcrossScriptErrorTest : public ScriptFixture {
protected:
    DestructorAcrossScriptErrorTest() {
        LuaScriptContext::pushFunction(state, raiseHere);
        lua_setglobal(state, "raiseHere");
        lua_register(state, "callThrough", callThrough);
        destructorsRun = 0;
    }
};

TEST_F(DestructorAcrossScriptErrorTest, DestructorsRunOnEveryFrameTheErrorCrosses) {
    const struct {
        const char* code;
        int destructors;
        const char* message;
    } cases[] = {
        {"raiseHere()", 1, "raised in C++"},
        {"callThrough(function() error('raised in Lua') end)", 1, "raised in Lua"},
        {"callThrough(function() raiseHere() end)", 2, "raised in C++"},
        {"callThrough(function() callThrough(function() raiseHere() end) end)", 3, "raised in C++"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        destructorsRun = 0;
        EXPECT_FALSE(run(c.code));
        EXPECT_EQ(destructorsRun, c.destructors);
        EXPECT_NE(lastError().find(c.message), std::string::npos) << lastError();
        // The state goes on working after the unwinding.
        EXPECT_EQ(eval("1 + 1"), "2");
    }
}

}  // namespace
}  // namespace vell::test
