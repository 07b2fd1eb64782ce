#pragma once
// Fixed capacities and constants of the navigation: nav-mesh slots, waiting lists, grid sizes,
// rasterisation tasks, paths and search nodes.

#include <cstdint>

namespace vell {

// Nav-mesh assets in use at once (one slot each), and components waiting on one slot.
inline constexpr uint32_t kMaxNavMeshSlots = 256;
inline constexpr uint32_t kMaxNavMeshWaiters = 1024;
// Cells of one rasterised grid (for example 16 × 16): the size of a task's cell buffer.
inline constexpr uint32_t kMaxNavGridCells = 256;
// Rasterisation tasks started only while fewer than this many are in flight.
inline constexpr uint32_t kMaxNavMeshTasksInFlight = 32;
// The highest start count one update works with.
inline constexpr uint32_t kMaxNavMeshTaskStarts = 1024;
// Rays of the rasterisation run from this height down to its negative, and back up.
inline constexpr float kNavRayHeight = 20.0f;

// Cells of a path; a search's node limit is clamped so that its longest chain fits.
inline constexpr uint32_t kMaxPathLength = 256;
// One expansion adds up to four nodes after the limit test, and the start is one more.
inline constexpr uint32_t kMaxNodeLimit = kMaxPathLength - 4;
inline constexpr uint32_t kMaxSearchNodes = kMaxNodeLimit + 4;

// The tile broadphase's cube reaches this far from the origin on every axis.
inline constexpr float kTileBroadphaseExtent = 512.0f;
inline constexpr float kTileBroadphaseMinNodeSize = 2.0f;

// Link steps: horizontal length within 1 ± 0.1, height step under 0.55 (both strict). Grid steps
// allow a height step of at most 0.55.
inline constexpr float kLinkLengthTolerance = 0.1f;
inline constexpr float kMaxStepHeight = 0.55f;
// Edge cells of two tiles link when their top heights differ by at most this.
inline constexpr float kMaxLinkHeight = 0.5f;
// A point finds a cell when it lies within this height of the cell's top.
inline constexpr float kCellFindHeight = 2.0f;
// Start of the best distance of a point lookup.
inline constexpr float kCellFindDistance = 100000.0f;

// Agents' walks count in steps of 0.00001; distances are clamped so that the count fits 32 bits.
inline constexpr float kMoveUnitsPerDistance = 100000.0f;
inline constexpr float kMaxMoveDistance = 42949.0f;

}  // namespace vell

namespace vell {

// Points a fine path gives one corner at most.
inline constexpr uint32_t kMaxSmoothingIterations = 64;

}  // namespace vell
