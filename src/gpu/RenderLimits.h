#pragma once
// Fixed capacities and codes shared by the renderer interface and the render managers.

#include <cstdint>

namespace vell {

// Shadow-map matrices the renderer keeps (index 0 is set from the shadow camera).
inline constexpr uint32_t kShadowMatrixCount = 4;
// Bones a hardware-skinned draw passes to the program.
inline constexpr uint32_t kMaxSkinningBones = 32;
// Parts of one shader stage in a program description.
inline constexpr uint32_t kMaxShaderParts = 4;
// Texture requests of one material.
inline constexpr uint32_t kMaxMaterialTextures = 8;
// Off-screen render targets; target 0 is the screen and 1 to 8 are these.
inline constexpr uint32_t kMaxOffscreenTargets = 8;
// Views of one frame whose draw lists a layer keeps apart from one frame to the next; views past
// these share the last list.
inline constexpr uint32_t kKeptViewsPerLayer = 4;
// Render-object records of one world.
inline constexpr uint32_t kRenderableObjectPoolSize = 4096;
// Shader programs (one per draw style) and materials (one per texture set and draw style) the
// material cache shares at once.
inline constexpr uint32_t kMaterialCacheShaderEntries = 63;
inline constexpr uint32_t kMaterialCacheMaterialEntries = 255;
// Light layers of the light manager; layer i feeds omni-light entry i of the material uniforms.
inline constexpr uint32_t kLightLayerCount = 2;
// Rays one light-occlusion query casts at most, whatever the light's size asks for.
inline constexpr uint32_t kMaxLightOcclusionSamples = 4096;
// The billboard batcher: quads of one bucket (one draw call), buckets filled between two ends
// of a viewport (all layers together), and the layers it keeps bucket lists for.
inline constexpr uint32_t kBillboardBucketQuads = 32;
inline constexpr uint32_t kBillboardBucketCount = 64;
inline constexpr uint32_t kBillboardLayerCount = 32;
// The particle manager's pools of systems and emitters, the largest particle count a system may
// ask for, and the longest pre-simulation a restart runs (seconds).
inline constexpr uint32_t kParticleSystemPoolSize = 256;
inline constexpr uint32_t kParticleEmitterPoolSize = 256;
inline constexpr uint32_t kMaxParticlesPerSystem = 65536;
inline constexpr float kMaxParticlePreRunSeconds = 60.0f;
inline constexpr uint32_t kParticleRandomSeed = 12312414;

// Render-state switches of Renderer::enableState and Renderer::disableState.
enum RenderState : uint32_t {
    RenderStateBlend = 0,
    RenderStateDepthWrite = 1,
    RenderStateDepthTest = 2,
    RenderStateCullFace = 3,
    RenderStatePolygonOffset = 4,
    RenderStateScissorTest = 5,
};

enum DepthFunc : uint32_t {
    DepthFuncAlways = 0,
    DepthFuncLess = 1,
};

// Any value but FrontFaceClockwise selects counter-clockwise front faces.
enum FrontFace : uint32_t {
    FrontFaceCounterClockwise = 0,
    FrontFaceClockwise = 1,
};

// Blend modes 1 to 11; blending itself is switched with RenderStateBlend.
enum BlendMode : uint32_t {
    BlendModeAlpha = 1,                 // (SRC_ALPHA, ONE_MINUS_SRC_ALPHA), the default
    BlendModePremultiplied = 2,         // (ONE, ONE_MINUS_SRC_ALPHA)
    BlendModeAdditive = 3,              // (ONE, ONE)
    BlendModeAlphaAdditive = 4,         // (SRC_ALPHA, ONE)
    BlendModeSubtractive = 5,           // (ONE, ONE), reverse subtract
    BlendModeMultiplyAlpha = 6,         // (ZERO, SRC_ALPHA)
    BlendModeMultiplyInverseAlpha = 7,  // (ZERO, ONE_MINUS_SRC_ALPHA)
    BlendModeMultiply = 8,              // (ZERO, SRC_COLOR)
    BlendModeMultiplyInverse = 9,       // (ZERO, ONE_MINUS_SRC_COLOR)
    BlendModeInvert = 10,               // (ONE_MINUS_DST_COLOR, ZERO)
    BlendModeScreen = 11,               // (ONE_MINUS_DST_COLOR, ONE)
};

// The primitive of the immediate draws is a DrawMode of the mesh data (assets/formats/MeshData.h).

// What Renderer::createMesh builds; any other kind is fatal.
enum MeshKind : uint32_t {
    MeshKindIndexed = 0,
    MeshKindHardwareSkinned = 1,
    MeshKindSoftwareSkinned = 2,
};

// Flags of RenderTargetSet::clear.
enum ClearFlags : uint32_t {
    ClearColour = 1,
    ClearDepth = 2,
};

}  // namespace vell
