#pragma once
// The navigation's script classes: NavigationComponent and NavTileComponent (derived from
// Component), whose instances are the twins of those components, and the constructible class
// NavigationManager, whose instances reach the process's navigation manager.

namespace vell {

class LuaScriptContext;

// Registers NavigationComponent (18 functions), NavTileComponent (16) and NavigationManager.
void registerNavigationScriptTypes(LuaScriptContext& context);

}  // namespace vell
