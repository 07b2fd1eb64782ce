#pragma once
// The script class RenderableComponent (derived from Component): show and hide any drawable. Static
// meshes, skinned meshes and skyboxes have twins of class Component; scripts call these functions
// from the RenderableComponent table with such a twin as self.

namespace vell {

class LuaScriptContext;

void registerRenderableApi(LuaScriptContext& context);

}  // namespace vell
