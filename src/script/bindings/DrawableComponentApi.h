#pragma once
// The script classes of the particle emitter, chain and billboard components:
// ParticleEmitterComponent (derived from Component) switches its emitter on and off;
// ChainComponent and BillboardComponent (derived from RenderableComponent) feed a chain its route
// and move the far end of a line billboard. Each call checks that self is a component of its
// class; an emitter component without emitter and a chain without ribbon state do nothing.

namespace vell {

class LuaScriptContext;

void registerParticleEmitterApi(LuaScriptContext& context);
void registerChainApi(LuaScriptContext& context);
void registerBillboardApi(LuaScriptContext& context);

}  // namespace vell
