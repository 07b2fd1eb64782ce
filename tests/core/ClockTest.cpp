/*
 * Checks tick conversions to and from milliseconds, and that a later tick reading is no smaller.
 */
#include "core/Clock.h"

#include <gtest/gtest.h>

using namespace vell;

TEST(ClockTest, ConvertsBetweenTicksAndMilliseconds) {
    EXPECT_EQ(ticksToMilliseconds(millisecondsToTicks(1234)), 1234u);
    // One tick short of a millisecond truncates to 0.
    EXPECT_EQ(ticksToMilliseconds(millisecondsToTicks(1) - 1), 0u);
    EXPECT_DOUBLE_EQ(ticksToMillisecondsF(millisecondsToTicks(3) / 2), 1.5);
    uint64_t a = getTimeTicks();
    uint64_t b = getTimeTicks();
    EXPECT_LE(a, b);
}
