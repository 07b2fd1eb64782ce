#pragma once
// Fixed capacities of the game application and its shell.

#include <cstdint>

namespace vell {

// Keys and touches queued between two frames; past this the newest events are dropped.
inline constexpr uint32_t kInputQueueCapacity = 1024;
// The shell record's texts (title, web-site entries, cursor name), the NUL included.
inline constexpr uint32_t kShellTextSize = 32;
// Longest resources path the shell accepts; a longer one gives the empty path.
inline constexpr uint32_t kMaxResourcesPathLength = 447;
// The detail level read from the device configuration, the NUL included.
inline constexpr uint32_t kDetailLevelTextSize = 16;

}  // namespace vell
