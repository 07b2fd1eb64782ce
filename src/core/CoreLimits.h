#pragma once
// Fixed capacities of the core library, each named after what it bounds.

#include <cstdint>

namespace vell {

// Places of reports a ReportOnce remembers; past them it forgets the oldest (ReportOnce.h).
inline constexpr uint32_t kReportOncePlaceCapacity = 1024;
// Looks at a folder's lock file held on another machine before a write goes on without it
// (FolderLock), and the pause between two looks: two seconds in all.
inline constexpr uint32_t kLockFileWaits = 400;
inline constexpr uint32_t kLockFileWaitMicroseconds = 5000;
// The age, by the folder's file system, past which a lock file that names no holder (empty or
// garbled: its maker was cut short, or its text never reached the disk) is taken over. A holder's
// text is a few dozen bytes written at once; no write takes that long on a disk that works.
inline constexpr uint32_t kAbandonedLockFileSeconds = 30;
// How long the end of a run waits for the writes handed to the background (settings, saves,
// achievements) before it names what is still not written and keeps it for the next start.
inline constexpr uint32_t kEndWriteWaitSeconds = 5;
// How often that wait looks whether a stop signal has come meanwhile.
inline constexpr uint32_t kEndWaitLookMilliseconds = 10;
// The script position ("file:line") a request keeps of the call that asked for it, the NUL
// included; a longer one is cut (Log.h, findRequestPlace).
inline constexpr uint32_t kRequestPlaceSize = 256;

}  // namespace vell
