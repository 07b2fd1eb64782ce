/*
 * Fills calendar fields from the local clock and orders two such times.
 */
#include "core/TimeInfo.h"

#include <ctime>

namespace vell {

void TimeInfo::now(TimeInfo& out) {
    time_t seconds = time(nullptr);
    struct tm local;
    localtime_r(&seconds, &local);
    mktime(&local);  // normalises the fields
    // tm_year counts from 1900, so 113 gives 2013.
    out.year = local.tm_year + 1900;
    out.month = local.tm_mon;
    out.day = local.tm_mday;
    out.hour = local.tm_hour;
    out.minute = local.tm_min;
    out.second = local.tm_sec;
    out.weekday = local.tm_wday;
}

bool TimeInfo::isBefore(const TimeInfo& a, const TimeInfo& b) {
    const int32_t TimeInfo::*fields[] = {&TimeInfo::year, &TimeInfo::month, &TimeInfo::day, &TimeInfo::hour,
                                         &TimeInfo::minute};
    for (auto field : fields) {
        // Compared as unsigned, a negative field ranks above every non-negative one: -1 becomes
        // 4294967295.
        uint32_t x = static_cast<uint32_t>(a.*field);
        uint32_t y = static_cast<uint32_t>(b.*field);
        if (x != y) return x < y;
    }
    // Reached only when year to minute all match; weekday takes no part.
    return static_cast<uint32_t>(a.second) <= static_cast<uint32_t>(b.second);
}

}  // namespace vell
