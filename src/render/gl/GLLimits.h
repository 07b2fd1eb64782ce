#pragma once
// Fixed sizes of the GL renderer.

#include <cstddef>
#include <cstdint>

namespace vell {

// Bytes of the renderer's staging storage that GPU-mesh uploads borrow from.
inline constexpr size_t kScratchBytes = 4194304;
// Built-in uniforms a program may declare (ShaderUniformId 0 to 39).
inline constexpr uint32_t kBuiltInUniformCount = 40;
// Vertex attributes bound to fixed locations before every link.
inline constexpr uint32_t kVertexAttributeCount = 14;
// The location of "aM0", the first of the three model-matrix rows an instanced program reads.
inline constexpr uint32_t kModelRowsLocation = 11;
// Buffers of model rows the instanced draws of one frame write in turn (the renderer's).
inline constexpr uint32_t kInstanceRowBuffers = 64;
// Bytes of one skinned-mesh vertex record (hardware-skinned and software-skinned output alike).
inline constexpr uint32_t kSkinnedVertexBytes = 64;
// Bones one hardware-skinned vertex can name: its three indices pack into one float in base 32.
inline constexpr uint32_t kPackedBoneRange = 32;

}  // namespace vell
