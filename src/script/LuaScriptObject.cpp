#include "script/LuaScriptObject.h"

#include "scene/Component.h"
#include "scene/Entity.h"
#include "scene/ScriptCallScope.h"
#include "script/LuaScriptContext.h"
#include "script/ScriptLimits.h"

#include <lua.hpp>

namespace vell {

LuaScriptObject::LuaScriptObject(const ScriptClassInfo* classInfo, void* nativeObject)
    : classInfo_(classInfo), nativeObject_(nativeObject) {}

void LuaScriptObject::destroy() {
    LuaScriptContext* owner = context();
    owner->clearTwinPayload(selfReference_);
    owner->unanchor(tableReference_);
    owner->unanchor(selfReference_);
    tableReference_ = -2;
    selfReference_ = -2;
    if (owner->world_ == nativeObject_) owner->world_ = nullptr;
    this->~LuaScriptObject();
    owner->freeTwin(this);
}

ScriptContext* LuaScriptObject::getContext() const { return context(); }

void LuaScriptObject::pushTable(lua_State* state) const { context()->pushAnchored(state, tableReference_); }

// The engine's calls work on the thread of the innermost frame (LuaScriptContext::beginEngineCall).
// The class's field is looked up raw along the "__index" tables, so no script code runs outside a
// protected call and a chain that loops ends; an "__index" function is called as a protected call,
// its error reported like any script error.
bool LuaScriptObject::pushMethod(const char* name) {
    lua_State* state = context()->getState();
    if (!classInfo_->classIsTable) return false;
    // Most methods are the class table's own.
    if (context()->atBase(state)) {
        if (context()->pushOwnFieldAtBase(*classInfo_, name)) return true;
        context()->pushAnchored(state, classInfo_->classReference);
    } else {
        context()->pushWithName(state, classInfo_->classReference, name);
        lua_rawget(state, -2);
        if (!lua_isnil(state, -1)) {
            lua_remove(state, -2);
            return true;
        }
        lua_pop(state, 1);
    }
    // table: the name again. The collector may run a script's finaliser here, which could rewrite
    // this stack (debug.setlocal): each table is checked before it is read.
    lua_pushstring(state, name);
    for (uint32_t depth = 0; depth < kScriptIndexChainLength && lua_istable(state, -2); ++depth) {
        lua_pushvalue(state, -1);
        lua_rawget(state, -3);
        if (!lua_isnil(state, -1)) {
            lua_replace(state, -3);
            lua_pop(state, 1);
            return true;
        }
        lua_pop(state, 1);
        if (lua_getmetatable(state, -2) == 0) break;
        context()->pushKey(state, LuaScriptContext::AnchorIndexKey);
        lua_rawget(state, -2);
        lua_remove(state, -2);
        // table, name, index
        if (lua_isfunction(state, -1)) {
            lua_insert(state, -3);
            if (!context()->protectedCall(2, 1)) return false;
            if (!lua_isnil(state, -1)) return true;
            lua_pop(state, 1);
            return false;
        }
        lua_replace(state, -3);
    }
    lua_pop(state, 2);
    return false;
}

bool LuaScriptObject::hasMethod(const char* name) {
    if (!pushMethod(name)) return false;
    lua_pop(context()->getState(), 1);
    return true;
}

bool LuaScriptObject::beginMethodCall(const char* name) {
    if (!pushMethod(name)) return false;
    context()->beginEngineCall();
    context()->countResult();
    pushTable(context()->getState());
    return true;
}

bool LuaScriptObject::callMethod(int32_t resultCount) {
    int argumentCount = context()->endCall();
    return context()->protectedCall(argumentCount, resultCount);
}

ScriptCallResult LuaScriptObject::callMethod(const char* name, const ScriptArgument* arguments, uint32_t count) {
    // Numbers and twins are pushed without allocating; a vector takes a temporary from its arena,
    // and only the frame of an engine call makes a full arena that call's error.
    for (uint32_t i = 0; i < count; ++i)
        if (arguments[i].kind == ScriptArgument::Vector) return callInFrame(name, arguments, count);
    if (!pushMethod(name)) return ScriptCallResult::Missing;
    lua_State* state = context()->getState();
    // pushTable's read at the base, without the call.
    if (context()->atBase(state))
        lua_rawgeti(state, context()->referenceIndex_, tableReference_);
    else
        pushTable(state);
    for (uint32_t i = 0; i < count; ++i) {
        const ScriptArgument& argument = arguments[i];
        const ScriptObject* twin = nullptr;
        switch (argument.kind) {
            case ScriptArgument::Number: lua_pushnumber(state, argument.number); continue;
            case ScriptArgument::Vector: break;
            case ScriptArgument::EntityObject:
                twin = argument.entity != nullptr ? argument.entity->getScriptObject() : nullptr;
                break;
            case ScriptArgument::ComponentObject:
                twin = argument.component != nullptr ? argument.component->getScriptObject() : nullptr;
                break;
        }
        if (twin != nullptr)
            static_cast<const LuaScriptObject*>(twin)->pushTable(state);
        else
            lua_pushnil(state);
    }
    return context()->protectedCall(static_cast<int>(count) + 1, 0) ? ScriptCallResult::Done
                                                                    : ScriptCallResult::Failed;
}

ScriptCallResult LuaScriptObject::callMethodWithNumber(const char* name, double number) {
    return context()->callMethodWithNumber(*this, name, number);
}

ScriptCallResult LuaScriptObject::callInFrame(const char* name, const ScriptArgument* arguments, uint32_t count) {
    if (!beginMethodCall(name)) return ScriptCallResult::Missing;
    LuaScriptContext& scripts = *context();
    for (uint32_t i = 0; i < count; ++i) {
        const ScriptArgument& argument = arguments[i];
        switch (argument.kind) {
            case ScriptArgument::Number: scripts.pushDouble(argument.number); break;
            case ScriptArgument::Vector: scripts.pushVec3(argument.vector); break;
            case ScriptArgument::EntityObject:
                scripts.pushObject(argument.entity != nullptr ? argument.entity->getScriptObject() : nullptr);
                break;
            case ScriptArgument::ComponentObject:
                scripts.pushObject(argument.component != nullptr ? argument.component->getScriptObject() : nullptr);
                break;
        }
    }
    return callMethod(0) ? ScriptCallResult::Done : ScriptCallResult::Failed;
}

}  // namespace vell
