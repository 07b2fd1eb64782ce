/*
 * Hands out temporary script values from fixed arenas, one per type, by counting upwards. Each
 * push calls take, which claims the next slot, writes its handle word and pushes that word's
 * address as light userdata; the value then goes into the same slot. Reading runs the other way:
 * checkHandle proves that a pointer lies on a handle word, and the word's index selects the slot.
 * After reset the counts start at 0 again, so later pushes overwrite the slots that older userdata
 * still point at.
 */
#include "script/ScriptVectorPool.h"

#include <lua.hpp>

#include <cstring>

namespace vell {

namespace {

const char* const kVectorTypeNames[kVectorTypeCount] = {"Vec2", "Vec3", "Vec4", "Quat", "HashId"};

}  // namespace

// A handle word is written when its slot is first taken: the words of slots never taken are never
// pointed at, so their pages stay untouched.
ScriptVectorPool* ScriptVectorPool::create() { return new ScriptVectorPool(); }

void ScriptVectorPool::destroy(ScriptVectorPool* pool) { delete pool; }

const char* ScriptVectorPool::typeName(VectorType type) { return kVectorTypeNames[type]; }

void ScriptVectorPool::reset() {
    for (uint32_t& count : counts_) count = 0;
}

uint32_t ScriptVectorPool::take(lua_State* state, VectorType type) {
    uint32_t index = counts_[type];
    // luaL_error does not return, so a full arena leaves before the count, the handle word or the
    // stack changes.
    if (index >= kScriptVectorCapacity) luaL_error(state, "Too many temporary %s values", kVectorTypeNames[type]);
    counts_[type] = index + 1;
    // Slot 5 of the Quat arena (type 3) gets the word 0x03000005.
    handles_[type][index] = (static_cast<uint32_t>(type) << 24) | index;
    lua_pushlightuserdata(state, &handles_[type][index]);
    return index;
}

void ScriptVectorPool::pushVec2(lua_State* state, const Vector2& value) { vec2_[take(state, VectorTypeVec2)] = value; }
void ScriptVectorPool::pushVec3(lua_State* state, const Vector3& value) { vec3_[take(state, VectorTypeVec3)] = value; }
void ScriptVectorPool::pushVec4(lua_State* state, const Vector4& value) { vec4_[take(state, VectorTypeVec4)] = value; }
void ScriptVectorPool::pushQuat(lua_State* state, const Quaternion& value) { quat_[take(state, VectorTypeQuat)] = value; }

void ScriptVectorPool::pushHashId(lua_State* state, const HashId& value) {
    std::memcpy(&hashId_[take(state, VectorTypeHashId)], &value, sizeof(HashId));
}

const VectorHandle* ScriptVectorPool::handleOf(const void* pointer) const {
    auto address = reinterpret_cast<uintptr_t>(pointer);
    auto first = reinterpret_cast<uintptr_t>(&handles_[0][0]);
    auto end = first + sizeof(handles_);
    // The remainder test refuses addresses inside the block that fall between two words, such as
    // first + 2.
    if (address < first || address >= end || (address - first) % sizeof(VectorHandle) != 0) return nullptr;
    return static_cast<const VectorHandle*>(pointer);
}

VectorHandle ScriptVectorPool::checkHandle(lua_State* state, int index) const {
    const VectorHandle* handle = nullptr;
    if (lua_type(state, index) == LUA_TLIGHTUSERDATA) handle = handleOf(lua_touserdata(state, index));
    // The raise does not return, so the dereference below never sees null.
    if (handle == nullptr) luaL_error(state, "Expected vector handle as arg %d", index);
    return *handle;
}

}  // namespace vell
