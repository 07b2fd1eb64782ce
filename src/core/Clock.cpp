/*
 * Reads the monotonic clock in nanoseconds and converts between those ticks and milliseconds
 * through one shared timebase.
 */
#include "core/Clock.h"

#include <time.h>

namespace vell {

namespace {

// CLOCK_MONOTONIC counts nanoseconds, so the timebase is one to one.
struct Timebase {
    uint64_t numerator;
    uint64_t denominator;
};

Timebase timebase() {
    return Timebase{1, 1};
}

}  // namespace

// Counts from an unspecified start, so differences between two readings carry meaning, not a
// single value.
uint64_t getTimeTicks() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

uint64_t ticksToMilliseconds(uint64_t ticks) {
    Timebase t = timebase();
    // 1999999 ticks give 1.
    return ticks * t.numerator / t.denominator / 1000000u;
}

double ticksToMillisecondsF(uint64_t ticks) {
    Timebase t = timebase();
    // Divides as a double, so 1500000 ticks give 1.5.
    return static_cast<double>(ticks * t.numerator / t.denominator) / 1000000.0;
}

uint64_t millisecondsToTicks(uint64_t milliseconds) {
    Timebase t = timebase();
    return milliseconds * t.denominator * 1000000u / t.numerator;
}

}  // namespace vell
