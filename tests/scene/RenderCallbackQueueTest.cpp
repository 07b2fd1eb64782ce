#include "scene/RenderCallbackQueue.h"

#include <gtest/gtest.h>

namespace vell {
namespace {

void count(void* user) { ++*static_cast<int*>(user); }

// Runs a frame's queue of calls calls.
void frame(RenderCallbackQueue& queue, int calls, int& made) {
    for (int i = 0; i < calls; ++i) queue.push(&made, &count);
    queue.run();
}

// The room the first burst took goes back after two quiet runs in a row, to the reserved room;
// runs that keep using it, or a single quiet one between them, keep it, and so does every later
// burst (a game whose bursts come back does not allocate for each).
TEST(RenderCallbackQueueTest, GivesBackTheFirstBurstsRoomAfterTwoQuietRuns) {
    struct Case {
        const char* name;
        std::vector<int> runs;  // after a burst of 10,000
        size_t capacity;        // at the end
    };
    const Case cases[] = {
        {"two quiet runs", {0, 3}, 64},
        {"one quiet run", {0}, 0},
        {"quiet, busy, quiet", {0, 5000, 0}, 0},
        {"busy runs", {2000, 2000, 2000}, 0},
        {"a second burst", {0, 0, 10000, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        RenderCallbackQueue queue;
        queue.reserve(64);
        int made = 0;
        frame(queue, 10000, made);
        const size_t burst = queue.capacity();
        ASSERT_GE(burst, 10000u);
        int expected = 10000;
        for (int calls : c.runs) {
            frame(queue, calls, made);
            expected += calls;
        }
        EXPECT_EQ(expected, made) << c.name;
        EXPECT_EQ(c.capacity != 0 ? c.capacity : burst, queue.capacity()) << c.name;
        // Whatever room is left, the queue takes and makes calls as before.
        frame(queue, 300, made);
        EXPECT_EQ(expected + 300, made) << c.name;
    }
}

}  // namespace
}  // namespace vell
