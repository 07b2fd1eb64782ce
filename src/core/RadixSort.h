#pragma once
// Sorting of float keys for draw ordering.

#include <cstdint>

namespace vell {

// Sorts count floats ascending (-0 before +0) in three stable counting passes of 11, 11 and 10
// bits. indices[i] is the input position of the key now at sorted[i]; keys is used as scratch
// and its contents are lost.
void radixSortFloats(float* keys, float* sorted, uint32_t* indices, uint32_t count);

}  // namespace vell
