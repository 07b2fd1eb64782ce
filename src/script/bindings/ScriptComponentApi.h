#pragma once
// The script class ScriptComponent (derived from Component), the base of every script class: the
// component's entity and world, events and sleeping.

namespace vell {

class LuaScriptContext;

void registerScriptComponentApi(LuaScriptContext& context);

}  // namespace vell
