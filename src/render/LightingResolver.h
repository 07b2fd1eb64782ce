#pragma once
// Computes the light at the vertices of a mesh, for lighting baked into vertex colours.

#include <cstdint>

namespace vell {

struct BoundingBox;
struct Matrix33;
struct Matrix44;
struct Vector3;

class LightingResolver {
public:
    virtual ~LightingResolver() = default;
    // colours[i] := the light at vertex i: positions moved by matrix, normals turned by
    // normalMatrix; box is the mesh's box before the move.
    virtual void resolveVertexLighting(const Vector3* positions, const Vector3* normals, uint32_t count,
                                       const BoundingBox& box, const Matrix44& matrix, const Matrix33& normalMatrix,
                                       Vector3* colours) = 0;
};

}  // namespace vell
