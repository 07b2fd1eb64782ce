/*
 * Connects script calls to material, render-target material and light components. Every bound
 * function first obtains its component through beginComponentCall, directly or by way of material
 * or light, which is given the expected argument count and the class name. It then reads any
 * values from stack index 2 upwards, passes them to the component and returns endCall's result to
 * Lua as the number of results. The two register functions at the end attach these functions to
 * their script classes, and nothing is kept here between calls.
 */
#include "script/bindings/MaterialLightApi.h"

#include "components/LightEmitterComponent.h"
#include "components/MaterialComponent.h"
#include "components/RTMaterialComponent.h"
#include "core/math/Vector3.h"
#include "core/math/Vector4.h"
#include "script/LuaScriptContext.h"
#include "script/ScriptErrors.h"
#include "script/ScriptLimits.h"
#include "script/bindings/ComponentCall.h"

#include <lua.hpp>

namespace vell {

namespace {

// These names serve both registration and the check in each call, so the two uses must stay the
// same string.
const char* const kMaterial = "MaterialComponent";
const char* const kLightEmitter = "LightEmitterComponent";
const char* const kRTMaterial = "RTMaterialComponent";

// Bound functions need a live context, because instance() is dereferenced directly.
LuaScriptContext& context() { return *LuaScriptContext::instance(); }

// Here expected counts the object as argument 1, so a getter passes 1 and a setter with one value
// passes 2.
MaterialComponent* material(lua_State* state, int expected) {
    return beginComponentCall<MaterialComponent>(state, expected, kMaterial);
}

LightEmitterComponent* light(lua_State* state, int expected) {
    return beginComponentCall<LightEmitterComponent>(state, expected, kLightEmitter);
}

// Only the index's low 8 bits name the target; the component refuses targets it does not have.
int bindTarget(lua_State* state) {
    auto* component = beginComponentCall<RTMaterialComponent>(state, 2, kRTMaterial);
    // The cast to unsigned makes the mask well defined for negative numbers too: 256 gives 0, 257
    // gives 1 and -1 gives 255.
    const uint32_t target = static_cast<uint32_t>(context().getInt(2)) & 0xFFu;
    // Starts as readable text, so bind still gets a terminated string if no position is written.
    // The buffer lives on this stack frame and is gone once bindTarget returns.
    char where[kScriptErrorTextSize / 2] = "a script";
    innermostPosition(state, where, sizeof(where));
    component->bind(target, where);
    return context().endCall();
}

// Takes no target index, since the component is asked to release whatever it is bound to.
int unbindTarget(lua_State* state) {
    beginComponentCall<RTMaterialComponent>(state, 1, kRTMaterial)->unbind();
    return context().endCall();
}

int getMaterialColor(lua_State* state) {
    MaterialComponent* component = material(state, 1);
    context().pushVec4(component->getColor());
    return context().endCall();
}

// The four-part colour travels as one vector argument, so the count is 2 and not 5.
int setMaterialColor(lua_State* state) {
    MaterialComponent* component = material(state, 2);
    component->setColor(context().getVec4(2));
    return context().endCall();
}

// The script has to supply a colour here as well; this is not a reset to a built-in default.
int resetMaterialColor(lua_State* state) {
    MaterialComponent* component = material(state, 2);
    component->resetColor(context().getVec4(2));
    return context().endCall();
}

// A ninth name is refused by the component's table, which logs it; the script goes on. The value
// is any value's truth.
int setUniformBool(lua_State* state) {
    MaterialComponent* component = material(state, 3);
    LuaScriptContext& c = context();
    // Under Lua's rules only nil and false count as false, so passing 0 or an empty string sets
    // the uniform to true.
    component->setUniformBool(c.getString(2), lua_toboolean(state, 3) != 0);
    return c.endCall();
}

int setUniformInt(lua_State* state) {
    MaterialComponent* component = material(state, 3);
    LuaScriptContext& c = context();
    component->setUniformInt(c.getString(2), c.getInt(3));
    return c.endCall();
}

int setUniformFloat(lua_State* state) {
    MaterialComponent* component = material(state, 3);
    LuaScriptContext& c = context();
    component->setUniformFloat(c.getString(2), c.getFloat(3));
    return c.endCall();
}

// Object, name and vector make three arguments, as the vector is a single value on the stack.
int setUniformVec3(lua_State* state) {
    MaterialComponent* component = material(state, 3);
    LuaScriptContext& c = context();
    component->setUniformVec3(c.getString(2), c.getVec3(3));
    return c.endCall();
}

// Light colours have three components, while material colours have four.
int getLightColor(lua_State* state) {
    LightEmitterComponent* component = light(state, 1);
    context().pushVec3(component->getColor());
    return context().endCall();
}

int setLightColor(lua_State* state) {
    LightEmitterComponent* component = light(state, 2);
    component->setColor(context().getVec3(2));
    return context().endCall();
}

int resetLightColor(lua_State* state) {
    LightEmitterComponent* component = light(state, 2);
    component->resetColor(context().getVec3(2));
    return context().endCall();
}

int getIntensity(lua_State* state) {
    LightEmitterComponent* component = light(state, 1);
    context().pushFloat(component->getIntensity());
    return context().endCall();
}

// No range is applied in this function, so limits on the number are left to the component.
int setIntensity(lua_State* state) {
    LightEmitterComponent* component = light(state, 2);
    component->setIntensity(context().getFloat(2));
    return context().endCall();
}

int resetIntensity(lua_State* state) {
    LightEmitterComponent* component = light(state, 2);
    component->resetIntensity(context().getFloat(2));
    return context().endCall();
}

}  // namespace

void registerMaterialApi(LuaScriptContext& context) {
    static const ScriptFunctionEntry functions[] = {
        {"getColor", getMaterialColor},
        {"setColor", setMaterialColor},
        {"resetColor", resetMaterialColor},
        {"setUniformBool", setUniformBool},
        {"setUniformInt", setUniformInt},
        {"setUniformFloat", setUniformFloat},
        {"setUniformVec3", setUniformVec3},
        {nullptr, nullptr},
    };
    context.registerDerivedClass("Component", kMaterial, functions);
    // Only the two extra functions are listed, as getColor, setUniformInt and the rest come from
    // the base class. Those inherited calls run through material() with a render-target object, so
    // its class check has to accept derived classes.
    static const ScriptFunctionEntry renderTargetFunctions[] = {
        {"bind", bindTarget},
        {"unbind", unbindTarget},
        {nullptr, nullptr},
    };
    // Comes after the registration of kMaterial, which it names as its base.
    context.registerDerivedClass(kMaterial, kRTMaterial, renderTargetFunctions);
}

void registerLightEmitterApi(LuaScriptContext& context) {
    // The script names getColor, setColor and resetColor also exist on materials, but here they
    // lead to the light versions. The null row ends the table, so new entries go above it.
    static const ScriptFunctionEntry functions[] = {
        {"getColor", getLightColor},
        {"setColor", setLightColor},
        {"resetColor", resetLightColor},
        {"getIntensity", getIntensity},
        {"setIntensity", setIntensity},
        {"resetIntensity", resetIntensity},
        {nullptr, nullptr},
    };
    context.registerDerivedClass("Component", kLightEmitter, functions);
}

}  // namespace vell
