#pragma once
// BoxedVec2, BoxedVec3, BoxedVec4, BoxedQuat and BoxedHashId: heap values owned by a script
// userdata, for temporaries a script keeps across pool resets ("set" stores one, "get" hands a
// new temporary out).

namespace vell {

class LuaScriptContext;

// The five constructible classes, in that order.
void registerBoxedValues(LuaScriptContext& context);

}  // namespace vell
