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
// The per-instance material values an instanced program may carry after its model rows
// (GLModelRowsSource.h: colour, omni light 0 and its colour, omni light 1 and its colour), one
// attribute location each, taken in this order from the locations no indexed mesh's vertex array
// uses and the program does not read: those past the fixed attributes, then those of skinning
// data and of immediate draws' colours and coordinates. A device has at least 16.
inline constexpr uint32_t kInstanceValueCount = 5;
inline constexpr uint32_t kInstanceValueLocations[] = {14, 15, 8, 9, 10, 4, 6};
// Buffers of model rows the instanced draws of one frame write in turn (the renderer's).
inline constexpr uint32_t kInstanceRowBuffers = 64;
// Models an instanced draw reads at a time: those its caller writes on request
// (InstanceRows::modelWriter) go through room on the stack (12 KiB). Whether the first part hashes
// as the held rows' did says whether to send the rows as they come.
inline constexpr uint32_t kInstanceRowPart = 256;
// The fewest rows an instanced draw whose instances carry alike values takes to the program that
// reads them as uniforms: below it the two program switches cost more than the values would keep.
inline constexpr uint32_t kAlikeValuesMinimumRows = 64;
// Bytes of one skinned-mesh vertex record (hardware-skinned and software-skinned output alike).
inline constexpr uint32_t kSkinnedVertexBytes = 64;
// Bones one hardware-skinned vertex can name: its three indices pack into one float in base 32.
inline constexpr uint32_t kPackedBoneRange = 32;

}  // namespace vell
