#pragma once
// The vertex layouts of the GPU meshes and the CPU work that fills them: interleaving planar mesh
// channels into indexed-mesh records, packing hardware-skinned records and checking their bone
// indices, and skinning software-skinned vertices. Nothing here calls GL.

#include "render/gl/GLLimits.h"

#include <cstdint>

namespace vell {

struct Matrix44;
struct VertexData;

// One vertex attribute of a layout: location, float components and byte offset.
struct GLMeshAttribute {
    uint32_t location;
    uint32_t components;
    uint32_t offset;
};

// One row of the indexed-mesh layouts. The position always takes floats 0-3 as (x, y, z, 1);
// the other channels start at their float index (0 when the row has no such channel). Floats
// no channel fills are zero.
struct GLIndexedLayout {
    uint32_t channels;
    uint32_t stride;  // bytes
    uint8_t normal;
    uint8_t tangent;
    uint8_t uv0;
    uint8_t uv1;
    uint8_t colour0;
    void (*interleave)(const VertexData& vertices, float* out);
};

// The most attributes one indexed layout sets.
inline constexpr uint32_t kMaxMeshAttributes = 5;
// Contributions of the second and third bone at or below this weight are skipped.
inline constexpr float kBoneWeightThreshold = 0.01f;
// A skinned normal shorter than this is left as it is rather than normalised.
inline constexpr float kMinNormalLength = 1e-12f;

// The layout whose channel set equals channels exactly; null when no row matches.
const GLIndexedLayout* findIndexedLayout(uint32_t channels);
// The attributes of a layout into attributes (kMaxMeshAttributes room); returns their number.
uint32_t indexedLayoutAttributes(const GLIndexedLayout& layout, GLMeshAttribute* attributes);
// Writes every vertex of the data (whose channels are the layout's) as records of the layout's
// stride into out (count × stride bytes).
void interleaveVertices(const VertexData& vertices, const GLIndexedLayout& layout, float* out);

// i0 + 32 × i1 + 1024 × i2 as a float.
float packBoneIndices(uint32_t i0, uint32_t i1, uint32_t i2);
// The first vertex one of whose first three bone indices is not a finite value in [0, 32);
// the vertex count when all are. The data has the bone-index channel.
uint32_t findUnpackableBoneIndex(const VertexData& vertices);
// Writes the 64-byte hardware-skinned record of every vertex into out; the data has a skinned
// channel set and passed findUnpackableBoneIndex.
void fillHardwareSkinnedRecords(const VertexData& vertices, float* out);
// The hardware-skinned attributes: locations 0, 8, 9 and 10, four floats each, stride 64.
extern const GLMeshAttribute kHardwareSkinnedAttributes[4];
// The software-skinned output attributes: locations 0 to 3, stride 64.
extern const GLMeshAttribute kSoftwareSkinnedAttributes[4];

// What the software skinning reads for one vertex. Missing channels are zero.
struct SkinnedBindPose {
    float position[3];
    float normal[3];
    float tangent[3];
    float weights[3];
    uint32_t bones[3];  // truncated from the index channel; not representable values become ~0u
};

// One vertex as the software-skinned vertex buffer holds it.
struct SkinnedVertex {
    float position[4];  // x, y, z, 1
    float normal[4];    // x, y, z, 0
    float tangent[4];   // x, y, z, w
    float uv[4];        // u, v, 0, 0
};
static_assert(sizeof(SkinnedVertex) == kSkinnedVertexBytes);

// Fills one bind-pose and one output record per vertex; the data has a skinned channel set.
void fillSoftwareSkinnedRecords(const VertexData& vertices, SkinnedBindPose* bindPose, SkinnedVertex* skinned);
// Moves every vertex by the weighted sum of its bones (first three rows of each matrix): the
// first bone always, the others when their weight is above the threshold; a bone index at or
// past boneCount contributes nothing. Normal and tangent direction take the normal's
// normalising factor; tangent w and the UVs stay.
void skinVertices(const SkinnedBindPose* bindPose, SkinnedVertex* skinned, uint32_t count, const Matrix44* bones,
                  uint32_t boneCount);

}  // namespace vell
