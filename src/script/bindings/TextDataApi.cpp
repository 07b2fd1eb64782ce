#include "script/bindings/TextDataApi.h"

#include "components/TextDataComponent.h"
#include "script/LuaScriptContext.h"

#include <lua.hpp>

#include <cstdint>

namespace vell {

namespace {

const char* const kClass = "TextDataComponent";

LuaScriptContext& context() { return *LuaScriptContext::instance(); }

TextDataComponent* begin(lua_State* state, int expected) {
    LuaScriptContext::checkArgumentCount(state, expected);
    LuaScriptContext& c = context();
    c.beginCall(state);
    return static_cast<TextDataComponent*>(c.getObject(1, kClass));
}

int isTextReady(lua_State* state) {
    TextDataComponent* text = begin(state, 1);
    context().pushBool(text->isTextReady());
    return context().endCall();
}

// The pointer comes as light user data; nil is the null pointer, which changes nothing.
int setTextPtr(lua_State* state) {
    TextDataComponent* text = begin(state, 2);
    LuaScriptContext& c = context();
    const void* pointer = lua_isnil(state, 2) ? nullptr : c.getLightUserdata(2);
    text->setTextPtr(static_cast<const uint32_t*>(pointer));
    return c.endCall();
}

}  // namespace

void registerTextDataApi(LuaScriptContext& context) {
    static const ScriptFunctionEntry functions[] = {
        {"isTextReady", isTextReady},
        {"setTextPtr", setTextPtr},
        {nullptr, nullptr},
    };
    context.registerDerivedClass("Component", kClass, functions);
}

}  // namespace vell
