/*
 * Binds script calls on particle emitters, chains and billboards to their engine components. A
 * bound function first fetches its component through the helper for that class, then reads further
 * arguments, acts on the component and returns the value of endCall, which Lua takes as the number
 * of results. The three register functions hand the name tables to the context and choose the base
 * class. Nothing but those tables is stored here; the functions share the single script context.
 */
#include "script/bindings/DrawableComponentApi.h"

#include "components/BillboardComponent.h"
#include "components/ChainComponent.h"
#include "components/DrawLimits.h"
#include "components/ParticleEmitterComponent.h"
#include "core/Log.h"
#include "scene/SceneServices.h"
#include "scene/VellContext.h"
#include "script/LuaScriptContext.h"
#include "script/bindings/ComponentCall.h"
#include "script/bindings/ScriptLineReport.h"

#include <lua.hpp>

namespace vell {

namespace {

LuaScriptContext& context() { return *LuaScriptContext::instance(); }

// The expected count includes self, so 1 means a call without further arguments. Callers use the
// returned pointer without a null test and rely on beginComponentCall to give back a real
// component.
ParticleEmitterComponent* emitter(lua_State* state, int expected) {
    return beginComponentCall<ParticleEmitterComponent>(state, expected, "ParticleEmitterComponent");
}

int isEmitting(lua_State* state) {
    context().pushBool(emitter(state, 1)->isEmitting());
    return context().endCall();
}

int enableEmitter(lua_State* state) {
    emitter(state, 1)->enableEmitter();
    return context().endCall();
}

int disableEmitter(lua_State* state) {
    emitter(state, 1)->disableEmitter();
    return context().endCall();
}

// Reads self and changes nothing: an emitter has no state a reset would restart.
int resetEmitter(lua_State* state) {
    emitter(state, 1);
    return context().endCall();
}

ChainComponent* chain(lua_State* state, int expected) { return beginComponentCall<ChainComponent>(state, expected, "ChainComponent"); }

int resetRoute(lua_State* state) {
    chain(state, 1)->resetRoute();
    return context().endCall();
}

// A point past a full route is refused, named at the calling line once for the line.
int addRoutePoint(lua_State* state) {
    ChainComponent* component = chain(state, 2);
    const Vector3 point = context().getVec3(2);
    // Tested before adding: a route holding kMaxChainPoints - 1 points takes one more, a full one
    // stays as it is.
    if (component->getRoute().size() >= kMaxChainPoints) {
        VellContext* engine = component->getContext();
        // Either link may be null; the report is then made with a null once-only record.
        const SceneServices* services = engine != nullptr ? engine->getSceneServices() : nullptr;
        reportAtScriptLine(state, services != nullptr ? services->readerReports : nullptr, "ChainComponent", LogWarning,
                           "addRoutePoint", nullptr, "the route of '%s' holds %u points: further points are refused",
                           component->getEntityName(), kMaxChainPoints);
        // A refused point is no script error: the call ends normally, without a result, and the
        // script runs on.
        return context().endCall();
    }
    component->addRoutePoint(point);
    return context().endCall();
}

int resetChain(lua_State* state) {
    chain(state, 1)->reset();
    return context().endCall();
}

BillboardComponent* billboard(lua_State* state, int expected) {
    return beginComponentCall<BillboardComponent>(state, expected, "BillboardComponent");
}

int resetLine(lua_State* state) {
    // Self is checked before argument 2 is read, so a wrong self is what gets reported when both
    // are bad.
    BillboardComponent* component = billboard(state, 2);
    component->resetLine(context().getVec3(2));
    return context().endCall();
}

int setLine(lua_State* state) {
    BillboardComponent* component = billboard(state, 2);
    component->setLine(context().getVec3(2));
    return context().endCall();
}

}  // namespace

void registerParticleEmitterApi(LuaScriptContext& context) {
    // The null pair ends the table. It is static, so the entries stay valid after this function
    // returns.
    static const ScriptFunctionEntry functions[] = {
        {"isEmitting", isEmitting}, {"enableEmitter", enableEmitter}, {"disableEmitter", disableEmitter},
        {"reset", resetEmitter},    {nullptr, nullptr},
    };
    context.registerDerivedClass("Component", "ParticleEmitterComponent", functions);
}

void registerChainApi(LuaScriptContext& context) {
    static const ScriptFunctionEntry functions[] = {
        {"resetRoute", resetRoute}, {"addRoutePoint", addRoutePoint}, {"reset", resetChain}, {nullptr, nullptr},
    };
    context.registerDerivedClass("RenderableComponent", "ChainComponent", functions);
}

void registerBillboardApi(LuaScriptContext& context) {
    static const ScriptFunctionEntry functions[] = {
        {"resetLine", resetLine},
        {"setLine", setLine},
        {nullptr, nullptr},
    };
    context.registerDerivedClass("RenderableComponent", "BillboardComponent", functions);
}

}  // namespace vell
