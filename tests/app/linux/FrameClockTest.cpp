// Whole milliseconds from a growing video time, the remainder carried to the next frame.

#include "app/linux/FrameClock.h"

#include <gtest/gtest.h>

#include <vector>

namespace vell {
namespace {

TEST(FrameClockTest, CarriesTheRemainderAndStartsEachRunAtZero) {
    FrameClock clock(1000000);
    uint64_t time = 5000000;
    std::vector<uint64_t> frames;
    for (int i = 0; i < 7; ++i, time += 16667) frames.push_back(clock.advance(time));
    EXPECT_EQ(frames, (std::vector<uint64_t>{0, 16, 17, 17, 16, 17, 17}));

    // Time spent stopped never reaches the game.
    clock.restart();
    EXPECT_EQ(clock.advance(time + 900000), 0u);
    EXPECT_EQ(clock.advance(time + 900000 + 16667), 16u);
}

}  // namespace
}  // namespace vell
