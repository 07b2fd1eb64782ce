#pragma once
// 32-bit masks (layer, collision and tag masks) and their text form: "b" followed by up to 32
// digits 0 or 1, bit 0 first.

#include <cstdint>

namespace vell {

// Bytes a written mask needs: "b", 32 digits and the NUL.
inline constexpr uint32_t kBitfieldTextSize = 34;

// Reads the digits after the first character; every digit other than "1" is a 0 bit and
// digits after the 32nd are ignored. Never fails.
uint32_t parseBitfield(const char* text);
// Writes "b", all 32 digits and a NUL: the buffer must hold kBitfieldTextSize bytes.
void bitfieldToString(char* buffer, uint32_t mask);
// The low 16 bits: the group and mask handed to the physics library.
int bitfieldToInt16(uint32_t mask);

constexpr uint32_t setBits(uint32_t mask, uint32_t bits) { return mask | bits; }
constexpr uint32_t clearBits(uint32_t mask, uint32_t bits) { return mask & ~bits; }
// Clears the bits when the mask shares any of them, else sets them all.
constexpr uint32_t toggleBits(uint32_t mask, uint32_t bits) {
    return (mask & bits) != 0 ? clearBits(mask, bits) : setBits(mask, bits);
}

}  // namespace vell
