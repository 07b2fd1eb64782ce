#pragma once
// The monotonic clock. A tick is one unit of the host's timebase: ticks x numerator / denominator
// gives nanoseconds.

#include <cstdint>

namespace vell {

uint64_t getTimeTicks();
// Whole milliseconds, rounded down.
uint64_t ticksToMilliseconds(uint64_t ticks);
// Milliseconds with the whole nanoseconds kept as a fraction.
double ticksToMillisecondsF(uint64_t ticks);
uint64_t millisecondsToTicks(uint64_t milliseconds);

}  // namespace vell
