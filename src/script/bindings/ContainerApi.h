#pragma once
// The save-data classes scripts see: ContainerManager (requests on named containers and folders),
// Container (one document: slots, attributes, arrays, saving) and FileManager (raw file reads,
// writes and listings, and containers from and to file bytes). Every request is asynchronous: a
// script starts it and polls the instance in later frames; completions only record a status.
//
// Slots, arrays and array items travel as light userdata referring to the document's nodes. Null
// reads as absent; any other reference must be a live node of that container's document, else
// the call is a script error, so that a reference kept past "removeSlot", a reload, or taken from
// another container is refused instead of read.

struct lua_State;

namespace vell {

class LuaScriptContext;

// ContainerManager, then Container.
void registerContainerApi(LuaScriptContext& context);
void registerFileManagerApi(LuaScriptContext& context);
// ScriptComponent.getContainerManager: a new ContainerManager instance at every call.
int getContainerManager(lua_State* state);

}  // namespace vell
