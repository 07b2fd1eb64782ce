#pragma once
// The script class World: entities and components by name, viewports, render targets and layers,
// the frame's input, settings, device and screen facts, sound switches, achievements, the physics
// pause and filters, the fixed-step multiplier, configuration strings and the request to quit.
// Every function forwards to the world, its engine context or a service; the class keeps no state.

namespace vell {

class LuaScriptContext;

void registerWorldApi(LuaScriptContext& context);

}  // namespace vell
