#pragma once
// The script classes MaterialComponent (colour and named shader uniforms of the "material" and
// "text-material" components and the materials derived from them), RTMaterialComponent (lending
// an "rt-material"'s texture to a render target, derived from MaterialComponent) and LightEmitterComponent
// (colour and intensity of the directional and omni lights). Each call checks that the object is
// a component of its class before it is used as one.

namespace vell {

class LuaScriptContext;

void registerMaterialApi(LuaScriptContext& context);
void registerLightEmitterApi(LuaScriptContext& context);

}  // namespace vell
