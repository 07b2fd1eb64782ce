// The play-through reads what its input script expects from the script's comments, in the forms
// an author is likely to write them.

#include "DemoTestSupport.h"

#include <gtest/gtest.h>

namespace vell::test {
namespace {

TEST(ScriptExpectationsTest, ReadsPointsAndWordsFromTheComments) {
    struct Case {
        const char* text;
        bool found;
        Vector3 position;
    };
    const Case cases[] = {
        {"# expect position 3 -2.5 0\n0 keydown Left\n", true, {3.0f, -2.5f, 0.0f}},
        {"  # expected position: (3, -2.5, 0)\r\n", true, {3.0f, -2.5f, 0.0f}},
        // Free text that names the word first; the expecting line wins.
        {"# walk to the position of the crate\n# expect position = 1, 2, 3\n", true, {1.0f, 2.0f, 3.0f}},
        {"# the player ends at position 4 5 0.5\n", true, {4.0f, 5.0f, 0.5f}},
        {"0 keydown Left # position 1 2 3\n", false, {}},
        {"# expect position 1 2\n", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Vector3 position;
        ASSERT_EQ(ScriptExpectations(c.text).point("position", position), c.found);
        if (!c.found) continue;
        EXPECT_EQ(position.x, c.position.x);
        EXPECT_EQ(position.y, c.position.y);
        EXPECT_EQ(position.z, c.position.z);
    }
    const ScriptExpectations expect("# the coin's achievement\n# expect achievement: demo.first-coin\n");
    ASSERT_FALSE(expect.words("achievement").empty());
    EXPECT_EQ(expect.words("achievement")[0], "demo.first-coin");
    EXPECT_FALSE(expect.has("crate-start"));
}

}  // namespace
}  // namespace vell::test
