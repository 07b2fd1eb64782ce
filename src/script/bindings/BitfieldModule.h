#pragma once
// The "Bitfield" module: sets and clears one bit of a bit-mask text ("b" and the digits of bits
// 0 to 31, bit 0 first). Bit numbers count from 1 and wrap modulo 32 (0 is bit 31).

namespace vell {

class LuaScriptContext;

void registerBitfieldModule(LuaScriptContext& context);

}  // namespace vell
