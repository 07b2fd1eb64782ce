#pragma once
// Fixed bounds of the drawing, material and mesh components.

#include <cstdint>

namespace vell {

// Named uniforms one material sets from scripts.
inline constexpr uint32_t kMaxMaterialUniforms = 8;
// Programs that hold named uniforms set from scripts (one engine's shader cache has at most 63),
// and the names all materials of one program set whose values at link it keeps.
inline constexpr uint32_t kMaxUniformPrograms = 64;
inline constexpr uint32_t kMaxProgramUniforms = 16;
// Characters of an asset name the components order by (the rest is cut).
inline constexpr uint32_t kMaxAssetNameLength = 47;

// The profiler: channels, samples one channel's ring holds, points of the drawn line, the longest
// channel name (characters, without the terminating 0) and the graph's time window (milliseconds).
inline constexpr uint32_t kProfilerChannelCount = 8;
inline constexpr uint32_t kProfilerSampleCount = 1024;
inline constexpr uint32_t kProfilerPointCount = 4096;
inline constexpr uint32_t kProfilerNameSize = 32;
inline constexpr int64_t kProfilerWindowMilliseconds = 10000;

}  // namespace vell

// Route points one chain snapshot holds; the route itself accepts no more.
inline constexpr uint32_t kMaxChainPoints = 256;
