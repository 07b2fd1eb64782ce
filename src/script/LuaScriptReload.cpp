// The script context's live reload: a class's file run again into the class table it already has.

#include "core/CString.h"
#include "core/DataStream.h"
#include "core/Log.h"
#include "script/LuaScriptContext.h"
#include "script/ScriptErrors.h"

#include <lua.hpp>

#include <cstdio>

namespace vell {

namespace {

const char* const kModule = "reload";

// While it lives a script error is reported (logged once, with its position) and fails the call
// that raised it, instead of ending the process.
class ReloadErrorScope {
public:
    ReloadErrorScope() : previous_(nullptr), user_(nullptr) {
        previous_ = LuaScriptContext::setErrorHook(&ReloadErrorScope::onError, this);
    }
    ~ReloadErrorScope() { LuaScriptContext::setErrorHook(previous_, user_); }
    ReloadErrorScope(const ReloadErrorScope&) = delete;
    ReloadErrorScope& operator=(const ReloadErrorScope&) = delete;

private:
    static void onError(void*, const char*, const char*) {}

    ScriptErrorHook previous_;
    void* user_;
};

void setGlobalRaw(lua_State* state, const char* name, int valueIndex) {
    lua_pushstring(state, name);
    lua_pushvalue(state, valueIndex);
    lua_rawset(state, LUA_GLOBALSINDEX);
}

// Replaces the own fields of the table at target with those of the table at source.
void replaceFields(lua_State* state, int target, int source) {
    lua_pushnil(state);
    while (lua_next(state, target) != 0) {
        lua_pop(state, 1);
        lua_pushvalue(state, -1);
        lua_pushnil(state);
        // Clearing a field that exists is allowed during the walk.
        lua_rawset(state, target);
    }
    lua_pushnil(state);
    while (lua_next(state, source) != 0) {
        lua_pushvalue(state, -2);
        lua_insert(state, -2);
        lua_rawset(state, target);
    }
    if (lua_getmetatable(state, source) != 0) lua_setmetatable(state, target);
}

}  // namespace

bool LuaScriptContext::reloadChunk(const DataStream& stream, const char* chunkName) {
    if (!atBase(state_)) return false;
    const int top = lua_gettop(state_);
    ReloadErrorScope errors;
    const bool ran = loadChunk(stream, chunkName) && protectedCall(0, 0);
    lua_settop(state_, top);
    return ran;
}

bool LuaScriptContext::reloadScriptClass(const DataStream& stream, const char* className, const char* chunkName) {
    const ScriptClassInfo* info = findClass(className);
    const ScriptClassInfo* scriptComponent = findClass("ScriptComponent");
    if (info == nullptr || info == scriptComponent || scriptComponent == nullptr || !info->isA(scriptComponent) ||
        !info->classIsTable || !atBase(state_)) {
        log(kModule, LogError, "%s: %s is no script class of this game; it is not reloaded", chunkName, className);
        return false;
    }
    lua_State* state = state_;
    const int top = lua_gettop(state);
    char metatableName[kScriptMetatableNameSize];
    std::snprintf(metatableName, sizeof(metatableName), "%s_mt", className);
    getGlobalRaw(state, className);
    const int oldGlobal = lua_gettop(state);
    getGlobalRaw(state, metatableName);
    const int oldMetatable = lua_gettop(state);
    pushAnchored(state, info->classReference);
    const int classTable = lua_gettop(state);

    bool ran = false;
    {
        ReloadErrorScope errors;
        if (copyBounded(currentClassName_, className, sizeof(currentClassName_)).complete)
            ran = loadChunk(stream, chunkName) && protectedCall(0, 0);
        currentClassName_[0] = '\0';
    }
    if (ran) {
        getGlobalRaw(state, className);
        const int made = lua_gettop(state);
        if (!lua_istable(state, made)) {
            log(kModule, LogError, "%s: the file no longer makes the class %s (Component.inheritFrom)", chunkName,
                className);
            ran = false;
        } else if (!lua_rawequal(state, made, classTable)) {
            replaceFields(state, classTable, made);
        }
    }
    // The names keep the class the twins have, whatever the run stored under them; a failed run
    // leaves them as they were.
    setGlobalRaw(state, className, ran ? classTable : oldGlobal);
    setGlobalRaw(state, metatableName, oldMetatable);
    lua_settop(state, top);
    return ran;
}

}  // namespace vell
