#pragma once
// Fixed capacities of the core library, each named after what it bounds.

#include <cstdint>

namespace vell {

// Places of reports a ReportOnce remembers; past them it forgets the oldest (ReportOnce.h).
inline constexpr uint32_t kReportOncePlaceCapacity = 1024;
// Looks at a folder's lock file that a living process holds before a write goes on without it
// (FolderLock), and the pause between two looks: two seconds in all.
inline constexpr uint32_t kLockFileWaits = 400;
inline constexpr uint32_t kLockFileWaitMicroseconds = 5000;
// The script position ("file:line") a request keeps of the call that asked for it, the NUL
// included; a longer one is cut (Log.h, findRequestPlace).
inline constexpr uint32_t kRequestPlaceSize = 256;

}  // namespace vell
