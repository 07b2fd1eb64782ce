#pragma once
// The functions of the value types, called through the class tables with the values as ordinary
// arguments (Vec3.add(a, b)); each ends with an empty entry.

#include "scene/ScriptContext.h"

namespace vell {

extern const ScriptFunctionEntry kVec2Functions[];
extern const ScriptFunctionEntry kVec3Functions[];
extern const ScriptFunctionEntry kVec4Functions[];
extern const ScriptFunctionEntry kQuatFunctions[];
extern const ScriptFunctionEntry kHashIdFunctions[];

}  // namespace vell
