#pragma once
// Fixed bounds of the drawing, material and mesh components.

#include <cstdint>

namespace vell {

// Named uniforms one material sets from scripts.
inline constexpr uint32_t kMaxMaterialUniforms = 8;
// Characters of an asset name the components order by (the rest is cut).
inline constexpr uint32_t kMaxAssetNameLength = 47;

}  // namespace vell

// Route points one chain snapshot holds; the route itself accepts no more.
inline constexpr uint32_t kMaxChainPoints = 256;
