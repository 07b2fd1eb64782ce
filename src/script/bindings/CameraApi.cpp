/*
 * Lets scripts drive cameras and look-at components. The helpers camera and lookAt check the
 * argument count and resolve the object at index 1; the bindings then read their other arguments,
 * call the component and return through endCall. Values that the component writes to out
 * parameters are pushed as several results. The longest path is updateShadowSetup, which involves
 * two cameras and uses the shared report registry to keep a refusal from being logged again for
 * the same script line.
 */
#include "script/bindings/CameraApi.h"

#include "core/Log.h"
#include "core/ReportOnce.h"
#include "core/math/Vector3.h"
#include "scene/CameraComponent.h"
#include "scene/LookAtComponent.h"
#include "scene/SceneServices.h"
#include "scene/VellContext.h"
#include "script/LuaScriptContext.h"
#include "script/ScriptErrors.h"
#include "script/ScriptLimits.h"

#include <lua.hpp>

namespace vell {

namespace {

const char* const kCamera = "CameraComponent";
const char* const kLookAt = "LookAtComponent";
// One slot per class, shared by all calls; cameraClass also resolves the second camera of
// updateShadowSetup.
ScriptClassSlot cameraClass{kCamera};
ScriptClassSlot lookAtClass{kLookAt};

LuaScriptContext& context() { return *LuaScriptContext::instance(); }

// The expected count includes the camera itself, so a getter with one argument passes 2. The count
// is checked before the object is looked at.
CameraComponent* camera(lua_State* state, int expected) {
    LuaScriptContext::checkArgumentCount(state, expected);
    LuaScriptContext& c = context();
    return static_cast<CameraComponent*>(c.getObject(1, cameraClass));
}

LookAtComponent* lookAt(lua_State* state, int expected) {
    LuaScriptContext::checkArgumentCount(state, expected);
    LuaScriptContext& c = context();
    return static_cast<LookAtComponent*>(c.getObject(1, lookAtClass));
}

int updateViewportWorldState(lua_State* state) {
    camera(state, 1)->updateViewportWorldState();
    return context().endCall();
}

int updateViewportRenderState(lua_State* state) {
    camera(state, 1)->updateViewportRenderState();
    return context().endCall();
}

int getRayAtScreenPos(lua_State* state) {
    CameraComponent* component = camera(state, 2);
    LuaScriptContext& c = context();
    Vector3 origin;
    Vector3 direction;
    component->getRayAtScreenPos(c.getVec2(2), origin, direction);
    // The push order is the result order: a script receives the origin first, then the direction.
    c.pushVec3(origin);
    c.pushVec3(direction);
    return c.endCall();
}

int getScreenPos(lua_State* state) {
    CameraComponent* component = camera(state, 2);
    LuaScriptContext& c = context();
    Vector2 position{0.0f, 0.0f};
    const bool shown = component->getScreenPos(c.getVec3(2), position);
    c.pushBool(shown);
    // Two results come back in either case, so a script can always unpack both; when the position
    // is not shown it reads (0, 0), whatever the component left in the variable.
    c.pushVec2(shown ? position : Vector2{0.0f, 0.0f});
    return c.endCall();
}

int resetFov(lua_State* state) {
    CameraComponent* component = camera(state, 2);
    component->resetFov(context().getFloat(2));
    return context().endCall();
}

int setFov(lua_State* state) {
    CameraComponent* component = camera(state, 2);
    component->setFov(context().getFloat(2));
    return context().endCall();
}

// A missing look-at target, a main camera looking straight up or down and a light parallel to
// the ground leave both cameras where they are (reported by the camera).
int updateShadowSetup(lua_State* state) {
    // The object called on is the shadow camera; the main camera, the light direction and the
    // range follow at 2, 3 and 4.
    CameraComponent* shadow = camera(state, 4);
    LuaScriptContext& c = context();
    auto* main = static_cast<CameraComponent*>(c.getObject(2, cameraClass));
    // Normalised here, so the length of the script's vector has no effect: (0, -2, 0) works as (0,
    // -1, 0).
    const Vector3 light = normalise(c.getVec3(3));
    const float range = c.getFloat(4);
    char where[kScriptErrorTextSize / 2] = "a script";
    innermostPosition(state, where, sizeof(where));
    // The camera names a refusal at the line; a line refused before is not named again.
    VellContext* engine = shadow->getContext();
    const SceneServices* services = engine != nullptr ? engine->getSceneServices() : nullptr;
    // Stays null when the camera has no context or the context no services. No line is then
    // remembered, and each refusal is reported.
    ReportOnce* once = services != nullptr ? services->readerReports : nullptr;
    const ReportPlace place = ReportPlace("CameraComponent").scriptLine(where).component("updateShadowSetup");
    // The setup runs on both branches, since a line refused earlier may succeed now; only the
    // reporting differs. The place is looked up with has, not first, because first would record it
    // before a refusal is known, and a line that had worked so far would then fail silently.
    if (once != nullptr && once->has(place)) {
        QuietErrorScope quiet;
        CameraComponent::updateShadowSetup(*shadow, *main, light, range, where);
    } else if (!CameraComponent::updateShadowSetup(*shadow, *main, light, range, where) && once != nullptr) {
        // Only a refusal records the line, after the camera has reported it.
        once->first(place);
    }
    return c.endCall();
}

int resetUpVector(lua_State* state) {
    LookAtComponent* component = lookAt(state, 2);
    component->resetUpVector(context().getVec3(2));
    return context().endCall();
}

int setUpVector(lua_State* state) {
    LookAtComponent* component = lookAt(state, 2);
    component->setUpVector(context().getVec3(2));
    return context().endCall();
}

}  // namespace

void registerCameraApi(LuaScriptContext& context) {
    // The pair of nulls ends the table and must stay last.
    static const ScriptFunctionEntry cameras[] = {
        {"updateViewportWorldState", updateViewportWorldState},
        {"updateViewportRenderState", updateViewportRenderState},
        {"getRayAtScreenPos", getRayAtScreenPos},
        {"getScreenPos", getScreenPos},
        {"resetFov", resetFov},
        {"setFov", setFov},
        {"updateShadowSetup", updateShadowSetup},
        {nullptr, nullptr},
    };
    context.registerDerivedClass("Component", kCamera, cameras);
}

void registerLookAtApi(LuaScriptContext& context) {
    static const ScriptFunctionEntry lookAts[] = {
        {"resetUpVector", resetUpVector},
        {"setUpVector", setUpVector},
        {nullptr, nullptr},
    };
    context.registerDerivedClass("Component", kLookAt, lookAts);
}

}  // namespace vell
