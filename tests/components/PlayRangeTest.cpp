/*
 * Runs a table of start times, steps and ranges through advancePlayRange and checks the status and
 * the resulting time of each row. The rows cover looping and clamped advances in both directions,
 * empty ranges, NaN and infinite input, and a step far longer than its range.
 */
#include "components/PlayRange.h"

#include <gtest/gtest.h>

#include <limits>

namespace vell {
namespace {

TEST(PlayRangeTest, ClampsOrWrapsAtTheEnds) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float time, delta, begin, end;
        bool loop;
        PlayRangeStatus status;
        float expected;
    };
    // A looping time comes back by whole spans: 2 + 25 = 27 in 0..10 becomes 7. The two ends
    // differ: 9 + 1 reaches 10 and wraps to 0, while 0 - 10 comes out at 10, not 0.
    const Case cases[] = {
        {9, 3, 0, 10, true, PlayRangeStatus::Wrapped, 2},
        {9, 3, 0, 10, false, PlayRangeStatus::Clamped, 10},
        {1, -3, 0, 10, true, PlayRangeStatus::Wrapped, 8},
        {1, -3, 0, 10, false, PlayRangeStatus::Clamped, 0},
        {0, -10, 0, 10, true, PlayRangeStatus::Wrapped, 10},
        {9, 1, 0, 10, true, PlayRangeStatus::Wrapped, 0},
        {2, 25, 0, 10, true, PlayRangeStatus::Wrapped, 7},
        {2, 3, 0, 10, true, PlayRangeStatus::InRange, 5},
        {2, 3, 0, 10, false, PlayRangeStatus::InRange, 5},
        {-1, 0, 0, 10, false, PlayRangeStatus::Clamped, 0},
        // A zero span cannot be divided: a looping advance rests at begin.
        {4, 1, 4, 4, true, PlayRangeStatus::Wrapped, 4},
        {4, -1, 4, 4, true, PlayRangeStatus::Wrapped, 4},
        {4, 0, 4, 4, true, PlayRangeStatus::Wrapped, 4},
        // Times that are not numbers never leave the range.
        {nan, 1, 2, 10, true, PlayRangeStatus::Clamped, 2},
        {3, nan, 2, 10, false, PlayRangeStatus::Clamped, 2},
        {3, inf, 2, 10, true, PlayRangeStatus::Clamped, 2},
        {3, -inf, 2, 10, true, PlayRangeStatus::Clamped, 2},
        // A huge step wraps into the range however the multiple rounds.
        {0.5f, 3.0e7f, 0, 0.3f, true, PlayRangeStatus::Wrapped, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.time << " + " << c.delta << " in " << c.begin << ".." << c.end
                                        << (c.loop ? " loop" : ""));
        const PlayRangeResult r = advancePlayRange({c.time, c.delta, c.begin, c.end, uint8_t(c.loop ? 1 : 0)});
        EXPECT_EQ(c.status, r.status);
        // An expected time of -1 means no exact value is checked; no range here begins below 0, so
        // it cannot be a real result.
        if (c.expected >= 0) {
            EXPECT_NEAR(c.expected, r.time, 1e-5f);
        }
        // A NaN result fails here too, since comparisons with NaN are false.
        EXPECT_GE(r.time, c.begin);
        EXPECT_LE(r.time, c.end);
    }
}

}  // namespace
}  // namespace vell
