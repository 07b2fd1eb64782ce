#include "script/LuaScriptObject.h"

#include "script/LuaScriptContext.h"

#include <lua.hpp>

namespace vell {

LuaScriptObject::LuaScriptObject(LuaScriptContext* context, const ScriptClassInfo* classInfo, void* nativeObject)
    : context_(context), classInfo_(classInfo), nativeObject_(nativeObject) {}

void LuaScriptObject::destroy() {
    if (selfSlot_ != nullptr) *selfSlot_ = nullptr;
    context_->unanchor(tableReference_);
    context_->unanchor(selfReference_);
    tableReference_ = -2;
    selfReference_ = -2;
    if (context_->world_ == nativeObject_) context_->world_ = nullptr;
    LuaScriptContext* context = context_;
    this->~LuaScriptObject();
    context->freeTwin(this);
}

ScriptContext* LuaScriptObject::getContext() const { return context_; }

void LuaScriptObject::pushTable(lua_State* state) const { context_->pushAnchored(state, tableReference_); }

// The engine's calls work on the thread of the innermost frame (LuaScriptContext::beginEngineCall).
bool LuaScriptObject::pushMethod(const char* name) {
    lua_State* state = context_->getState();
    context_->pushAnchored(state, classInfo_->classReference);
    if (!lua_istable(state, -1)) {
        lua_pop(state, 1);
        return false;
    }
    lua_getfield(state, -1, name);
    if (lua_isnil(state, -1)) {
        lua_pop(state, 2);
        return false;
    }
    lua_remove(state, -2);
    return true;
}

bool LuaScriptObject::hasMethod(const char* name) {
    if (!pushMethod(name)) return false;
    lua_pop(context_->getState(), 1);
    return true;
}

bool LuaScriptObject::beginMethodCall(const char* name) {
    if (!pushMethod(name)) return false;
    context_->beginEngineCall();
    context_->countResult();
    pushTable(context_->getState());
    return true;
}

bool LuaScriptObject::callMethod(int32_t resultCount) {
    int argumentCount = context_->endCall();
    return context_->protectedCall(argumentCount, resultCount);
}

}  // namespace vell
