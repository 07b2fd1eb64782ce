#pragma once
// Turns a growing video time (counts at a fixed rate per second) into whole elapsed milliseconds,
// carrying what is not handed out to the next frame. The first frame after each restart gets 0.

#include <cstdint>

namespace vell {

class FrameClock {
public:
    // scale: counts per second.
    explicit FrameClock(int32_t scale) : scale_(scale) {}
    // Forgets the previous time: the next frame gets 0 ms.
    void restart() { timeSet_ = false; }
    // The whole milliseconds since the previous call (unsigned arithmetic: a time that went
    // backwards wraps, as it would for the display's own clock).
    uint64_t advance(uint64_t time);
    int32_t scale() const { return scale_; }

private:
    int32_t scale_;
    bool timeSet_ = false;
    uint64_t lastFrameTime_ = 0;
    uint64_t deltaAccumulator_ = 0;
};

// CLOCK_MONOTONIC in nanoseconds, for a FrameClock of scale kMonotonicScale.
uint64_t monotonicNanoseconds();
inline constexpr int32_t kMonotonicScale = 1000000000;

}  // namespace vell
