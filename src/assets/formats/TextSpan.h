#pragma once
// A run of text drawn in one colour and size. Spans come in caller-owned arrays; each applies
// from its start character on, and the final one is marked last.

#include <cstdint>

namespace vell {

struct TextSpan {
    float colour[4];  // r, g, b, a, each meant in 0 to 1
    float size;       // character height in points
    uint32_t start;   // number of the character from which the span applies
    bool last;        // true on the final span of the array
};

}  // namespace vell
