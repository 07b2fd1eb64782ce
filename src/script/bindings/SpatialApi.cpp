/*
 * Exposes the transform of a spatial component to scripts. Getters push a value, set functions go
 * through beginFixedStep and so apply the fixed-step check, and reset functions go through plain
 * begin without it. Vectors and rotations from scripts are read with the finite readers before
 * they reach the component.
 */
#include "script/bindings/SpatialApi.h"

#include "scene/Entity.h"
#include "scene/SpatialComponent.h"
#include "script/LuaScriptContext.h"
#include "script/bindings/EngineObjects.h"

#include <lua.hpp>

namespace vell {

namespace {

// Used both for the self slot and for the registration, so the two cannot drift apart.
const char* const kClass = "SpatialComponent";
ScriptClassSlot selfClass{kClass};

LuaScriptContext& context() { return *LuaScriptContext::instance(); }

// The expected count includes self: 1 for a getter, 2 for a function that takes a value.
SpatialComponent* begin(lua_State* state, int expected) {
    LuaScriptContext::checkArgumentCount(state, expected);
    LuaScriptContext& c = context();
    return static_cast<SpatialComponent*>(c.getObject(1, selfClass));
}

// The fixed-step rule comes before the value is read.
SpatialComponent* beginFixedStep(lua_State* state) {
    // Self has to be read first, since the step check needs its entity.
    SpatialComponent* spatial = begin(state, 2);
    checkFixedStep(context(), spatial->getEntity());
    return spatial;
}

int getWorldPosition(lua_State* state) {
    context().pushVec3(begin(state, 1)->getWorldPosition());
    return context().endCall();
}

int setWorldPosition(lua_State* state) {
    // Depends on the object expression being evaluated before the argument, which C++17
    // guarantees; that puts the step check ahead of reading the vector.
    beginFixedStep(state)->setWorldPosition(context().getFiniteVec3(2));
    return context().endCall();
}

// Uses begin, not beginFixedStep, so this binding makes no step check.
int resetWorldPosition(lua_State* state) {
    begin(state, 2)->resetWorldPosition(context().getFiniteVec3(2));
    return context().endCall();
}

int getLocalPosition(lua_State* state) {
    context().pushVec3(begin(state, 1)->getLocalPosition());
    return context().endCall();
}

int setLocalPosition(lua_State* state) {
    beginFixedStep(state)->setLocalPosition(context().getFiniteVec3(2));
    return context().endCall();
}

int resetLocalPosition(lua_State* state) {
    begin(state, 2)->resetLocalPosition(context().getFiniteVec3(2));
    return context().endCall();
}

int getRenderPosition(lua_State* state) {
    context().pushVec3(begin(state, 1)->getRenderPosition());
    return context().endCall();
}

// Takes self alone, unlike the other reset functions, which need a value.
int resetRenderTransformation(lua_State* state) {
    begin(state, 1)->resetRenderTransformation();
    return context().endCall();
}

int getLocalRotation(lua_State* state) {
    context().pushQuat(begin(state, 1)->getLocalRotation());
    return context().endCall();
}

int setLocalRotation(lua_State* state) {
    beginFixedStep(state)->setLocalRotation(context().getFiniteQuat(2));
    return context().endCall();
}

int resetLocalRotation(lua_State* state) {
    begin(state, 2)->resetLocalRotation(context().getFiniteQuat(2));
    return context().endCall();
}

// Self alone, or self and a value it does not read.
int getLocalScale(lua_State* state) {
    // With 2 values on the stack 2 are expected, which matches. With 3 the expected count falls
    // back to 1, so the count check sees a mismatch.
    context().pushVec3(begin(state, lua_gettop(state) == 2 ? 2 : 1)->getLocalScale());
    return context().endCall();
}

int setLocalScale(lua_State* state) {
    beginFixedStep(state)->setLocalScale(context().getFiniteVec3(2));
    return context().endCall();
}

int resetLocalScale(lua_State* state) {
    begin(state, 2)->resetLocalScale(context().getFiniteVec3(2));
    return context().endCall();
}

}  // namespace

// A new set function belongs here with a body that uses beginFixedStep, to keep the same rule as
// its neighbours. The null pair has to stay last, as no length is passed.
void registerSpatialApi(LuaScriptContext& context) {
    static const ScriptFunctionEntry functions[] = {
        {"getWorldPosition", getWorldPosition},
        {"setWorldPosition", setWorldPosition},
        {"resetWorldPosition", resetWorldPosition},
        {"getLocalPosition", getLocalPosition},
        {"setLocalPosition", setLocalPosition},
        {"resetLocalPosition", resetLocalPosition},
        {"getRenderPosition", getRenderPosition},
        {"resetRenderTransformation", resetRenderTransformation},
        {"getLocalRotation", getLocalRotation},
        {"setLocalRotation", setLocalRotation},
        {"resetLocalRotation", resetLocalRotation},
        {"getLocalScale", getLocalScale},
        {"setLocalScale", setLocalScale},
        {"resetLocalScale", resetLocalScale},
        {nullptr, nullptr},
    };
    context.registerDerivedClass("Component", kClass, functions);
}

}  // namespace vell
