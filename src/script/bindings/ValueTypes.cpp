/*
 * Makes the value types usable in scripts as constructors and as operands. The constructors read
 * plain numbers or an existing value and push a new one into the context's pool; a script holds
 * only a handle to it. The operators turn handles back into pool values, choose the case by the
 * type held in the handle, and push a new result. Handles are light userdata, and Lua keeps one
 * metatable for all light userdata, so the operators are installed once for the whole state and
 * not per value.
 */
#include "script/bindings/ValueTypes.h"

#include "script/LuaScriptContext.h"
#include "script/bindings/ValueTypeFunctions.h"

#include <lua.hpp>

namespace vell {

namespace {

LuaScriptContext* context() { return LuaScriptContext::instance(); }

// The script arguments of a constructor: Lua passes the class table first.
int constructorArguments() { return context()->getArgumentCount() - 1; }

float number(int index) { return static_cast<float>(luaL_checknumber(context()->getState(), index)); }

// The count leaves out the class table but the stack indices do not, so the first script argument
// is at index 2: Vec2(3, 4) has count 2 and reads indices 2 and 3. With one argument the value is
// copied before the push, so the new value does not share a slot reference with the old.
int newVec2(lua_State*) {
    LuaScriptContext* c = context();
    int count = constructorArguments();
    if (count == 2)
        c->pushVec2({number(2), number(3)});
    else if (count == 1)
        c->pushVec2(Vector2(c->getVec2(2)));
    else
        c->raiseError("Got %d arguments expected 1 or 2", count);
    return c->endCall();
}

int newVec3(lua_State*) {
    LuaScriptContext* c = context();
    int count = constructorArguments();
    if (count == 3)
        c->pushVec3({number(2), number(3), number(4)});
    else if (count == 1)
        c->pushVec3(Vector3(c->getVec3(2)));
    else
        c->raiseError("Got %d arguments expected 1 or 3", count);
    return c->endCall();
}

int newVec4(lua_State*) {
    LuaScriptContext* c = context();
    int count = constructorArguments();
    if (count == 4)
        c->pushVec4({number(2), number(3), number(4), number(5)});
    else if (count == 1)
        c->pushVec4(Vector4(c->getVec4(2)));
    else
        c->raiseError("Got %d arguments expected 1 or 4", count);
    return c->endCall();
}

// Four numbers are taken as x, y, z, w and are not normalised.
int newQuat(lua_State*) {
    LuaScriptContext* c = context();
    int count = constructorArguments();
    if (count == 4)
        c->pushQuat({number(2), number(3), number(4), number(5)});
    else if (count == 1)
        c->pushQuat(Quaternion(c->getQuat(2)));
    else
        c->raiseError("Got %d arguments expected 1 or 4", count);
    return c->endCall();
}

int newHashId(lua_State* state) {
    // This count includes the class table: one text is expected.
    LuaScriptContext::checkArgumentCount(state, 2);
    LuaScriptContext* c = context();
    c->pushHashId(HashId(c->getString(2)));
    return c->endCall();
}

// Indexed by the handle's type number, so the order must follow the VectorType values.
const char* const kTypeNames[] = {"Vec2", "Vec3", "Vec4", "Quat", "HashId"};

// The operand's type when the arithmetic supports it.
uint32_t arithmeticType(VectorHandle handle) {
    // Quat and HashId handles raise the error here. Quaternions are still added through Quat.add,
    // which does not pass this way.
    uint32_t type = ScriptVectorPool::handleType(handle);
    if (type != VectorTypeVec2 && type != VectorTypeVec3 && type != VectorTypeVec4)
        context()->raiseError("Operator not supported for %s values", kTypeNames[type]);
    return type;
}

// One body serves both operators; the template argument fixes which at compile time.
// arithmeticType lets only three types through, so the default case is Vec4, as in multiply and
// negate.
template <bool Subtract>
int addOrSubtract(lua_State* state) {
    LuaScriptContext* c = context();
    ScriptVectorPool* pool = c->getVectorPool();
    VectorHandle a = pool->checkHandle(state, 1);
    VectorHandle b = pool->checkHandle(state, 2);
    switch (arithmeticType(a)) {
        case VectorTypeVec2:
            c->pushVec2(Subtract ? pool->vec2At(a) - pool->vec2At(b) : pool->vec2At(a) + pool->vec2At(b));
            break;
        case VectorTypeVec3:
            c->pushVec3(Subtract ? pool->vec3At(a) - pool->vec3At(b) : pool->vec3At(a) + pool->vec3At(b));
            break;
        default:
            c->pushVec4(Subtract ? pool->vec4At(a) - pool->vec4At(b) : pool->vec4At(a) + pool->vec4At(b));
            break;
    }
    return c->endCall();
}

// Expects the form v * 2. Lua keeps the operands in order, so 2 * v would put the number where the
// handle is read.
int multiply(lua_State* state) {
    LuaScriptContext* c = context();
    ScriptVectorPool* pool = c->getVectorPool();
    VectorHandle a = pool->checkHandle(state, 1);
    float s = static_cast<float>(luaL_checknumber(state, 2));
    switch (arithmeticType(a)) {
        case VectorTypeVec2: c->pushVec2(pool->vec2At(a) * s); break;
        case VectorTypeVec3: c->pushVec3(pool->vec3At(a) * s); break;
        default: c->pushVec4(pool->vec4At(a) * s); break;
    }
    return c->endCall();
}

// Lua passes the operand of a unary minus twice; the second copy is ignored here.
int negate(lua_State* state) {
    LuaScriptContext* c = context();
    ScriptVectorPool* pool = c->getVectorPool();
    VectorHandle a = pool->checkHandle(state, 1);
    switch (arithmeticType(a)) {
        case VectorTypeVec2: c->pushVec2(-pool->vec2At(a)); break;
        case VectorTypeVec3: c->pushVec3(-pool->vec3At(a)); break;
        default: c->pushVec4(-pool->vec4At(a)); break;
    }
    return c->endCall();
}

// Component k of the handle's value, from 0; nil outside the value's components.
int index(lua_State* state) {
    // Reads through a pointer to x, which relies on the components lying next to each other as
    // floats. Counting starts at 0, unlike Lua's own tables: for a Vec3 of (7, 8, 9), index 2
    // gives 9 and index 3 nil. A key that is not a number raises an error. No "__newindex" is
    // installed, so components are changed with setX and its relatives.
    LuaScriptContext* c = context();
    ScriptVectorPool* pool = c->getVectorPool();
    VectorHandle a = pool->checkHandle(state, 1);
    lua_Integer k = luaL_checkinteger(state, 2);
    const float* components = nullptr;
    lua_Integer count = 0;
    switch (ScriptVectorPool::handleType(a)) {
        case VectorTypeVec2: components = &pool->vec2At(a).x; count = 2; break;
        case VectorTypeVec3: components = &pool->vec3At(a).x; count = 3; break;
        case VectorTypeVec4: components = &pool->vec4At(a).x; count = 4; break;
        case VectorTypeQuat: components = &pool->quatAt(a).x; count = 4; break;
        default: c->raiseError("Indexing not supported for HashId values");
    }
    if (k < 0 || k >= count)
        c->pushNil();
    else
        c->pushFloat(components[k]);
    return c->endCall();
}

}  // namespace

void registerValueTypes(LuaScriptContext& context) {
    context.registerValueType("Vec2", newVec2, kVec2Functions);
    context.registerValueType("Vec3", newVec3, kVec3Functions);
    context.registerValueType("Vec4", newVec4, kVec4Functions);
    context.registerValueType("Quat", newQuat, kQuatFunctions);
    context.registerValueType("HashId", newHashId, kHashIdFunctions);
}

// Registers the metatable by name and attaches it to light userdata as a type.
void registerVectorOperators(LuaScriptContext& context) {
    lua_State* state = context.getState();
    luaL_newmetatable(state, "__GVecs");
    const luaL_Reg operators[] = {{"__add", addOrSubtract<false>},
                                  {"__sub", addOrSubtract<true>},
                                  {"__mul", multiply},
                                  {"__unm", negate},
                                  {"__index", index},
                                  {nullptr, nullptr}};
    LuaScriptContext::setFunctions(state, operators);
    // Any light userdata will do to reach the shared metatable, so a null one serves.
    // lua_setmetatable pops the copy pushed after it, and the final pop removes this value and the
    // original table, leaving the stack as it was.
    lua_pushlightuserdata(state, nullptr);
    lua_pushvalue(state, -2);
    lua_setmetatable(state, -2);
    lua_pop(state, 2);
}

}  // namespace vell
