#pragma once
// The script class SpatialComponent (derived from Component): an entity's positions, local
// rotation and scale, each with a getter, a blending set function (fixed steps only) and a
// snapping reset function, the render position and a snap of the drawn transform.

namespace vell {

class LuaScriptContext;

void registerSpatialApi(LuaScriptContext& context);

}  // namespace vell
