#pragma once
// The "util" module: scripts' entries to the engine's log and their own reset of the temporaries.

namespace vell {

class LuaScriptContext;

void registerUtilModule(LuaScriptContext& context);

}  // namespace vell
