/*
 * Checks the ordering of two calendar times and that reading the clock fills one with values in
 * range. Months count from zero, so 11 is December, while days count from one.
 */
#include "core/TimeInfo.h"

#include <gtest/gtest.h>

using namespace vell;

TEST(TimeInfoTest, IsBeforeComparesFromTheYearDown) {
    auto at = [](int32_t y, int32_t mo, int32_t d, int32_t h, int32_t mi, int32_t s) {
        TimeInfo t;
        t.year = y, t.month = mo, t.day = d, t.hour = h, t.minute = mi, t.second = s;
        return t;
    };
    struct Case {
        TimeInfo a, b;
        bool before;
    } cases[] = {
        {at(2013, 5, 10, 12, 30, 15), at(2013, 5, 10, 12, 30, 15), true},  // equal counts as before
        {at(2013, 11, 31, 23, 59, 59), at(2014, 0, 1, 0, 0, 0), true},
        {at(2014, 0, 1, 0, 0, 0), at(2013, 11, 31, 23, 59, 59), false},
        {at(2013, 5, 10, 12, 30, 16), at(2013, 5, 10, 12, 30, 15), false},
        {at(2013, 5, 10, 12, 29, 59), at(2013, 5, 10, 12, 30, 0), true},
        {at(2013, 5, 11, 0, 0, 0), at(2013, 5, 10, 23, 59, 59), false},
        {at(2013, 4, 31, 0, 0, 0), at(2013, 5, 1, 0, 0, 0), true},
    };
    // A tie on a larger unit passes the decision to the next smaller one: 12:29:59 comes before
    // 12:30:00 although 59 seconds are more than 0.
    for (const Case& c : cases) EXPECT_EQ(TimeInfo::isBefore(c.a, c.b), c.before);
}

TEST(TimeInfoTest, NowIsAPlausibleLocalTime) {
    TimeInfo t;
    TimeInfo::now(t);
    EXPECT_GE(t.year, 2020);
    EXPECT_LE(t.month, 11);
    EXPECT_GE(t.day, 1);
    EXPECT_LE(t.day, 31);
    EXPECT_LE(t.hour, 23);
    EXPECT_LE(t.weekday, 6);
}
