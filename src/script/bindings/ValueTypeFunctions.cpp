#include "script/bindings/ValueTypeFunctions.h"

namespace vell {

const ScriptFunctionEntry kVec2Functions[] = {{nullptr, nullptr}};
const ScriptFunctionEntry kVec3Functions[] = {{nullptr, nullptr}};
const ScriptFunctionEntry kVec4Functions[] = {{nullptr, nullptr}};
const ScriptFunctionEntry kQuatFunctions[] = {{nullptr, nullptr}};
const ScriptFunctionEntry kHashIdFunctions[] = {{nullptr, nullptr}};

}  // namespace vell
