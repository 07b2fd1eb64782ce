#pragma once
// The engine's script API as one ordered registration table, and the component constants that
// every component type publishes to scripts once the script classes are loaded.

namespace vell {

class ComponentManager;
class LuaScriptContext;

// Registers every class and module of the script API, in the table's order (a derived class
// after its base). Runs once, right after the context is created.
void registerScriptApi(LuaScriptContext& context);

// For every component type, in type-id order: the global table named by its class name (made
// when absent) gets "TYPE" (a light userdata whose pointer value is the type id) and, for each
// property the type itself defines, "ID_<KEY>" (the key upper-cased, '-' as '_') = the property's
// index in a component of that type. The script class of that name learns its component type; a
// type without a script class of its own has twins of its nearest registered ancestor's class
// (the type's bases, then "Component").
void publishComponentConstants(LuaScriptContext& context, const ComponentManager& components);

}  // namespace vell
