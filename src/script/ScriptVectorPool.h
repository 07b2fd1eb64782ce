#pragma once
// The temporary values of the scripts: vectors, quaternions and hashed names live in fixed typed
// arenas, and a script holds only a light userdata that points at the handle word of its slot.
// Pushing costs no collectable allocation; a value stays valid until the next reset.
//
// Only the thread that runs the script state touches the pool; nothing is locked.

#include "core/HashId.h"
#include "core/PageBlock.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "core/math/Vector4.h"
#include "script/ScriptLimits.h"

#include <cstdint>
#include <type_traits>

struct lua_State;

namespace vell {

enum VectorType : uint32_t {
    VectorTypeVec2 = 0,
    VectorTypeVec3 = 1,
    VectorTypeVec4 = 2,
    VectorTypeQuat = 3,
    VectorTypeHashId = 4,
};
inline constexpr uint32_t kVectorTypeCount = 5;

// (type code << 24) | slot index.
using VectorHandle = uint32_t;

class ScriptVectorPool {
public:
    // Every arena empty; the values start zeroed.
    static ScriptVectorPool* create();
    static void destroy(ScriptVectorPool* pool);

    // Every arena's count back to 0; values and handle words stay as they are.
    void reset();
    uint32_t count(VectorType type) const { return counts_[type]; }
    bool isFull(VectorType type) const { return counts_[type] >= kScriptVectorCapacity; }
    static const char* typeName(VectorType type);

    // Copy the value into the next slot of its arena and push the slot's light userdata. A full
    // arena is the script error "Too many temporary <type> values"; nothing is written.
    void pushVec2(lua_State* state, const Vector2& value);
    void pushVec3(lua_State* state, const Vector3& value);
    void pushVec4(lua_State* state, const Vector4& value);
    void pushQuat(lua_State* state, const Quaternion& value);
    void pushHashId(lua_State* state, const HashId& value);

    static uint32_t handleType(VectorHandle handle) { return handle >> 24; }
    static uint32_t handleIndex(VectorHandle handle) { return handle & 0xFFFFFFu; }
    // The slot of the handle's index in the named arena; the handle's own type is not looked at.
    Vector2& vec2At(VectorHandle handle) { return vec2_[handleIndex(handle)]; }
    Vector3& vec3At(VectorHandle handle) { return vec3_[handleIndex(handle)]; }
    Vector4& vec4At(VectorHandle handle) { return vec4_[handleIndex(handle)]; }
    Quaternion& quatAt(VectorHandle handle) { return quat_[handleIndex(handle)]; }
    HashId& hashIdAt(VectorHandle handle) { return hashId_[handleIndex(handle)]; }

    // The handle word a pointer designates when it points at one of the pool's handle words,
    // else null: "TYPE" constants and other light userdata are not handles.
    const VectorHandle* handleOf(const void* pointer) const;
    // The handle at a stack index; anything but one of the pool's handles is the script error
    // "Expected vector handle as arg <index>".
    VectorHandle checkHandle(lua_State* state, int index) const;

    // The value designated by the handle at a stack index, read in the named arena (a handle of
    // another type gives the slot of the same index there). Writable: setters change the slot.
    Vector2& readVec2(lua_State* state, int index) { return vec2At(checkHandle(state, index)); }
    Vector3& readVec3(lua_State* state, int index) { return vec3At(checkHandle(state, index)); }
    Vector4& readVec4(lua_State* state, int index) { return vec4At(checkHandle(state, index)); }
    Quaternion& readQuat(lua_State* state, int index) { return quatAt(checkHandle(state, index)); }
    HashId& readHashId(lua_State* state, int index) { return hashIdAt(checkHandle(state, index)); }

    ScriptVectorPool(const ScriptVectorPool&) = delete;
    ScriptVectorPool& operator=(const ScriptVectorPool&) = delete;

private:
    ScriptVectorPool() = default;
    ~ScriptVectorPool() = default;
    // The next slot of an arena, its handle word written; raises the full-arena error.
    uint32_t take(lua_State* state, VectorType type);

    // The arenas in one zero-filled block, sized for every arena full; the pages no value has
    // reached yet take no memory.
    struct Arenas {
        // One block for all five arenas' handle words, so recognising a handle is one range test.
        VectorHandle handles[kVectorTypeCount][kScriptVectorCapacity];
        Vector2 vec2[kScriptVectorCapacity];
        Vector3 vec3[kScriptVectorCapacity];
        Vector4 vec4[kScriptVectorCapacity];
        Quaternion quat[kScriptVectorCapacity];
        HashId hashId[kScriptVectorCapacity];
    };
    static_assert(std::is_trivially_copyable_v<Arenas>, "the arenas start as zero bytes");

    uint32_t counts_[kVectorTypeCount] = {};
    PageBlock block_{sizeof(Arenas)};
    Arenas& arenas_ = *reinterpret_cast<Arenas*>(block_.data());
    VectorHandle (&handles_)[kVectorTypeCount][kScriptVectorCapacity] = arenas_.handles;
    Vector2 (&vec2_)[kScriptVectorCapacity] = arenas_.vec2;
    Vector3 (&vec3_)[kScriptVectorCapacity] = arenas_.vec3;
    Vector4 (&vec4_)[kScriptVectorCapacity] = arenas_.vec4;
    Quaternion (&quat_)[kScriptVectorCapacity] = arenas_.quat;
    HashId (&hashId_)[kScriptVectorCapacity] = arenas_.hashId;
};

}  // namespace vell
