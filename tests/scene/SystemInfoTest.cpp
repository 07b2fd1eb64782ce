/*
 * Checks that lookups from an index to a machine or platform name fall back to "unknown" outside
 * their tables, and which scale factor a mode selects.
 */
#include "scene/SystemInfo.h"

#include <gtest/gtest.h>

using namespace vell;

TEST(SystemInfoTest, NamesByIndex) {
    struct Case {
        uint32_t index;
        const char* machine;
        const char* platform;
    };
    // The two tables end at different indices, platforms after 4 and machines after 17, so one
    // index can be known to one lookup only.
    const Case cases[] = {
        {0, "unknown", "unknown"}, {1, "iphone-unknown", "ios"}, {2, "iphone-3gs", "osx"},
        {3, "iphone-4", "android"}, {4, "iphone-4s", "pc"},      {5, "iphone-5", "unknown"},
        {9, "ipod-touch-5g", "unknown"}, {15, "ipad-mini", "unknown"}, {16, "mac", "unknown"},
        {17, "pc", "unknown"},     {18, "unknown", "unknown"},   {0xFFFFFFFFu, "unknown", "unknown"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.machine, getMachineName(c.index)) << c.index;
        EXPECT_STREQ(c.platform, getPlatformName(c.index)) << c.index;
    }
    SystemInfo info;
    EXPECT_EQ(1.0f, getScaleFactor(info));
    info.scaleMode = 0;
    EXPECT_EQ(0.5f, getScaleFactor(info));
    info.scaleMode = 7;
    EXPECT_EQ(1.0f, getScaleFactor(info));
}
