/*
 * Copies a mesh's corners and triangle indices into buffers of its own and describes them to
 * Bullet as one index-vertex array. Indices are checked while they are copied, and coordinates
 * before the points are filled. Bullet reads both buffers through pointers, so they must stay
 * unchanged once the array exists.
 */
#include "physics/bullet/BulletTriangleMeshData.h"

#include "assets/formats/MeshData.h"
#include "core/Log.h"

#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>

#include <cmath>

namespace vell {

namespace {

const char* const kModule = "BulletCollisionShapeManager";

}  // namespace

BulletTriangleMeshData::BulletTriangleMeshData(const MeshData& mesh, const char* source) {
    const float* positions = mesh.vertexData.getAttribute(VERTEX_POSITION_3D);
    if (positions == nullptr || mesh.vertexData.isEmpty())
        fatal(kModule, "BulletCollisionShapeManager: Mesh has no 3-D positions: %s", source);
    // The indices are read as a triangle list whatever the drawing mode; trailing indices that
    // make no whole triangle are left out.
    const uint32_t usable = mesh.indexData.isEmpty() ? 0 : mesh.indexData.count / 3 * 3;
    // An index count of 8 leaves 6 usable; a count of 2 leaves none and ends here, like an empty
    // index list.
    if (usable == 0) fatal(kModule, "BulletCollisionShapeManager: Mesh has no triangles: %s", source);
    const uint32_t vertices = mesh.vertexData.count;
    indices_.resize(usable);
    for (uint32_t i = 0; i < usable; ++i) {
        const uint32_t index = mesh.indexData.indices[i];
        if (index >= vertices)
            fatal(kModule, "BulletCollisionShapeManager: Mesh index %u past its %u vertices: %s", index, vertices,
                  source);
        indices_[i] = static_cast<int32_t>(index);
    }
    // The library's bounding trees cannot hold NaN or infinite corners.
    for (uint32_t i = 0; i < 3 * vertices; ++i)
        if (!std::isfinite(positions[i]))
            fatal(kModule, "BulletCollisionShapeManager: Mesh has positions that are not finite: %s", source);
    // Each corner takes four floats, so vertex 2 starts at element 8.
    points_.resize(static_cast<size_t>(vertices) * 4);
    for (uint32_t v = 0; v < vertices; ++v) {
        points_[4 * v + 0] = positions[3 * v + 0];
        points_[4 * v + 1] = positions[3 * v + 1];
        points_[4 * v + 2] = positions[3 * v + 2];
        points_[4 * v + 3] = 0.0f;
    }
    // The array keeps the addresses given here, so both vectors must have their final size first.
    // The strides are in bytes: 12 from one triangle to the next, 16 from one vertex to the next.
    array_ = std::make_shared<btTriangleIndexVertexArray>(static_cast<int>(usable / 3), indices_.data(),
                                                          static_cast<int>(3 * sizeof(int32_t)),
                                                          static_cast<int>(vertices), points_.data(),
                                                          static_cast<int>(4 * sizeof(float)));
}

BulletTriangleMeshData::~BulletTriangleMeshData() = default;

}  // namespace vell
