#pragma once
// Fixed capacities of the core library, each named after what it bounds.

#include <cstdint>

namespace vell {

// Places of reports a ReportOnce remembers; past them it forgets the oldest (ReportOnce.h).
inline constexpr uint32_t kReportOncePlaceCapacity = 1024;

}  // namespace vell
