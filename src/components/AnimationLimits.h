#pragma once
// Fixed bounds of the animation and path components.

#include <cstdint>

namespace vell {

// Points a path resamples into at most; a finer step is raised to fit (with a warning).
inline constexpr uint32_t kMaxPathPoints = 65536;
// The smallest distance between resampled path points.
inline constexpr float kMinPathStep = 0.01f;
// Bytes of a formatted component error message (longer texts are cut).
inline constexpr uint32_t kAnimationMessageSize = 512;
// The largest begin or end frame of a skeletal animation; it bounds the per-frame event table.
inline constexpr float kMaxAnimationFrame = 1048576.0f;

}  // namespace vell
