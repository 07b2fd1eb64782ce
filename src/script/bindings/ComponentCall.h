#pragma once
// The start of a call on a component script class: the argument count and the component behind
// self, checked twice (the twin's class by the script context's reader, the native object's type
// here) so that no other component is ever used as one of the class.

#include "scene/Component.h"
#include "script/LuaScriptContext.h"

struct lua_State;

namespace vell {

template <typename T>
T* beginComponentCall(lua_State* state, int expected, const char* className) {
    LuaScriptContext::checkArgumentCount(state, expected);
    LuaScriptContext& c = *LuaScriptContext::instance();
    auto* component = dynamic_cast<T*>(static_cast<Component*>(c.getObject(1, className)));
    if (component == nullptr) c.raiseError("Expected %s as arg 1, got another component", className);
    return component;
}

}  // namespace vell
