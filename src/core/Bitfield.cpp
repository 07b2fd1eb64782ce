/*
 * Converts masks to and from text whose character i + 1 stands for bit i.
 */
#include "core/Bitfield.h"

#include <cstring>

namespace vell {

// "b101" gives 5. An empty text or a lone first character gives 0.
uint32_t parseBitfield(const char* text) {
    const size_t length = std::strlen(text);
    uint32_t mask = 0;
    for (uint32_t i = 0; i + 1 < length && i < 32; ++i)
        if (text[i + 1] == '1') mask |= 1u << i;
    return mask;
}

void bitfieldToString(char* buffer, uint32_t mask) {
    buffer[0] = 'b';
    for (uint32_t i = 0; i < 32; ++i) buffer[i + 1] = (mask >> i) & 1u ? '1' : '0';
    buffer[33] = '\0';
}

// The result lies in 0 to 65535, so it is not negative.
int bitfieldToInt16(uint32_t mask) {
    return static_cast<int>(mask & 0xFFFFu);
}

}  // namespace vell
