// The places of once-only reports: keyed by their fields, bounded, the oldest forgotten first.

#include "core/CoreLimits.h"
#include "core/ReportOnce.h"

#include <gtest/gtest.h>

#include <string>

namespace vell {
namespace {

// A place is its reporter and its fields: the same fields are one place, whatever else differs.
TEST(ReportOnceTest, APlaceIsItsReporterAndFields) {
    ReportOnce once;
    EXPECT_TRUE(once.first(ReportPlace("sendEvent").scriptLine("scripts/Door.lua:12")));
    EXPECT_FALSE(once.first(ReportPlace("sendEvent").scriptLine("scripts/Door.lua:12")));
    const ReportPlace others[] = {
        ReportPlace("sendEvent").scriptLine("scripts/Door.lua:13"),
        ReportPlace("World").scriptLine("scripts/Door.lua:12"),
        ReportPlace("sendEvent").file("scripts/Door.lua:12"),
        ReportPlace("sendEvent").scriptLine("scripts/Door.lua:1").scriptLine("2"),
        ReportPlace("P").file("t.json").entity("e").property("a"),
        ReportPlace("P").file("t.json").entity("e").item("a"),
        ReportPlace("P").file("t.json").entity("e").property(nullptr),
        ReportPlace("P").file("t.json").entity("e").property(""),
        ReportPlace("P").file("t.json").entity("e"),
        ReportPlace("P").file("t.json").entity("e").component("hinge"),
        ReportPlace("P").file("t.json").entity("e").component("hinge").componentNumber(2),
        ReportPlace("P").file("t.json").entity("e").component("hinge").componentName("2"),
    };
    for (const ReportPlace& place : others) EXPECT_TRUE(once.first(place));
    for (const ReportPlace& place : others) EXPECT_FALSE(once.first(place));
    EXPECT_EQ(once.size(), 13u);
}

// Past its capacity every new place is still reported; the oldest are forgotten, so the table
// keeps its size and a forgotten place is reported again.
TEST(ReportOnceTest, PastItsCapacityTheOldestPlacesAreForgotten) {
    ReportOnce once;
    // Three times round and more, so that forgetting runs through every slot of the table.
    const uint32_t extra = 2 * kReportOncePlaceCapacity + 100;
    auto place = [](uint32_t n) { return ReportPlace("test").scriptLine(("s.lua:" + std::to_string(n)).c_str()); };
    for (uint32_t n = 0; n < kReportOncePlaceCapacity + extra; ++n) ASSERT_TRUE(once.first(place(n))) << n;
    EXPECT_EQ(once.size(), kReportOncePlaceCapacity);
    for (uint32_t n = 0; n < kReportOncePlaceCapacity + extra; ++n) EXPECT_EQ(once.has(place(n)), n >= extra) << n;
    // Remembering one forgotten place forgets the oldest remembered one.
    EXPECT_TRUE(once.first(place(0)));
    EXPECT_FALSE(once.has(place(extra)));
    EXPECT_TRUE(once.has(place(extra + 1)));
    EXPECT_EQ(once.size(), kReportOncePlaceCapacity);
}

}  // namespace
}  // namespace vell
