#pragma once
// An editable mesh of quadrilaterals with explicit edge adjacency, from which meshes are
// generated procedurally (subdivided, smoothed, displaced) and then exported as triangles.

#include <cstdint>

namespace vell {

class Random;
struct MeshData;

// The most edges a vertex takes part in; the cube and its subdivisions have 3 or 4.
inline constexpr uint32_t kMaxQuadVertexEdges = 4;
// Marks an edge that borders one quad only.
inline constexpr uint32_t kNoQuad = 0xFFFFFFFFu;

struct QuadVertex {
    float position[3];
    float normal[3];
    float uv[2];
    uint32_t edgeCount;
    uint32_t edges[kMaxQuadVertexEdges];
};

struct Quad {
    uint32_t vertices[4];  // counter-clockwise seen from outside
    float normal[3];
    uint32_t edgeCount;
    uint32_t edges[4];
};

struct QuadEdge {
    uint32_t vertices[2];
    uint32_t quads[2];  // the second is kNoQuad until a neighbour shares the edge
};

// A growable list of vertex numbers.
struct IndexList {
    uint32_t count = 0;
    uint32_t capacity = 0;
    uint32_t* indices = nullptr;

    IndexList() = default;
    ~IndexList() { clear(); }
    IndexList(const IndexList&) = delete;
    IndexList& operator=(const IndexList&) = delete;

    // Grows the array to hold at least capacity entries, keeping its contents.
    void reserve(uint32_t newCapacity);
    void clear();
};

class QuadMesh {
public:
    QuadMesh() = default;
    ~QuadMesh() { clear(); }
    QuadMesh(const QuadMesh&) = delete;
    QuadMesh& operator=(const QuadMesh&) = delete;

    // Grow the arrays to hold at least capacity entries, keeping their contents.
    void reserveVertices(uint32_t capacity);
    void reserveQuads(uint32_t capacity);
    void clear();

    // The cube from (-1, -1, -1) to (1, 1, 1) with vertex normals and edges.
    void initCube();
    void scale(float sx, float sy, float sz);
    void computeFaceNormals();
    void computeVertexNormals();
    // Rebuilds the edges and every vertex's and quad's edge list.
    void buildEdges();
    // The quad's edge joining vertices a and b; a quad without one is fatal.
    uint32_t findEdge(uint32_t quad, uint32_t a, uint32_t b) const;
    // Splits every quad into four at its edge midpoints and centre; normals are left zero.
    void subdivide();
    // Moves every vertex toward the mean of itself and its edge neighbours by factor.
    void smooth(float factor);
    // Lists each vertex with the given probability, drawing one number from random per vertex.
    void selectRandomVertices(Random& random, IndexList& selection, float probability) const;
    // Moves the listed vertices along their normals by amount.
    void displaceVertices(const IndexList& selection, float amount);
    // Wraps u around the z axis (turned by angle radians) and takes v from z.
    void mapCylindricalUVs(const float uvScale[2], float angle);
    // Exports two triangles per quad with positions, normals, UVs and tangents into a fresh mesh.
    void toMeshData(MeshData& out) const;

    uint32_t vertexCount() const { return vertexCount_; }
    uint32_t quadCount() const { return quadCount_; }
    uint32_t edgeCount() const { return edgeCount_; }
    const QuadVertex* vertices() const { return vertices_; }
    const Quad* quads() const { return quads_; }
    const QuadEdge* edges() const { return edges_; }
    QuadVertex* mutableVertices() { return vertices_; }

private:
    // Builds the edges from the quads' sides, the two copies of a side becoming one edge.
    void mergeSides();
    // Room for capacity edges; the edges held are dropped when the array grows.
    void reserveEdges(uint32_t capacity);

    QuadVertex* vertices_ = nullptr;
    Quad* quads_ = nullptr;
    QuadEdge* edges_ = nullptr;
    uint32_t vertexCapacity_ = 0;
    uint32_t quadCapacity_ = 0;
    uint32_t edgeCapacity_ = 0;
    uint32_t vertexCount_ = 0;
    uint32_t quadCount_ = 0;
    uint32_t edgeCount_ = 0;
};

}  // namespace vell
