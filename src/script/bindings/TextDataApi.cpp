#include "script/bindings/TextDataApi.h"

#include "components/TextDataComponent.h"
#include "components/TextLimits.h"
#include "scene/AchievementStore.h"
#include "scene/VellContext.h"
#include "script/LuaScriptContext.h"

#include <lua.hpp>

#include <cstdint>

namespace vell {

namespace {

const char* const kClass = "TextDataComponent";
ScriptClassSlot selfClass{kClass};

LuaScriptContext& context() { return *LuaScriptContext::instance(); }

TextDataComponent* begin(lua_State* state, int expected) {
    LuaScriptContext::checkArgumentCount(state, expected);
    LuaScriptContext& c = context();
    return static_cast<TextDataComponent*>(c.getObject(1, selfClass));
}

int isTextReady(lua_State* state) {
    TextDataComponent* text = begin(state, 1);
    context().pushBool(text->isTextReady());
    return context().endCall();
}

// The pointer comes as light user data, an achievement title that getReportedAchievement gave;
// the achievement store copies it only while it is one of its titles, and any other pointer is a
// script error. nil is the null pointer, which changes nothing.
int setTextPtr(lua_State* state) {
    TextDataComponent* text = begin(state, 2);
    LuaScriptContext& c = context();
    const void* pointer = lua_isnil(state, 2) ? nullptr : c.getLightUserdata(2);
    if (pointer == nullptr) return c.endCall();
    VellContext* engine = text->getContext();
    AchievementStore* store = engine != nullptr ? engine->getAchievementStore() : nullptr;
    uint32_t title[kLayoutTextSize];
    if (store == nullptr || !store->copyTitle(pointer, title, kLayoutTextSize))
        c.raiseError("setTextPtr takes an achievement title, not another pointer");
    text->setTextPtr(title);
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
