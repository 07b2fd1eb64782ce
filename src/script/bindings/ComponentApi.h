#pragma once
// The script class Component, base of every component class: properties by index ("ID_"
// constants) or by key, single elements of list properties, and inheritFrom, with which a script
// class's file makes its class.

namespace vell {

class LuaScriptContext;

void registerComponentApi(LuaScriptContext& context);

}  // namespace vell
