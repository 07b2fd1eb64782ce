#pragma once
// The texture baker (log tag "texbake"): per-texel data for baking the maps of a low-detail mesh.
// A bake surface holds one record per texel, into which the low-detail mesh is rasterised in its
// UV layout; a bake scene holds the triangles of detailed meshes in world space under an AABB
// tree; per-texel passes cast rays from the surface into a scene: a projection along the surface
// normal onto the detailed surface, a short outward projection from that hit, cosine-weighted
// ambient occlusion and a thickness estimate.
//
// Free functions; memory comes from the caller's allocators. The passes allocate nothing. Nothing
// in the running game bakes.

#include "core/AllocatorCallbacks.h"
#include "core/math/Matrix44.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"

#include <cstdint>

namespace vell {

class Random;
struct AabbTree;
struct MeshData;

struct BakeSample {
    int32_t triangle = -1;  // −1 for none
    Vector3 position;
    Vector3 normal;
    Vector2 uv;
    Vector3 tangent;
    Vector3 bitangent;
    uint8_t overlap = 0;    // surface sample: a later triangle covered the texel again
    float distance = 0.0f;  // projected samples: signed distance along the normal
};

struct BakeTexel {
    BakeSample surface;    // from rasterisation
    BakeSample projected;  // from projectTexel
    BakeSample outer;      // from projectTexelOutward
};

// Texel (x, y) is element x + y × width; x runs along u, y along v (row 0 at v = 0).
struct BakeSurface {
    uint32_t width = 0;
    uint32_t height = 0;
    BakeTexel* texels = nullptr;
};

// Floats a triangle's attributes take: per vertex normal (3), uv (2), tangent (3), bitangent (3).
inline constexpr uint32_t kBakeAttributeFloats = 33;

struct BakeScene {
    uint32_t triangleCount = 0;
    float* positions = nullptr;   // 9 floats a triangle, world space
    float* attributes = nullptr;  // kBakeAttributeFloats a triangle; null when a mesh lacks normals
    AabbTree* tree = nullptr;     // item id = triangle number
};

// The working context of the passes over one scene; several may share a scene.
struct BakeQuery {
    const BakeScene* scene = nullptr;
    uint32_t* ids = nullptr;  // triangleCount candidates
    uint32_t degenerateCandidates = 0;  // candidates skipped for a vanishing area
};

struct BakeSettings {
    float projectionNear = 0.0f;  // distances along the surface normal; near may be negative
    float projectionFar = 0.0f;
    uint32_t occlusionBudget = 0;  // the summed cosine weight of the occlusion rays (0 counts as 1)
    float occlusionLength = 0.0f;
    uint32_t thicknessRayCount = 0;
};

// One mesh of a scene; a null mesh ends the entry array.
struct BakeSceneEntry {
    const MeshData* mesh = nullptr;
    Matrix44 transform = kMatrix44Identity;
};

// False (nothing allocated) when the allocator has no room or the size does not fit 32 bits.
bool createBakeSurface(BakeSurface& surface, uint32_t width, uint32_t height, const AllocatorCallbacks& allocator);
void destroyBakeSurface(BakeSurface& surface, const AllocatorCallbacks& allocator);
// Rasterises every triangle of the mesh (positions, normals, tangents and first UVs) into the
// surface samples; a mesh without one of those channels is reported and draws nothing. Triangles
// with an index outside the mesh, or a UV that is not finite or beyond ±32768 texels, are skipped.
void rasterizeBakeMesh(BakeSurface& surface, const MeshData& mesh, const Matrix44& transform);

// False (nothing left allocated) when an allocator has no room.
bool createBakeScene(BakeScene& scene, const BakeSceneEntry* entries, const AllocatorCallbacks& recordAllocator,
                     const AllocatorCallbacks& arrayAllocator);
void destroyBakeScene(BakeScene& scene, const AllocatorCallbacks& recordAllocator,
                      const AllocatorCallbacks& arrayAllocator);
bool createBakeQuery(BakeQuery& query, const BakeScene& scene, const AllocatorCallbacks& allocator);
void destroyBakeQuery(BakeQuery& query, const AllocatorCallbacks& allocator);

// The passes need a scene with attributes; without them they leave the texel as it is.
// Fills the projected sample of texel (x, y) with the nearest detailed surface along the normal.
void projectTexel(BakeQuery& query, BakeSurface& surface, const BakeSettings& settings, uint32_t x, uint32_t y);
// Fills the outer sample of texel (x, y): the nearest surface facing away within 0.25 outward.
void projectTexelOutward(BakeQuery& query, BakeSurface& surface, uint32_t x, uint32_t y);
// The ambient term of the texel's projected point, 1 for fully open; occluderQuery may be null.
// A normal that is not finite or shorter than 0.1 casts nothing and gives 1.
float computeOcclusion(BakeQuery& query, BakeQuery* occluderQuery, const BakeSettings& settings, Random& random,
                       const BakeTexel& texel, const Vector3& normal);
// The fraction of rays from depth below the projected point that meet the surface from inside
// within depth; 0 without rays or with a normal as above.
float computeThickness(BakeQuery& query, const BakeSettings& settings, Random& random, const BakeTexel& texel,
                       const Vector3& normal, float depth);
// Barycentric coordinates (A, B, C) of a point against scene triangle, in double precision.
// False, reported, for a triangle whose doubled area is below 1e-13.
bool calculateBarycentricCoords(double out[3], const BakeScene& scene, uint32_t triangle, const Vector3& point);

}  // namespace vell
