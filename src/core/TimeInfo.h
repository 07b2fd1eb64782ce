#pragma once
// Calendar time as the engine stores it (save timestamps, achievements).

#include <cstdint>

namespace vell {

struct TimeInfo {
    int32_t year = 0;     // full year, such as 2013
    int32_t month = 0;    // 0-11
    int32_t day = 0;      // 1-31
    int32_t hour = 0;     // 0-23
    int32_t minute = 0;
    int32_t second = 0;
    int32_t weekday = 0;  // 0 = Sunday

    // The local time now.
    static void now(TimeInfo& out);
    // Compares field by field from the year down; equal times count as before.
    static bool isBefore(const TimeInfo& a, const TimeInfo& b);
};

}  // namespace vell
