#pragma once
// Fixed capacities of the game application and its shell.

#include <cstdint>

namespace vell {

// Keys and touches queued between two frames; past this the newest events are dropped.
inline constexpr uint32_t kInputQueueCapacity = 1024;
// The shell record's texts (title, web-site entries, cursor name), the NUL included: room for a
// game's longest name with " on the web" after it, and for its longest web-site address.
inline constexpr uint32_t kShellTextSize = 128;
// Longest resources path the shell accepts; a longer one gives the empty path.
inline constexpr uint32_t kMaxResourcesPathLength = 447;
// The detail level read from the device configuration, the NUL included.
inline constexpr uint32_t kDetailLevelTextSize = 16;

// Achievements the achievement service's table holds; later ones are dropped, reported.
inline constexpr uint32_t kGameCenterEntryCount = 128;
// An achievement identifier, the NUL included.
inline constexpr uint32_t kGameCenterIdentifierSize = 32;
// An achievement title in code points, the terminating zero included.
inline constexpr uint32_t kGameCenterTitleSize = 64;
// The achievement store's records and its list of confirmed reports.
inline constexpr uint32_t kAchievementRecordCount = 256;
// Container requests the achievement store keeps pending, and finished ones awaiting release.
inline constexpr uint32_t kAchievementRequestCount = 64;
// Frames before a failed report is retried, and before the store looks again when none is due.
inline constexpr uint32_t kAchievementRetryFrames = 240;
inline constexpr uint32_t kAchievementIdleFrames = 30;

}  // namespace vell
