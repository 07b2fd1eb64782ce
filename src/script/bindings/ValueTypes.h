#pragma once
// The value types Vec2, Vec3, Vec4, Quat and HashId (temporaries of the vector pool, made by
// calling their class tables) and "__GVecs", the metatable every light userdata shares, which
// gives the handles "+", "-", "*" (by a number), unary "-" and indexing by component number.

namespace vell {

class LuaScriptContext;

// The five classes in the order Vec2, Vec3, Vec4, Quat, HashId, with their functions.
void registerValueTypes(LuaScriptContext& context);
// Creates "__GVecs" in the registry and installs it for all light userdata.
void registerVectorOperators(LuaScriptContext& context);

}  // namespace vell
