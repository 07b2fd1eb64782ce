#pragma once
// The script classes CameraComponent (its own view for rays and screen positions, the field of
// view, the shadow camera's placement) and LookAtComponent (the up vector).

namespace vell {

class LuaScriptContext;

void registerCameraApi(LuaScriptContext& context);
void registerLookAtApi(LuaScriptContext& context);

}  // namespace vell
