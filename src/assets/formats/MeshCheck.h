#pragma once
// Integrity checks of mesh records, run before a mesh is written or handed on. Each check
// reports its first failure (module "mesh_check", error level) and returns false.

#include <cstdint>

namespace vell {

struct IndexData;
struct MeshData;
struct VertexData;

// An absent channel passes; a present one fails on its first NaN or infinite value.
bool checkVertexArrayIntegrity(const VertexData& vertices, uint32_t channel);
// Vertices exist, one position channel at most, no tangents without normals, all values finite.
bool checkVertexDataIntegrity(const VertexData& vertices);
// Indices exist and every one names a vertex.
bool checkIndexDataIntegrity(const IndexData& indices, const VertexData& vertices);
// A known drawing mode, vertices, the indices lists and triangle lists need, and the checks above.
bool checkMeshIntegrity(const MeshData& mesh);

}  // namespace vell
