/*
 * Builds a quad mesh that starts as a cube, refines and deforms it, and converts it to indexed
 * triangles. Vertices, quads and edges sit in arrays that refer to each other by index.
 * buildEdges() derives the edges and the edge lists of vertices and quads from the quads' corners,
 * and subdivide() and smooth() depend on those lists being current. Normals are not updated when
 * vertices move, and subdivision does not carry them over: computeFaceNormals() and then
 * computeVertexNormals() bring them up to date, which displaceVertices() and toMeshData() need.
 */
#include "assets/formats/QuadMesh.h"

#include "assets/formats/MeshData.h"
#include "assets/formats/MeshTools.h"
#include "core/Log.h"
#include "core/math/Random.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace vell {

namespace {

const char* const kModule = "QuadMesh";

// Replaces array (holding count entries) by one of capacity entries when it is smaller.
template <typename T>
void growArray(T*& array, uint32_t& currentCapacity, uint32_t count, uint32_t capacity) {
    // Grows to exactly the capacity asked for and never shrinks. The entries are moved by memcpy,
    // so T must be trivially copyable, and those past count are left for the caller to fill.
    if (currentCapacity >= capacity) return;
    T* grown = new T[capacity];
    // The test keeps the null pointer of an empty array out of memcpy.
    if (count) std::memcpy(grown, array, count * sizeof(T));
    delete[] array;
    array = grown;
    currentCapacity = capacity;
}

void setVector(float* out, float x, float y, float z) {
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

}  // namespace

void IndexList::reserve(uint32_t newCapacity) { growArray(indices, capacity, count, newCapacity); }

void IndexList::clear() {
    delete[] indices;
    indices = nullptr;
    count = 0;
    capacity = 0;
}

void QuadMesh::reserveVertices(uint32_t capacity) { growArray(vertices_, vertexCapacity_, vertexCount_, capacity); }

void QuadMesh::reserveQuads(uint32_t capacity) { growArray(quads_, quadCapacity_, quadCount_, capacity); }

// Nulls the pointers as well as freeing them, so the mesh can be filled again or cleared twice.
void QuadMesh::clear() {
    delete[] vertices_;
    delete[] quads_;
    delete[] edges_;
    vertices_ = nullptr;
    quads_ = nullptr;
    edges_ = nullptr;
    vertexCapacity_ = quadCapacity_ = edgeCapacity_ = 0;
    vertexCount_ = quadCount_ = edgeCount_ = 0;
}

void QuadMesh::initCube() {
    reserveVertices(8);
    reserveQuads(6);
    for (uint32_t k = 0; k < 8; ++k) {
        QuadVertex& v = vertices_[k];
        v = QuadVertex{};
        // Bit 1 of k picks x, bit 0 picks y and bit 2 picks z: vertex 6 (binary 110) lies at (1,
        // -1, 1).
        setVector(v.position, (k & 2) ? 1.0f : -1.0f, (k & 1) ? 1.0f : -1.0f, (k & 4) ? 1.0f : -1.0f);
    }
    // The corners run counter-clockwise as seen from outside, which agrees with the outward
    // normals. Two neighbouring faces therefore run their shared side in opposite directions.
    static const struct {
        uint32_t vertices[4];
        float normal[3];
    } kFaces[6] = {{{0, 4, 5, 1}, {-1, 0, 0}}, {{0, 2, 6, 4}, {0, -1, 0}}, {{0, 1, 3, 2}, {0, 0, -1}},
                   {{2, 3, 7, 6}, {1, 0, 0}},  {{1, 5, 7, 3}, {0, 1, 0}},  {{4, 6, 7, 5}, {0, 0, 1}}};
    for (uint32_t q = 0; q < 6; ++q) {
        Quad& quad = quads_[q];
        quad = Quad{};
        std::memcpy(quad.vertices, kFaces[q].vertices, sizeof(quad.vertices));
        std::memcpy(quad.normal, kFaces[q].normal, sizeof(quad.normal));
    }
    // The counts must be set before the two calls, which loop over them. The face normals came
    // from the table, so just the vertex normals are computed.
    vertexCount_ = 8;
    quadCount_ = 6;
    computeVertexNormals();
    buildEdges();
}

// Moves positions only; after an uneven scale the stored normals no longer fit the surface until
// they are computed again.
void QuadMesh::scale(float sx, float sy, float sz) {
    for (uint32_t i = 0; i < vertexCount_; ++i) {
        float* p = vertices_[i].position;
        setVector(p, p[0] * sx, p[1] * sy, p[2] * sz);
    }
}

void QuadMesh::computeFaceNormals() {
    for (uint32_t q = 0; q < quadCount_; ++q) {
        Quad& quad = quads_[q];
        const float* a = vertices_[quad.vertices[0]].position;
        const float* b = vertices_[quad.vertices[1]].position;
        const float* c = vertices_[quad.vertices[2]].position;
        const float* d = vertices_[quad.vertices[3]].position;
        float n1[3], n2[3];
        // The quad is split along the diagonal from a to c, as in toMeshData(). If it is not flat,
        // its normal lies between those of the two triangles. The sum is divided by its length, so
        // it must not be zero.
        calculateTriangleNormal(a, b, c, n1);
        calculateTriangleNormal(c, d, a, n2);
        Vector3 sum{n1[0] + n2[0], n1[1] + n2[1], n1[2] + n2[2]};
        sum /= length(sum);
        setVector(quad.normal, sum.x, sum.y, sum.z);
    }
}

// Sums the stored normals of the quads around each vertex and normalises the sum. Each quad counts
// equally, whatever its size. The quad normals must be current, and each vertex must belong to a
// quad, since the sum is divided by its length.
void QuadMesh::computeVertexNormals() {
    for (uint32_t i = 0; i < vertexCount_; ++i) setVector(vertices_[i].normal, 0, 0, 0);
    for (uint32_t q = 0; q < quadCount_; ++q) {
        const Quad& quad = quads_[q];
        for (uint32_t k = 0; k < 4; ++k) {
            float* n = vertices_[quad.vertices[k]].normal;
            setVector(n, n[0] + quad.normal[0], n[1] + quad.normal[1], n[2] + quad.normal[2]);
        }
    }
    for (uint32_t i = 0; i < vertexCount_; ++i) {
        float* n = vertices_[i].normal;
        float l = length(Vector3{n[0], n[1], n[2]});
        setVector(n, n[0] / l, n[1] / l, n[2] / l);
    }
}

// Rebuilds all edge data from the quads' corners. The counts are zeroed first because the loops
// below append to the lists. For the cube, 24 sides merge into 12 edges, with 3 at each vertex and
// 4 at each quad.
void QuadMesh::buildEdges() {
    for (uint32_t i = 0; i < vertexCount_; ++i) vertices_[i].edgeCount = 0;
    for (uint32_t q = 0; q < quadCount_; ++q) quads_[q].edgeCount = 0;
    mergeSides();

    // Going through the edges in order leaves each list sorted by edge number, not by corner,
    // which is why findEdge() searches.
    for (uint32_t e = 0; e < edgeCount_; ++e) {
        const QuadEdge& edge = edges_[e];
        for (uint32_t end : edge.vertices) {
            QuadVertex& v = vertices_[end];
            // Tested before the write, so a list never runs past its fixed array.
            if (v.edgeCount == kMaxQuadVertexEdges) fatal(kModule, "buildEdges: vertex %u has more than 4 edges", end);
            v.edges[v.edgeCount++] = e;
        }
        for (uint32_t q : edge.quads) {
            if (q == kNoQuad) continue;
            Quad& quad = quads_[q];
            if (quad.edgeCount == 4) fatal(kModule, "buildEdges: quad %u has more than 4 edges", q);
            quad.edges[quad.edgeCount++] = e;
        }
    }
}

// The edges are numbered as a scan of the sides numbers them: every quad's four sides listed in
// order (side 4 × quad + corner), then for each position in turn its copy further on is merged
// into it and the last side takes the copy's place. The numbering decides that of the
// subdivision's new vertices. Each side's copy is found first, by the sides' lower ends; the scan
// is then replayed on side numbers without searching.
void QuadMesh::mergeSides() {
    constexpr uint32_t kNone = 0xFFFFFFFFu;
    const uint32_t n = 4 * quadCount_, vertexCount = vertexCount_;
    // Ordering the ends makes both copies of a side compare equal, whichever way their quads run
    // it. Side 7 belongs to quad 1 (7 >> 2) and joins its corner 3 (7 & 3) to corner 0.
    const auto ends = [this](uint32_t side, uint32_t& low, uint32_t& high) {
        const uint32_t* v = quads_[side >> 2].vertices;
        low = std::min(v[side & 3], v[(side + 1) & 3]);
        high = std::max(v[side & 3], v[(side + 1) & 3]);
    };
    // first: where each vertex's run of sides (by their lower end) starts in byLow, which later
    // holds where: the position of each side in the scan; partner: the other copy of each side;
    // at: the side at each position.
    std::unique_ptr<uint32_t[]> scratch(new uint32_t[vertexCount + 1 + 3 * size_t(n)]);
    uint32_t* first = scratch.get();
    uint32_t* byLow = first + vertexCount + 1;
    uint32_t* partner = byLow + n;
    uint32_t* at = partner + n;
    std::fill(first, first + vertexCount + 1, 0u);
    uint32_t low, high;
    for (uint32_t e = 0; e < n; ++e) {
        ends(e, low, high);
        // Counted one slot up, so that the running sum gives starts. Lower ends 0, 0 and 1 count
        // as 0, 2, 1 and sum to 0, 2, 3: the run of vertex 0 starts at 0, that of vertex 1 at 2.
        ++first[low + 1];
    }
    for (uint32_t v = 0; v < vertexCount; ++v) first[v + 1] += first[v];
    for (uint32_t e = 0; e < n; ++e) {
        ends(e, low, high);
        byLow[first[low]++] = e;  // first[low] ends as the start of the next run
        partner[e] = kNone;
    }
    for (uint32_t v = 0, begin = 0; v < vertexCount; begin = first[v++]) {
        const uint32_t end = first[v];
        for (uint32_t k = begin; k < end; ++k) {
            const uint32_t e = byLow[k];
            uint32_t eLow, eHigh;
            ends(e, eLow, eHigh);
            for (uint32_t m = k + 1; m < end; ++m) {
                const uint32_t f = byLow[m];
                ends(f, low, high);
                // Sides in one run share the lower end, so comparing the higher end is enough. A
                // third side with the same ends meets one that already has a partner and is fatal.
                if (high != eHigh) continue;
                if (partner[e] != kNone || partner[f] != kNone)
                    fatal(kModule, "buildEdges: edge (%u, %u) borders more than 2 quads", low, high);
                partner[e] = f;
                partner[f] = e;
            }
        }
    }
    // From here on at and where are kept inverse to each other: at[where[s]] is s for each side
    // still in the scan.
    uint32_t* where = byLow;
    for (uint32_t e = 0; e < n; ++e) at[e] = where[e] = e;
    uint32_t count = n;
    for (uint32_t i = 0; i + 1 < count; ++i) {
        const uint32_t other = partner[at[i]];
        if (other == kNone) continue;
        // The partner is not merged yet, so it lies after i: the last side takes its place.
        const uint32_t j = where[other];
        // If sides 0 and 5 of eight are copies, side 7 moves to position 5 and count drops to 7.
        // If the copy is itself last, the assignment changes nothing and the lower count removes
        // it.
        at[j] = at[--count];
        where[at[j]] = j;
    }
    reserveEdges(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t side = at[i], other = partner[side];
        const uint32_t* v = quads_[side >> 2].vertices;
        // The edge keeps the direction of the side that stayed in the scan, and that side's quad
        // comes first. A side without a copy lies on an open border and gets kNoQuad.
        edges_[i] = {{v[side & 3], v[(side + 1) & 3]}, {side >> 2, other == kNone ? kNoQuad : other >> 2}};
    }
    edgeCount_ = count;
}

void QuadMesh::reserveEdges(uint32_t capacity) {
    if (edgeCapacity_ >= capacity) return;
    // The old edges are dropped, not copied, because mergeSides() writes them all anew.
    delete[] edges_;
    edges_ = new QuadEdge[capacity];
    edgeCapacity_ = capacity;
}

uint32_t QuadMesh::findEdge(uint32_t quad, uint32_t a, uint32_t b) const {
    const Quad& q = quads_[quad];
    for (uint32_t k = 0; k < q.edgeCount; ++k) {
        const QuadEdge& edge = edges_[q.edges[k]];
        // Either direction matches, since an edge keeps the direction of one of its quads and the
        // other may run it backwards.
        if ((edge.vertices[0] == a && edge.vertices[1] == b) || (edge.vertices[0] == b && edge.vertices[1] == a))
            return q.edges[k];
    }
    fatal(kModule, "findEdge: quad %u has no edge (%u, %u)", quad, a, b);
}

// Splits each quad into four, adding a vertex in the middle of each edge and of each quad. The
// cube's 8 vertices, 12 edges and 6 quads become 8 + 12 + 6 = 26 vertices and 24 quads. Old
// vertices keep their index and position, edge e gets vertex v0 + e and quad q gets v0 + e0 + q.
// The surface keeps its shape until smooth() or a displacement moves it.
void QuadMesh::subdivide() {
    uint32_t v0 = vertexCount_, e0 = edgeCount_, q0 = quadCount_;
    uint32_t newVertexCount = v0 + e0 + q0;
    uint32_t newQuadCount = 4 * q0;
    // The trailing () starts the entries at zero, which average() needs because it adds onto them.
    QuadVertex* vertices = new QuadVertex[newVertexCount]();
    Quad* quads = new Quad[newQuadCount]();

    auto average = [&](QuadVertex& out, const uint32_t* sources, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            const QuadVertex& s = vertices_[sources[i]];
            for (int c = 0; c < 3; ++c) out.position[c] += s.position[c];
            for (int c = 0; c < 2; ++c) out.uv[c] += s.uv[c];
        }
        for (int c = 0; c < 3; ++c) out.position[c] /= float(n);
        for (int c = 0; c < 2; ++c) out.uv[c] /= float(n);
    };
    for (uint32_t i = 0; i < v0; ++i) {
        std::memcpy(vertices[i].position, vertices_[i].position, sizeof(float) * 3);
        std::memcpy(vertices[i].uv, vertices_[i].uv, sizeof(float) * 2);
    }
    for (uint32_t e = 0; e < e0; ++e) average(vertices[v0 + e], edges_[e].vertices, 2);
    for (uint32_t q = 0; q < q0; ++q) average(vertices[v0 + e0 + q], quads_[q].vertices, 4);

    for (uint32_t q = 0; q < q0; ++q) {
        const uint32_t* v = quads_[q].vertices;
        uint32_t a = v[0], b = v[1], c = v[2], d = v[3];
        uint32_t ab = v0 + findEdge(q, a, b), bc = v0 + findEdge(q, b, c);
        uint32_t cd = v0 + findEdge(q, c, d), da = v0 + findEdge(q, d, a);
        uint32_t f = v0 + e0 + q;
        // Each child keeps one old corner in the slot it had in the parent, so the winding carries
        // over and all four children meet at f.
        const uint32_t children[4][4] = {{a, ab, f, da}, {ab, b, bc, f}, {f, bc, c, cd}, {da, f, cd, d}};
        for (uint32_t k = 0; k < 4; ++k) std::memcpy(quads[4 * q + k].vertices, children[k], sizeof(children[k]));
    }

    // Freed only now, because average() and findEdge() read the old arrays. The edges still
    // describe the old quads until buildEdges() has run.
    delete[] vertices_;
    delete[] quads_;
    vertices_ = vertices;
    quads_ = quads;
    vertexCount_ = vertexCapacity_ = newVertexCount;
    quadCount_ = quadCapacity_ = newQuadCount;
    buildEdges();
}

// Moves each vertex towards the mean of itself and its edge neighbours; factor 0 leaves it in
// place and 1 moves it all the way. The cube corner (1, 1, 1) has the target (0.5, 0.5, 0.5), as
// its coordinates and those of its three neighbours sum to 2 on each axis. All targets are found
// before anything moves, so the result does not depend on vertex order.
void QuadMesh::smooth(float factor) {
    std::vector<Vector3> targets(vertexCount_);
    for (uint32_t i = 0; i < vertexCount_; ++i) {
        const QuadVertex& v = vertices_[i];
        Vector3 sum{v.position[0], v.position[1], v.position[2]};
        for (uint32_t k = 0; k < v.edgeCount; ++k) {
            const QuadEdge& edge = edges_[v.edges[k]];
            const float* p = vertices_[edge.vertices[0] == i ? edge.vertices[1] : edge.vertices[0]].position;
            sum += Vector3{p[0], p[1], p[2]};
        }
        targets[i] = sum / float(v.edgeCount + 1);
    }
    for (uint32_t i = 0; i < vertexCount_; ++i) {
        float* p = vertices_[i].position;
        Vector3 moved = Vector3{p[0], p[1], p[2]} * (1.0f - factor) + targets[i] * factor;
        setVector(p, moved.x, moved.y, moved.z);
    }
}

void QuadMesh::selectRandomVertices(Random& random, IndexList& selection, float probability) const {
    selection.count = 0;
    selection.reserve(vertexCount_);
    for (uint32_t i = 0; i < vertexCount_; ++i) {
        // One number is drawn for each vertex, chosen or not, so the generator advances equally
        // for any probability. With probability 0.25, draws from 0.75 up are chosen.
        float draw = random.nextFloat();
        if (1.0f - probability <= draw) selection.indices[selection.count++] = i;
    }
}

void QuadMesh::displaceVertices(const IndexList& selection, float amount) {
    // Moves along the stored vertex normals, so these must be current. A vertex listed twice moves
    // twice.
    for (uint32_t k = 0; k < selection.count; ++k) {
        uint32_t i = selection.indices[k];
        if (i >= vertexCount_) fatal(kModule, "displaceVertices: vertex %u out of range", i);
        QuadVertex& v = vertices_[i];
        for (int c = 0; c < 3; ++c) v.position[c] += v.normal[c] * amount;
    }
}

void QuadMesh::mapCylindricalUVs(const float uvScale[2], float angle) {
    float cr = std::cos(angle), sr = std::sin(angle);
    for (uint32_t i = 0; i < vertexCount_; ++i) {
        QuadVertex& v = vertices_[i];
        float x = v.position[0], y = v.position[1];
        // The angle around z becomes 0 to 2 and is folded at 1, so u rises over half a turn and
        // falls over the other without a jump at the seam. With angle 0, the point (1, 0) gives
        // 1.5 and folds to 0.5, the same as (-1, 0).
        float w = std::atan2(x * cr - y * sr, x * sr + y * cr) / 3.1415927f + 1.0f;
        v.uv[0] = (w <= 1.0f ? w : 2.0f - w) * uvScale[0];
        v.uv[1] = v.position[2] * uvScale[1];
    }
}

void QuadMesh::toMeshData(MeshData& out) const {
    VertexData vertices;
    vertices.allocate(VERTEX_POSITION_3D | VERTEX_NORMAL | VERTEX_UV0 | VERTEX_TANGENT, vertexCount_);
    float* positions = vertices.getAttribute(VERTEX_POSITION_3D);
    float* normals = vertices.getAttribute(VERTEX_NORMAL);
    float* uvs = vertices.getAttribute(VERTEX_UV0);
    for (uint32_t i = 0; i < vertexCount_; ++i) {
        std::memcpy(positions + 3 * size_t(i), vertices_[i].position, sizeof(float) * 3);
        std::memcpy(normals + 3 * size_t(i), vertices_[i].normal, sizeof(float) * 3);
        std::memcpy(uvs + 2 * size_t(i), vertices_[i].uv, sizeof(float) * 2);
    }
    IndexData indices;
    indices.allocate(6 * quadCount_);
    for (uint32_t q = 0; q < quadCount_; ++q) {
        const uint32_t* v = quads_[q].vertices;
        // Both triangles keep the quad's winding. Quad q fills the six indices from 6 * q on.
        const uint32_t triangles[6] = {v[0], v[1], v[2], v[2], v[3], v[0]};
        std::memcpy(indices.indices + 6 * q, triangles, sizeof(triangles));
    }
    // Runs once positions, normals, UVs and indices are filled in, and before the data is handed
    // to out.
    mesh_tools::fillTangents(vertices, indices, true);
    out.setVertexData(vertices);
    out.setIndexData(indices);
    out.vertexData.bounds = out.vertexData.computeBounds();
    out.drawMode = DRAW_MODE_TRIANGLES;
}

}  // namespace vell
