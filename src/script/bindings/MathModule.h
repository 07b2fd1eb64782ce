#pragma once
// The "vell_math" module: scalar maths in single precision, interpolation, and random numbers
// drawn from the engine's generator (the core context's), so a game's randomness is one sequence.

namespace vell {

class LuaScriptContext;

// The module's 27 functions and "PI" (π in single precision).
void registerMathModule(LuaScriptContext& context);

}  // namespace vell
