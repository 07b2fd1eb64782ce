/*
 * Gives Lua scripts scalar maths and random draws in a module table named vell_math. Plain float
 * functions are turned into Lua callbacks by the unary and binary templates, while functions with
 * other argument shapes have callbacks of their own. A callback checks the argument count, reads
 * its numbers from the Lua stack, pushes one result through the shared script context and returns
 * what endCall gives. The random callbacks take an engine object as first argument and advance its
 * core context's generator, so a draw affects the draws after it. registerMathModule needs a
 * context that already has its Lua state.
 */
#include "script/bindings/MathModule.h"

#include "core/CoreContext.h"
#include "core/math/Random.h"
#include "script/LuaScriptContext.h"

#include <lua.hpp>

#include <cmath>
#include <cstdlib>

namespace vell {

namespace {

constexpr float kPi = 3.1415927f;

LuaScriptContext* context() { return LuaScriptContext::instance(); }

// A value that is not a number raises a Lua error here. The double is narrowed to float, so
// 16777217 arrives as 16777216.
float floatArgument(int index) { return static_cast<float>(luaL_checknumber(context()->getState(), index)); }

// The generator of the engine object behind the first argument (scripts pass self).
Random& randomOf() { return *context()->getCoreContextOf(1)->random(); }

// min and max give b when the two compare equal or unordered.
float smaller(float a, float b) { return a < b ? a : b; }
float larger(float a, float b) { return a > b ? a : b; }

// A function of n numbers computed in single precision.
template <float (*F)(float)>
int unary(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 1);
    LuaScriptContext* c = context();
    c->pushFloat(F(floatArgument(1)));
    return c->endCall();
}

// As unary, for two numbers in script order: atan2(1, 0) reads y = 1 and x = 0 and gives about
// 1.5708.
template <float (*F)(float, float)>
int binary(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 2);
    LuaScriptContext* c = context();
    c->pushFloat(F(floatArgument(1), floatArgument(2)));
    return c->endCall();
}

// NaN and -0.0 fail the comparison and come back unchanged.
float absolute(float x) { return x < 0.0f ? -x : x; }
float sine(float x) { return std::sin(x); }
float cosine(float x) { return std::cos(x); }
float tangent(float x) { return std::tan(x); }
float arcSine(float x) { return std::asin(x); }
float arcCosine(float x) { return std::acos(x); }
float arcTangent(float x) { return std::atan(x); }
float arcTangent2(float y, float x) { return std::atan2(y, x); }
float floorOf(float x) { return std::floor(x); }
float ceilOf(float x) { return std::ceil(x); }
// Halves go up: -2.5 gives -2.
float roundOf(float x) { return std::floor(x + 0.5f); }
float toRadian(float degrees) { return degrees * kPi / 180.0f; }
float toAngle(float radians) { return radians * 180.0f / kPi; }
float squareRoot(float x) { return std::sqrt(x); }
float power(float base, float exponent) { return std::pow(base, exponent); }

// Arguments 1 to 4 are the control values and 5 is t. At t = 0.5 the weights are 0.125, 0.375,
// 0.375 and 0.125. t is not clamped, so values outside 0 to 1 extrapolate the curve.
int bezier(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 5);
    LuaScriptContext* c = context();
    float t = floatArgument(5);
    double u = 1.0 - static_cast<double>(t);
    auto w0 = static_cast<float>(u * u * u);
    auto w1 = static_cast<float>(3.0 * u * u * t);
    auto w2 = static_cast<float>(3.0 * u * t * t);
    float w3 = t * t * t;
    c->pushFloat(w0 * floatArgument(1) + w1 * floatArgument(2) + w2 * floatArgument(3) + w3 * floatArgument(4));
    return c->endCall();
}

// The two-product form gives the exact ends at t = 0 and t = 1 for finite values. From 10 to 20
// with t = 0.25 it adds 7.5 and 5 to get 12.5; t is not clamped.
int lerp(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 3);
    LuaScriptContext* c = context();
    float t = floatArgument(3);
    c->pushFloat(floatArgument(1) * (1.0f - t) + floatArgument(2) * t);
    return c->endCall();
}

// Stays in double throughout. The result takes the sign of the first number: fmod(-7, 3) is -1,
// where Lua's % operator gives 2.
int fmod(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 2);
    LuaScriptContext* c = context();
    c->pushDouble(std::fmod(luaL_checknumber(state, 1), luaL_checknumber(state, 2)));
    return c->endCall();
}

// Arguments are value, low, high. The upper bound is applied last and wins when the bounds are
// crossed: clamp(5, 8, 3) goes to 8 and then to 3. With ordered bounds a NaN value comes out as
// the low bound.
int clamp(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 3);
    LuaScriptContext* c = context();
    c->pushFloat(smaller(larger(floatArgument(1), floatArgument(2)), floatArgument(3)));
    return c->endCall();
}

// The single argument is the object that leads to the generator, not a number.
int randomNumber(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 1);
    LuaScriptContext* c = context();
    c->pushFloat(Random::outputToFloat(randomOf().next()));
    return c->endCall();
}

int randomSignedNumber(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 1);
    LuaScriptContext* c = context();
    c->pushFloat(Random::outputToSignedFloat(randomOf().next()));
    return c->endCall();
}

int randomVectorInsideSphere(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 1);
    LuaScriptContext* c = context();
    Vector3 point;
    randomOf().pointInUnitSphere(point);
    c->pushVec3(point);
    return c->endCall();
}

int randomUnitSphereVector(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 1);
    LuaScriptContext* c = context();
    Random& random = randomOf();
    Vector3 point;
    float length;
    // A near-zero length is drawn again, because dividing by it would give no usable direction.
    // The number of draws can therefore differ between calls.
    do {
        length = random.pointInUnitSphere(point);
    } while (length > -0.00001f && length < 0.00001f);
    c->pushVec3(point / length);
    return c->endCall();
}

int randomInteger(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 1);
    LuaScriptContext* c = context();
    // Pushed as a double, since a float holds consecutive whole numbers exactly just up to 2^24.
    c->pushDouble(randomOf().next());
    return c->endCall();
}

// lo + floor((|hi − lo| + 0.99999)·r) with the bounds rounded: from b < a the draw lies above a.
int randomIntegerInRange(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 3);
    LuaScriptContext* c = context();
    // Dividing by 2^32 - 1 lets r reach 1.0, which is why 0.99999 and not 1 is added below: for 1
    // to 6, n = 5 and r = 1 give floor(5.99999) = 5, hence 6 and not 7.
    double r = randomOf().next() / 4294967295.0;
    auto lo = static_cast<int32_t>(std::floor(floatArgument(2) + 0.5f));
    auto hi = static_cast<int32_t>(std::floor(floatArgument(3) + 0.5f));
    // Taken in 64 bits, because two 32-bit bounds can lie further apart than a 32-bit signed
    // number can hold.
    int64_t n = std::llabs(static_cast<int64_t>(hi) - lo);
    c->pushDouble(static_cast<double>(lo) + static_cast<double>(static_cast<int64_t>(std::floor((n + 0.99999) * r))));
    return c->endCall();
}

}  // namespace

void registerMathModule(LuaScriptContext& context) {
    static const luaL_Reg functions[] = {
        {"abs", unary<absolute>},
        {"bezier", bezier},
        {"lerp", lerp},
        {"fmod", fmod},
        {"randomNumber", randomNumber},
        {"randomSignedNumber", randomSignedNumber},
        {"randomVectorInsideSphere", randomVectorInsideSphere},
        {"randomUnitSphereVector", randomUnitSphereVector},
        {"randomInteger", randomInteger},
        {"randomIntegerInRange", randomIntegerInRange},
        {"sin", unary<sine>},
        {"cos", unary<cosine>},
        {"tan", unary<tangent>},
        {"asin", unary<arcSine>},
        {"acos", unary<arcCosine>},
        {"atan", unary<arcTangent>},
        {"atan2", binary<arcTangent2>},
        {"floor", unary<floorOf>},
        {"ceil", unary<ceilOf>},
        {"round", unary<roundOf>},
        {"clamp", clamp},
        {"min", binary<smaller>},
        {"max", binary<larger>},
        {"toRadian", unary<toRadian>},
        {"toAngle", unary<toAngle>},
        {"sqrt", unary<squareRoot>},
        {"pow", binary<power>},
        {nullptr, nullptr},
    };
    lua_State* state = context.getState();
    // openModule leaves the module table on top of the stack. The number pushed next puts the
    // table at -2, lua_setfield pops the number, and the last pop removes the table.
    LuaScriptContext::openModule(state, "vell_math", functions);
    // Widened from float, this value differs from Lua's math.pi in the eighth digit, so the two do
    // not compare equal.
    lua_pushnumber(state, static_cast<double>(kPi));
    lua_setfield(state, -2, "PI");
    lua_pop(state, 1);
}

}  // namespace vell
