// The engine's bound functions and its callers into scripts hold resources in C++ objects (entity
// holds, frame guards) whose destructors must run when a script error passes through them. The
// script runtime raises errors by unwinding the C++ stack on this platform; a port whose runtime
// jumps over C++ frames instead fails here.

#include "ScriptTestSupport.h"

namespace vell::test {
namespace {

int destroyed = 0;

struct CountsDestruction {
    ~CountsDestruction() { ++destroyed; }
};

int raiseWithALocal(lua_State* state) {
    CountsDestruction local;
    return luaL_error(state, "raised over a C++ object");
}

class CxxUnwindingAcrossScriptErrorTest : public ScriptFixture {};

TEST_F(CxxUnwindingAcrossScriptErrorTest, ADestructorRunsWhenAScriptErrorPassesThrough) {
    lua_register(state, "raiseWithALocal", raiseWithALocal);
    destroyed = 0;
    EXPECT_EQ(eval("select(2, pcall(raiseWithALocal))"), "raised over a C++ object");
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(run("raiseWithALocal()"));
    EXPECT_EQ(destroyed, 2);
    EXPECT_NE(lastError().find("raised over a C++ object"), std::string::npos);
}

}  // namespace
}  // namespace vell::test
