/*
 * Binds the vehicle component to Lua. A call checks its argument count, takes the component from
 * argument 1, reads the rest through the shared script context and ends with endCall, whose value
 * Lua takes as the number of results. The three update functions share one pattern: copy the
 * component's current parameter block, let forEachPair overwrite the fields named in the script's
 * table, then hand the whole block back. The reading functions return plain lists of values, so
 * the order of the pushes is what scripts depend on.
 */
#include "script/bindings/VehicleApi.h"

#include "core/Log.h"
#include "physics/bullet/VehicleComponent.h"
#include "scene/SceneServices.h"
#include "scene/VellContext.h"
#include "script/LuaScriptContext.h"
#include "script/bindings/EngineObjects.h"
#include "script/bindings/ScriptLineReport.h"

#include <lua.hpp>

#include <cstring>

namespace vell {

namespace {

const char* const kClass = "VehicleComponent";
// Passed to getObject to say which class argument 1 must have. It is built from kClass, the same
// name the class is registered under, so the two stay in step.
ScriptClassSlot selfClass{kClass};
const char* const kModule = "VehicleComponentBinding";

LuaScriptContext& context() { return *LuaScriptContext::instance(); }

// The expected count includes self: a method called with two values expects 3. The static_casts do
// no check at run time, so the match of object and class rests on getObject and selfClass.
VehicleComponent* begin(lua_State* state, int expected) {
    LuaScriptContext::checkArgumentCount(state, expected);
    LuaScriptContext& c = context();
    return static_cast<VehicleComponent*>(static_cast<Component*>(c.getObject(1, selfClass)));
}

// Walks the table at index 2, calling apply(key, value index) for every pair. The key is read as a
// string from a copy, so a number key is not turned into a string under the walk. False when
// argument 2 is not a table.
template <class Apply>
bool forEachPair(lua_State* state, Apply apply) {
    if (lua_type(state, 2) != LUA_TTABLE) return false;
    // A nil key starts the walk. Each lua_next takes the previous key off the stack and leaves the
    // next key with its value above it.
    lua_pushnil(state);
    while (lua_next(state, 2) != 0) {
        const int value = lua_gettop(state);
        lua_pushvalue(state, value - 1);
        // The copy sits just above the value, and key stays valid while the copy is on the stack,
        // so apply must not keep the pointer. A key that is neither string nor number, such as
        // true, raises a Lua error here.
        const char* key = luaL_checklstring(state, value + 1, nullptr);
        apply(key, value);
        // Drops the value, the key's copy and whatever apply left above them, so that the key
        // alone is on top for lua_next. With the key at 3, the value is at 4, the copy at 5, and
        // the top goes back to 3.
        lua_settop(state, value - 1);
    }
    return true;
}

// "<letter><whole decimal number>" with the number below limit; -1 for anything else.
int32_t coefficientIndex(const char* key, char letter, uint32_t limit) {
    // An empty key fails the first test, so key[1] is not read past its end. A letter with no
    // digits is refused too.
    if (key[0] != letter || key[1] == '\0') return -1;
    uint32_t index = 0;
    for (const char* digit = key + 1; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9') return -1;
        // With a limit of 12, "a11" goes 1, 11 and is accepted, while "a12" goes 1, 12 and gives
        // -1. Leading zeros do no harm: "a07" is 7.
        index = index * 10 + static_cast<uint32_t>(*digit - '0');
        if (index >= limit) return -1;  // also stops before the number could overflow
    }
    return static_cast<int32_t>(index);
}

int reset(lua_State* state) {
    begin(state, 1)->reset();
    return context().endCall();
}

int setSteeringValue(lua_State* state) {
    VehicleComponent* self = begin(state, 3);
    LuaScriptContext& c = context();
    self->setSteeringValue(c.getFloat(2), c.getUInt(3));
    return c.endCall();
}

int setBrake(lua_State* state) {
    VehicleComponent* self = begin(state, 3);
    LuaScriptContext& c = context();
    self->setBrake(c.getFloat(2), c.getUInt(3));
    return c.endCall();
}

// Ties a script key to a double member of VehicleParams, so that one loop can set whichever field
// was named. A new double parameter needs just another row in the table below.
struct ParamField {
    const char* key;
    double VehicleParams::*field;
};

const ParamField kParamFields[] = {
    {"WheelRadius", &VehicleParams::wheelRadius},
    {"WheelMass", &VehicleParams::wheelMass},
    {"EngineRotatingPartsMomentOfInertia", &VehicleParams::engineRotatingPartsMomentOfInertia},
    {"EngineRollingResistanceTorqueConstant", &VehicleParams::engineRollingResistanceTorqueConstant},
    {"EngineRollingResistanceTorqueLinear", &VehicleParams::engineRollingResistanceTorqueLinear},
    {"FrontAxleAdditionalMomentOfInertiaPerSide", &VehicleParams::frontAxleAdditionalMomentOfInertiaPerSide},
    {"RearAxleAdditionalMomentOfInertia", &VehicleParams::rearAxleAdditionalMomentOfInertia},
    {"MaxClutchTorque", &VehicleParams::maxClutchTorque},
    {"DifferentialRatio", &VehicleParams::differentialRatio},
    {"ForwardTractionControlMultiplier", &VehicleParams::forwardTractionControlMultiplier},
};

// The once-only record of the component's engine, or null.
ReportOnce* reportsOf(const Component* component) {
    VellContext* engine = component->getContext();
    const SceneServices* services = engine != nullptr ? engine->getSceneServices() : nullptr;
    return services != nullptr ? services->readerReports : nullptr;
}

void reportNotTable(lua_State* state, const Component* component, const char* function) {
    reportAtScriptLine(state, reportsOf(component), kModule, LogError, function, nullptr,
                       "Passed parameter is not a table");
}

// Unknown keys are skipped silently.
int updateParams(lua_State* state) {
    VehicleComponent* self = begin(state, 2);
    LuaScriptContext& c = context();
    // Working on a copy of the current values makes this a partial update: a table holding
    // WheelRadius alone leaves the other fields as they were.
    VehicleParams params = self->getParams();
    const bool table = forEachPair(state, [&](const char* key, int value) {
        for (const ParamField& field : kParamFields)
            if (std::strcmp(key, field.key) == 0) params.*field.field = c.getFloat(value);
    });
    if (!table) reportNotTable(state, self, "updateParams");
    // Reached also when argument 2 was not a table; the copy is then unchanged. A Lua error raised
    // during the walk leaves before this line, so a half-read table is not applied.
    self->setParams(params);
    return c.endCall();
}

int updatePacejkaParams(lua_State* state) {
    VehicleComponent* self = begin(state, 2);
    LuaScriptContext& c = context();
    PacejkaParams params = self->getPacejkaParams();
    const bool table = forEachPair(state, [&](const char* key, int value) {
        int32_t field = coefficientIndex(key, 'a', PacejkaParams::kLateralCount);
        if (field < 0) {
            const int32_t b = coefficientIndex(key, 'b', PacejkaParams::kLongitudinalCount);
            // Both sets share one array, the 'a' coefficients first: "a2" goes to entry 2 and "b2"
            // to entry kLateralCount + 2.
            if (b >= 0) field = static_cast<int32_t>(PacejkaParams::kLateralCount) + b;
        }
        if (field < 0) {
            reportAtScriptLine(state, reportsOf(self), kModule, LogError, "updatePacejkaParams", key,
                               "Unrecognized key: %s", key);
            // Leaves the lambda for this pair alone; the walk goes on and the remaining keys still
            // take effect.
            return;
        }
        params.coefficients[field] = c.getFloat(value);
    });
    if (!table) reportNotTable(state, self, "updatePacejkaParams");
    self->setPacejkaParams(params);
    return c.endCall();
}

// Unknown keys are skipped silently.
int updateControlParams(lua_State* state) {
    VehicleComponent* self = begin(state, 2);
    LuaScriptContext& c = context();
    VehicleControlParams params = self->getControlParams();
    const bool table = forEachPair(state, [&](const char* key, int value) {
        // Judged by Lua truth, where only false and nil are false, so a ClutchConnected of 0
        // counts as connected.
        if (std::strcmp(key, "ClutchConnected") == 0) params.clutchConnected = lua_toboolean(state, value) != 0;
        else if (std::strcmp(key, "EngineTorque") == 0) params.engineTorque = c.getFloat(value);
        else if (std::strcmp(key, "GearRatio") == 0) params.gearRatio = c.getFloat(value);
    });
    if (!table) reportNotTable(state, self, "updateControlParams");
    self->setControlParams(params);
    return c.endCall();
}

int getInfo(lua_State* state) {
    VehicleComponent* self = begin(state, 1);
    LuaScriptContext& c = context();
    VehicleInfo info;
    self->getInfo(info);
    // The values come back as separate results in array order, not as a table, so reordering them
    // would change what scripts receive.
    for (float value : info.values) c.pushFloat(value);
    return c.endCall();
}

int getWheelInfo(lua_State* state) {
    VehicleComponent* self = begin(state, 2);
    LuaScriptContext& c = context();
    WheelInfo info;
    self->getWheelInfo(c.getUInt(2), info);
    // Six results in a fixed order: flag, number, Vec2, number, Vec3, entity. Scripts unpack them
    // by position.
    c.pushBool(info.flag);
    c.pushFloat(info.firstValue);
    c.pushVec2(info.planar);
    c.pushFloat(info.secondValue);
    c.pushVec3(info.vector);
    pushEntityObject(c, info.entity);
    return c.endCall();
}

}  // namespace

void registerVehicleApi(LuaScriptContext& context) {
    // Static, so the table outlives the call; the null row marks its end.
    static const ScriptFunctionEntry functions[] = {
        {"reset", reset},
        {"setSteeringValue", setSteeringValue},
        {"setBrake", setBrake},
        {"updateParams", updateParams},
        {"updatePacejkaParams", updatePacejkaParams},
        {"updateControlParams", updateControlParams},
        {"getInfo", getInfo},
        {"getWheelInfo", getWheelInfo},
        {nullptr, nullptr},
    };
    context.registerDerivedClass("Component", kClass, functions);
}

}  // namespace vell
