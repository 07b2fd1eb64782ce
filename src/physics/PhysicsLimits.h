#pragma once
// Fixed capacities of the physics world's queues and tables.

#include <cstddef>
#include <cstdint>

namespace vell {

inline constexpr uint32_t kRayTestPoolSize = 256;
inline constexpr uint32_t kMaxRayTestHits = 16;
// Queued ray tests run per fixed step; the rest wait for the next one.
inline constexpr uint32_t kMaxRayTestsPerStep = 32;
inline constexpr uint32_t kMaxPendingTransforms = 2048;
// Named collision filters; filter i stands for bit i of a 16-bit group or mask.
inline constexpr uint32_t kMaxCollisionFilters = 16;
inline constexpr float kDefaultGravity = 9.81f;

// Smallest octree nodes of the static collision context: over its colliders and over one
// collider's triangles.
inline constexpr float kColliderTreeMinNodeSize = 1.0f;
inline constexpr float kTriangleTreeMinNodeSize = 0.15f;
// Leaves of a surface the triangle tree aims at; it raises its minimum node size for large meshes
// so that its node pool covers them.
inline constexpr double kTriangleTreeLeafTarget = 512.0;
// Triangles of one tile of a large static collider, each tile with a triangle tree of its own.
inline constexpr size_t kMaxTileTriangles = 256;

// Triangle meshes one collision shape may use (one per mesh part of a compound).
inline constexpr uint32_t kMaxShapeTriangleData = 8;
// The library world's pools of contact manifolds and collision algorithms. Beyond them each new
// contact takes memory from the heap: a thousand boxes settling on each other keep making and
// dropping several thousand, so the pools are as large as that (about 4 MiB, made with the first
// body).
inline constexpr int kPersistentManifoldPoolSize = 4096;
inline constexpr int kCollisionAlgorithmPoolSize = 4096;

}  // namespace vell
