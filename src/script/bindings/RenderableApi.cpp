#include "script/bindings/RenderableApi.h"

#include "components/RenderableComponent.h"
#include "script/LuaScriptContext.h"

#include <lua.hpp>

#include <cstdint>

namespace vell {

namespace {

const char* const kClass = "RenderableComponent";
ScriptClassSlot selfClass{kClass};

LuaScriptContext& context() { return *LuaScriptContext::instance(); }

// The reader of self takes a twin of any component class whose component is a drawable; the
// native type is checked again so that no other component has its first property overwritten.
Component* begin(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 1);
    LuaScriptContext& c = context();
    auto* component = static_cast<Component*>(c.getObject(1, selfClass));
    if (!component->isInheritedFrom(RenderableComponent::typeId()))
        c.raiseError("Expected %s as arg 1, got another component", kClass);
    return component;
}

// The drawable's own listener puts its render object on or takes it off its layers at once.
void setVisible(Component* renderable, bool visible) {
    PropertyContainer& properties = renderable->getMutableProperties();
    properties.mutableValue(RenderableComponent::VisibleProperty).boolValue = visible;
    const uint8_t changed = RenderableComponent::VisibleProperty;
    properties.notifyChanged(&changed, 1);
}

int show(lua_State* state) {
    setVisible(begin(state), true);
    return context().endCall();
}

int hide(lua_State* state) {
    setVisible(begin(state), false);
    return context().endCall();
}

}  // namespace

void registerRenderableApi(LuaScriptContext& context) {
    static const ScriptFunctionEntry functions[] = {
        {"show", show},
        {"hide", hide},
        {nullptr, nullptr},
    };
    context.registerDerivedClass("Component", kClass, functions);
}

}  // namespace vell
