/*
 * Gives scripts a module of plain functions that need no object. Of the three logging entries only
 * "error" writes anything; the other two still check their argument count, so a wrong call is
 * reported either way. The last entry passes a script's request to recycle vectors on to the
 * context.
 */
#include "script/bindings/UtilModule.h"

#include "core/Log.h"
#include "script/LuaScriptContext.h"

#include <lua.hpp>

namespace vell {

namespace {

LuaScriptContext* context() { return LuaScriptContext::instance(); }

// Checks for 1 or 2 arguments; returns the count.
int logArgumentCount() {
    LuaScriptContext* c = context();
    int count = c->getArgumentCount();
    if (count != 1 && count != 2) c->raiseError("Expected 1 or 2 args.");
    return count;
}

// "log" and "warning" write nothing.
int logNothing(lua_State*) {
    logArgumentCount();
    return context()->endCall();
}

// The message under the module "Lua", or under the module given first.
int logError(lua_State*) {
    // The script's text goes in as an argument of "%s", so a percent sign in it is printed and not
    // read as a format.
    LuaScriptContext* c = context();
    if (logArgumentCount() == 1)
        log("Lua", LogError, "%s", c->getString(1));
    else
        log(c->getString(1), LogError, "%s", c->getString(2));
    return c->endCall();
}

int recycleVectors(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 0);
    LuaScriptContext* c = context();
    c->recycleVectors();
    return c->endCall();
}

}  // namespace

void registerUtilModule(LuaScriptContext& context) {
    static const luaL_Reg functions[] = {{"log", logNothing},
                                         {"warning", logNothing},
                                         {"error", logError},
                                         {"recycleVectors", recycleVectors},
                                         {nullptr, nullptr}};
    // openModule leaves the module's table on the stack; popping it restores the stack for the
    // caller.
    LuaScriptContext::openModule(context.getState(), "util", functions);
    lua_pop(context.getState(), 1);
}

}  // namespace vell
