/*
 * Adds the step to the time and, if the sum leaves the range, either stops it at an end or shifts
 * it back by whole spans.
 */
#include "components/PlayRange.h"

#include <algorithm>
#include <cmath>

namespace vell {

PlayRangeResult advancePlayRange(const PlayRange& range) {
    const float begin = range.begin;
    const float end = range.end;
    const float s = range.time + range.delta;
    if (!std::isfinite(s)) return {PlayRangeStatus::Clamped, begin};
    const float span = end - begin;
    PlayRangeResult result;
    if (s >= end) {
        if (!range.loop) return {PlayRangeStatus::Clamped, end};
        if (!(span > 0.0f)) return {PlayRangeStatus::Wrapped, begin};
        // For a range 0 to 10 and s = 23, floor(13 / 10) + 1 = 2 spans come off, giving 3.
        result = {PlayRangeStatus::Wrapped, s - (std::floor((s - end) / span) + 1.0f) * span};
    } else if (s < begin) {
        if (!range.loop) return {PlayRangeStatus::Clamped, begin};
        if (!(span > 0.0f)) return {PlayRangeStatus::Wrapped, begin};
        // In the range 0 to 10, s = -3 gains one span and becomes 7.
        result = {PlayRangeStatus::Wrapped, s + (std::floor((begin - s) / span) + 1.0f) * span};
    } else {
        return {PlayRangeStatus::InRange, s};
    }
    // Rounding of large multiples can land a hair outside the range.
    result.time = std::clamp(result.time, begin, end);
    return result;
}

}  // namespace vell
