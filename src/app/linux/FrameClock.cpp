/*
 * Turns time differences into milliseconds by accumulating counts and subtracting only what each
 * returned value accounts for.
 */
#include "app/linux/FrameClock.h"

#include <ctime>

namespace vell {

uint64_t FrameClock::advance(uint64_t time) {
    if (timeSet_) {
        deltaAccumulator_ += time - lastFrameTime_;
    } else {
        deltaAccumulator_ = 0;
        timeSet_ = true;
    }
    lastFrameTime_ = time;
    const uint64_t scale = static_cast<uint64_t>(scale_);
    const uint64_t milliseconds = deltaAccumulator_ * 1000 / scale;
    // At 1000000000 counts per second, 16666667 gives 16 ms and leaves 666667, so the next equal
    // step gives 17.
    deltaAccumulator_ -= scale * milliseconds / 1000;
    return milliseconds;
}

uint64_t monotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

}  // namespace vell
