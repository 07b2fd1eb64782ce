#pragma once
// Operations on MeshData beyond storage: the triangle walk, normals and tangents, welding, the
// smoothing rebuild, conversion to lines and appending one mesh into another. These prepare
// meshes off the frame; several compare every vertex with every other.

#include "core/math/Vector3.h"

#include <cstdint>

namespace vell {

struct IndexData;
struct MeshData;
struct VertexData;

// The unit normal of (b - a) x (c - a), formed in double precision; the zero vector for a
// degenerate triangle.
void calculateTriangleNormal(const float* a, const float* b, const float* c, float* normal);
Vector3 calculateTriangleNormal(const Vector3& a, const Vector3& b, const Vector3& c);

// What the smoothing rebuild merges and adds.
struct SmoothingOptions {
    // The least dot product of two face normals that are smoothed together; -1 smooths all.
    float minNormalDot = -1.0f;
    bool generateTangents = false;
    bool negateTangents = false;
};

namespace mesh_tools {

// Receives the triangles of a mesh, as three vertex indices each.
class TriangleIteratorUser {
public:
    virtual ~TriangleIteratorUser() = default;
    virtual void triangle(uint32_t a, uint32_t b, uint32_t c) = 0;
};

// Visits every whole triangle of a triangle list, indexed or not; trailing indices or vertices
// that make no whole triangle are skipped. Another drawing mode, or an index that names no
// vertex, is fatal.
void iterateTriangles(const MeshData& mesh, TriangleIteratorUser& user);

// True when no value in [first, end) is NaN or infinite.
bool allFinite(const float* first, const float* end);

// True when every b[i] lies strictly within tolerance of a[i].
bool floatsEqual(const float* a, const float* b, uint32_t count, float tolerance);
// True when the channel is absent or its values of vertices a and b are equal within tolerance.
bool channelValuesEqual(const VertexData& vertices, uint32_t a, uint32_t b, uint32_t channel, float tolerance);
// True when every present channel outside the ignored set is equal within tolerance.
bool verticesEqual(const VertexData& vertices, uint32_t a, uint32_t b, uint32_t ignoredChannels, float tolerance);
// Compares the texture coordinates, colours and bone data of two vertices (not positions,
// normals or tangents) with the tolerances the smoothing rebuild uses.
bool sameVertexAttributes(const VertexData& vertices, uint32_t a, uint32_t b);

// out (empty) = source plus normals: the unweighted sum of the unit normals of each vertex's
// triangles, normalised. Needs 3-D positions.
void computeNormals(VertexData& out, const VertexData& source, const IndexData& indices);
// out (empty) = source plus per-vertex tangents from the triangles' texture-space directions,
// made perpendicular to the normals, with the handedness in w. Needs 3-D positions, normals
// and first UVs. With negate set the tangent direction is reversed (w is kept).
void computeTangents(VertexData& out, const VertexData& source, const IndexData& indices, bool negate);
// The same tangents written into the vertices' own tangent channel, which they must have.
void fillTangents(VertexData& vertices, const IndexData& indices, bool negate);
// Replaces out's vertices and indices by the source with equal vertices merged (the first of
// each set is kept). Throws Exception(OutOfRange) before touching out when an index names no
// vertex. out's drawing mode is left alone.
void weldVertices(MeshData& out, const VertexData& source, const IndexData& indices, uint32_t ignoredChannels,
                  float tolerance);
// Rebuilds a triangle list into out (fresh): corners at one position share a vertex when their
// attributes agree and, with normals, when their smoothed normals agree; a corner's normal is the
// sum of the face normals around its position that lie within options.minNormalDot of its own
// face's. Degenerate and non-finite triangles are dropped with a note on the standard output.
void buildSmoothedMesh(MeshData& out, const MeshData& source, const SmoothingOptions& options);
// out (fresh) = the source's vertices with a line list of every triangle's three edges.
void trianglesToLines(MeshData& out, const MeshData& source);
// Copies the source's vertices to destination vertex offset + i and its indices, shifted by the
// vertex offset, to destination index offset + j. The destination's arrays must be large enough.
void appendMesh(MeshData& destination, const MeshData& source, uint32_t vertexOffset, uint32_t indexOffset);

}  // namespace mesh_tools
}  // namespace vell
