#pragma once
// Loads the game's scripts named in its include file: class scripts become component types derived
// from the script component (with the properties and events of their meta files), plain scripts run
// once. Also the calls of the game's global functions "main_init", "main_tick" and "main_render".

namespace vell {

class ComponentManager;
class CoreContext;
class LuaScriptContext;
class ScriptMetaRegistry;

// Empties the meta registry, then loads every "include" of includeFile in order, chunks from
// chunkFolder/<id>.lb and meta files from metaFolder/<id>.lua.json (paths against the resources
// folder). Stops at the first script that fails; true when every one loaded. A class script whose
// id names an engine class or an engine component type fails. With sourceFolder, a script whose
// source sourceFolder/<id>.lua exists is compiled from it instead (a game's source folder, played
// while it is edited).
bool loadScripts(CoreContext* core, LuaScriptContext* scripts, ComponentManager* components,
                 ScriptMetaRegistry* meta, const char* chunkFolder, const char* metaFolder, const char* includeFile,
                 const char* sourceFolder = nullptr);

// Call the global script function; a missing function or a failed call ends the process (fatal).
// callInit also recycles the temporary vectors. True when the call returned.
bool callInit(LuaScriptContext* scripts);
bool callTick(LuaScriptContext* scripts, double elapsed);
bool callRender(LuaScriptContext* scripts);

}  // namespace vell
