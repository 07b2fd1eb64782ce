#pragma once
// The rule with which every animation player moves a play time by one step inside a time range:
// clamped at the range's ends or wrapped round to the other end.

#include <cstdint>

namespace vell {

struct PlayRange {
    float time = 0.0f;   // before the step
    float delta = 0.0f;  // elapsed seconds times the playback rate; may be negative
    float begin = 0.0f;
    float end = 0.0f;
    uint8_t loop = 0;
};

enum class PlayRangeStatus : uint32_t {
    InRange = 0,  // the new time lies in the range
    Clamped = 1,  // the time stopped at an end
    Wrapped = 2,  // the time went past an end and was wrapped into the range
};

struct PlayRangeResult {
    PlayRangeStatus status = PlayRangeStatus::InRange;
    float time = 0.0f;
};

// One step. A looping time that reaches end exactly comes out as begin. A zero span with loop
// gives begin, Wrapped; a time or delta that is not finite gives begin, Clamped. The new time is
// always inside [begin, end].
PlayRangeResult advancePlayRange(const PlayRange& range);

}  // namespace vell
