/*
 * Derives new meshes from triangle meshes: normals, tangents, welded vertices, smoothed surfaces,
 * edge lines and joined meshes. Triangle lists are walked by iterateTriangles, which hands three
 * vertex numbers at a time to a callback object, or directly in steps of three indices; either way
 * the indices are checked before positions are read through them. Vertices are compared channel by
 * channel with a tolerance, and an absent channel counts as equal. Welding, smoothing and line
 * building put their result together aside and hand over its buffers at the end. computeNormals
 * and computeTangents instead allocate their output first, so it must not be their source.
 */
#include "assets/formats/MeshTools.h"

#include "assets/formats/MeshData.h"
#include "core/Exception.h"
#include "core/Log.h"
#include "core/math/Geometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <vector>

namespace vell {

namespace {

const char* const kModule = "mesh_tools";

// A vector in double precision, for the cross product of the triangle normal.
struct Double3 {
    double x, y, z;
};

Vector3 loadVector3(const float* p) { return {p[0], p[1], p[2]}; }

void storeVector3(float* p, const Vector3& v) {
    p[0] = v.x;
    p[1] = v.y;
    p[2] = v.z;
}

// The vector divided by its length, or zero when the length is within epsilon of 0.
Vector3 normaliseOrZero(const Vector3& v, float epsilon) {
    // A NaN length fails the comparison and goes on to the division, so NaN input is not turned
    // into zero.
    float l = length(v);
    return std::fabs(l) <= epsilon ? kVector3Zero : v / l;
}

// The whole triangles of an index list; every index must name one of vertexCount vertices.
void checkTriangleIndices(const IndexData& indices, uint32_t vertexCount, const char* operation) {
    // One or two indices left over at the end belong to no triangle and aren't checked: of 8
    // indices, 6 count.
    uint32_t whole = indices.count / 3 * 3;
    for (uint32_t i = 0; i < whole; ++i)
        if (indices.indices[i] >= vertexCount)
            fatal(kModule, "%s: index %u out of range (%u vertices)", operation, indices.indices[i], vertexCount);
}

void requireChannels(const VertexData& vertices, uint32_t channels, const char* operation) {
    // All the requested flags must be present, not just one of them.
    if ((vertices.channels & channels) != channels)
        fatal(kModule, "%s: needs channels 0x%x, has 0x%x", operation, channels, vertices.channels);
}

}  // namespace

// The cross product of b - a and c - a, made unit length; corners running counter-clockwise give a
// normal towards the viewer. For (0,0,0), (1,0,0), (0,1,0) it is (0,0,1). In double precision the
// squared length of float input can't overflow, and the differences of large coordinates keep more
// digits.
void calculateTriangleNormal(const float* a, const float* b, const float* c, float* normal) {
    double ux = double(b[0]) - a[0], uy = double(b[1]) - a[1], uz = double(b[2]) - a[2];
    double vx = double(c[0]) - a[0], vy = double(c[1]) - a[1], vz = double(c[2]) - a[2];
    Double3 n{uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx};
    double squared = n.x * n.x + n.y * n.y + n.z * n.z;
    // Corners on one line give zero instead of a division by zero. NaN fails the test too and also
    // ends as zero.
    if (squared > 0.0) {
        double l = std::sqrt(squared);
        n = {n.x / l, n.y / l, n.z / l};
    } else {
        n = {0.0, 0.0, 0.0};
    }
    normal[0] = float(n.x);
    normal[1] = float(n.y);
    normal[2] = float(n.z);
}

Vector3 calculateTriangleNormal(const Vector3& a, const Vector3& b, const Vector3& c) {
    const float pa[3] = {a.x, a.y, a.z}, pb[3] = {b.x, b.y, b.z}, pc[3] = {c.x, c.y, c.z};
    float n[3];
    calculateTriangleNormal(pa, pb, pc, n);
    return loadVector3(n);
}

namespace mesh_tools {

void iterateTriangles(const MeshData& mesh, TriangleIteratorUser& user) {
    if (mesh.drawMode != DRAW_MODE_TRIANGLES)
        fatal(kModule, "iterateTriangles: drawing mode %d is not a triangle list", mesh.drawMode);
    const IndexData& indices = mesh.indexData;
    if (indices.isEmpty()) {
        // Without indices, vertices 0, 1, 2 form the first triangle, 3, 4, 5 the next, and an
        // incomplete last one is dropped.
        uint32_t whole = mesh.vertexData.count / 3 * 3;
        for (uint32_t i = 0; i < whole; i += 3) user.triangle(i, i + 1, i + 2);
        return;
    }
    // The whole list is checked before the first callback, so the user object may read vertices
    // without a check of its own.
    checkTriangleIndices(indices, mesh.vertexData.count, "iterateTriangles");
    uint32_t whole = indices.count / 3 * 3;
    for (uint32_t i = 0; i < whole; i += 3) user.triangle(indices.indices[i], indices.indices[i + 1], indices.indices[i + 2]);
}

bool allFinite(const float* first, const float* end) {
    for (; first != end; ++first)
        if (!std::isfinite(*first)) return false;
    return true;
}

// The limits themselves don't count as equal, so a tolerance of 0 matches nothing, not even
// identical values. NaN matches nothing either.
bool floatsEqual(const float* a, const float* b, uint32_t count, float tolerance) {
    for (uint32_t i = 0; i < count; ++i)
        if (!(b[i] > a[i] - tolerance && b[i] < a[i] + tolerance)) return false;
    return true;
}

bool channelValuesEqual(const VertexData& vertices, uint32_t a, uint32_t b, uint32_t channel, float tolerance) {
    const float* va = vertices.getVertexAttribute(channel, a);
    if (va == nullptr) return true;
    return floatsEqual(va, vertices.getVertexAttribute(channel, b), channelFloatCount(channel), tolerance);
}

// Compares the present channels except the ignored ones; vertices that differ only in ignored
// channels are equal.
bool verticesEqual(const VertexData& vertices, uint32_t a, uint32_t b, uint32_t ignoredChannels, float tolerance) {
    for (uint32_t flag = 1; flag <= VERTEX_BONE_INDICES; flag <<= 1) {
        if (!(vertices.channels & flag) || (ignoredChannels & flag)) continue;
        if (!channelValuesEqual(vertices, a, b, flag, tolerance)) return false;
    }
    return true;
}

// Positions, normals and tangents are left out: buildSmoothedMesh compares the first two itself
// and can generate the third anew. Bone indices are whole numbers held as floats, so 0.1 is narrow
// enough to tell neighbours such as 3 and 4 apart.
bool sameVertexAttributes(const VertexData& vertices, uint32_t a, uint32_t b) {
    const float kUVTolerance = 1.52587890625e-05f;  // 2^-16
    return channelValuesEqual(vertices, a, b, VERTEX_UV0, kUVTolerance) &&
           channelValuesEqual(vertices, a, b, VERTEX_UV1, kUVTolerance) &&
           channelValuesEqual(vertices, a, b, VERTEX_COLOR0, 1e-5f) &&
           channelValuesEqual(vertices, a, b, VERTEX_COLOR1, 1e-5f) &&
           channelValuesEqual(vertices, a, b, VERTEX_BONE_WEIGHTS, 1e-5f) &&
           channelValuesEqual(vertices, a, b, VERTEX_BONE_INDICES, 0.1f);
}

// A vertex normal is the normalised sum of the unit normals of its triangles, so large and small
// triangles weigh the same. Faces with normals (0,0,1) and (1,0,0) give about (0.707, 0, 0.707) at
// a vertex they share. out must not be source, whose buffer allocate would free.
void computeNormals(VertexData& out, const VertexData& source, const IndexData& indices) {
    requireChannels(source, VERTEX_POSITION_3D, "computeNormals");
    checkTriangleIndices(indices, source.count, "computeNormals");
    out.allocate(source.channels | VERTEX_NORMAL, source.count);
    out.copyFrom(source);
    float* normals = out.getAttribute(VERTEX_NORMAL);
    // allocate leaves the array uninitialised and copyFrom may have brought the source's normals;
    // the sums need to start at zero.
    std::fill(normals, normals + size_t(out.count) * 3, 0.0f);
    const float* positions = out.getAttribute(VERTEX_POSITION_3D);
    uint32_t whole = indices.count / 3 * 3;
    for (uint32_t i = 0; i < whole; i += 3) {
        const uint32_t* t = indices.indices + i;
        float n[3];
        calculateTriangleNormal(positions + size_t(t[0]) * 3, positions + size_t(t[1]) * 3,
                                positions + size_t(t[2]) * 3, n);
        Vector3 face = normaliseOrZero(loadVector3(n), 1e-5f);
        for (int k = 0; k < 3; ++k) {
            float* vn = normals + size_t(t[k]) * 3;
            storeVector3(vn, loadVector3(vn) + face);
        }
    }
    // A vertex that no triangle uses, or whose faces cancel out, ends with a zero normal.
    for (uint32_t v = 0; v < out.count; ++v) {
        float* vn = normals + size_t(v) * 3;
        storeVector3(vn, normaliseOrZero(loadVector3(vn), 1e-5f));
    }
}

// Copies the source into a buffer with room for tangents, then lets fillTangents work in place.
// out must not be source.
void computeTangents(VertexData& out, const VertexData& source, const IndexData& indices, bool negate) {
    requireChannels(source, VERTEX_POSITION_3D | VERTEX_NORMAL | VERTEX_UV0, "computeTangents");
    checkTriangleIndices(indices, source.count, "computeTangents");
    out.allocate(source.channels | VERTEX_TANGENT, source.count);
    out.copyFrom(source);
    fillTangents(out, indices, negate);
}

// Adds up a tangent and a bitangent per vertex over its triangles, then makes the tangent
// perpendicular to the normal and stores the handedness in w. The tangent array must already be
// allocated; its old values are overwritten.
void fillTangents(VertexData& vertices, const IndexData& indices, bool negate) {
    requireChannels(vertices, VERTEX_POSITION_3D | VERTEX_NORMAL | VERTEX_UV0 | VERTEX_TANGENT, "fillTangents");
    checkTriangleIndices(indices, vertices.count, "fillTangents");
    const VertexData& source = vertices;
    VertexData& out = vertices;
    std::vector<Vector3> tangentSums(source.count), bitangentSums(source.count);
    const float* positions = source.getAttribute(VERTEX_POSITION_3D);
    const float* uvs = source.getAttribute(VERTEX_UV0);
    if (indices.count > 2) {
        uint32_t whole = indices.count / 3 * 3;
        for (uint32_t i = 0; i < whole; i += 3) {
            const uint32_t* t = indices.indices + i;
            Vector3 p0 = loadVector3(positions + size_t(t[0]) * 3);
            Vector3 e1 = loadVector3(positions + size_t(t[1]) * 3) - p0;
            Vector3 e2 = loadVector3(positions + size_t(t[2]) * 3) - p0;
            const float* w0 = uvs + size_t(t[0]) * 2;
            const float* w1 = uvs + size_t(t[1]) * 2;
            const float* w2 = uvs + size_t(t[2]) * 2;
            // The edges are written as e1 = s1 * T + t1 * B and e2 = s2 * T + t2 * B and solved
            // for T and B with the determinant d. With UV steps (1, 0) and (0, 1), d is 1, T is e1
            // and B is e2.
            double s1 = double(w1[0]) - w0[0], t1 = double(w1[1]) - w0[1];
            double s2 = double(w2[0]) - w0[0], t2 = double(w2[1]) - w0[1];
            double d = s1 * t2 - s2 * t1;
            // Where the UVs cover almost no area there is no usable direction, and r = 0 makes the
            // triangle add nothing. UV steps of 0.00003 along each axis give d = 9e-10, which
            // falls under this limit.
            double r = std::fabs(d) <= 1e-9 ? 0.0 : 1.0 / d;
            Vector3 tangent{float((e1.x * t2 - e2.x * t1) * r), float((e1.y * t2 - e2.y * t1) * r),
                            float((e1.z * t2 - e2.z * t1) * r)};
            Vector3 bitangent{float((e2.x * s1 - e1.x * s2) * r), float((e2.y * s1 - e1.y * s2) * r),
                              float((e2.z * s1 - e1.z * s2) * r)};
            // The sums take the vectors at full length, so a triangle whose texture is stretched
            // further weighs more.
            for (int k = 0; k < 3; ++k) {
                tangentSums[t[k]] += tangent;
                bitangentSums[t[k]] += bitangent;
            }
        }
    }
    const float* normals = source.getAttribute(VERTEX_NORMAL);
    float* tangents = out.getAttribute(VERTEX_TANGENT);
    for (uint32_t v = 0; v < source.count; ++v) {
        Vector3 n = loadVector3(normals + size_t(v) * 3);
        const Vector3& t = tangentSums[v];
        // Takes away the part along the normal, which is exact only for a normal of unit length.
        Vector3 projected = t - n * dot(n, t);
        float l = length(projected);
        // A vertex without usable triangles keeps its zero tangent rather than being divided by
        // zero.
        if (std::fabs(l) > 1e-5f) projected /= l;
        // For normal (0,0,1) and tangent (1,0,0) the cross product is (0,1,0); a bitangent sum of
        // (0,-1,0), as mirrored UVs give, makes w -1. The sign is taken before negate, which turns
        // only x, y and z.
        float w = dot(cross(n, t), bitangentSums[v]) < 0.0f ? -1.0f : 1.0f;
        if (negate) projected = -projected;
        float* out4 = tangents + size_t(v) * 4;
        storeVector3(out4, projected);
        out4[3] = w;
    }
}

// Merges each vertex into the first kept one it equals, and points the indices there. The kept
// vertex's values stand, also in ignored channels, so vertex order decides which survive. Vertices
// that no index uses are kept as well. The search compares against every kept vertex until one
// matches, so its time grows with the square of the vertex count. out's drawing mode is not
// touched.
void weldVertices(MeshData& out, const VertexData& source, const IndexData& indices, uint32_t ignoredChannels,
                  float tolerance) {
    // Checked before any work, so out is unchanged when this throws.
    for (uint32_t i = 0; i < indices.count; ++i)
        if (indices.indices[i] >= source.count)
            throw Exception(OutOfRange, "weldVertices: index out of range");
    std::vector<uint32_t> kept;
    std::vector<uint32_t> renumbered(source.count);
    for (uint32_t i = 0; i < source.count; ++i) {
        // The number a new vertex would get; if it still stands after the search, no kept vertex
        // matched. Vertices A, B, A give kept {0, 1} and renumbered {0, 1, 0}.
        uint32_t number = uint32_t(kept.size());
        for (uint32_t k = 0; k < kept.size(); ++k) {
            if (verticesEqual(source, i, kept[k], ignoredChannels, tolerance)) {
                number = k;
                break;
            }
        }
        if (number == kept.size()) kept.push_back(i);
        renumbered[i] = number;
    }
    VertexData welded;
    welded.allocate(source.channels, uint32_t(kept.size()));
    welded.bounds = BoundingBox{};
    for (uint32_t k = 0; k < kept.size(); ++k) welded.copyVertex(k, source, kept[k]);
    IndexData weldedIndices;
    weldedIndices.allocate(indices.count);
    for (uint32_t i = 0; i < indices.count; ++i) weldedIndices.indices[i] = renumbered[indices.indices[i]];
    // source and indices may be out's own data, since nothing reads them after this point.
    out.setVertexData(welded);
    out.setIndexData(weldedIndices);
}

namespace {

// A stored triangle of the smoothing rebuild.
struct SmoothTriangle {
    uint32_t indices[3];
    // Position group of each corner, filled in by buildSmoothedMesh after the triangles are
    // collected.
    uint32_t groups[3];
    Vector3 positions[3];
    Vector3 normal;
};

// Corners at one position and the triangles they belong to.
struct PositionGroup {
    Vector3 position;
    // Numbers in the list of collected triangles, entered once per corner.
    std::vector<uint32_t> triangles;
};

// An output vertex of the smoothing rebuild.
struct SmoothVertex {
    Vector3 position;
    Vector3 normal;
    // Source vertex that supplies the channels other than position and normal.
    uint32_t source;
};

void printCorners(const char* note, const Vector3* corners) {
    std::cout << note << '\n';
    for (int k = 0; k < 3; ++k) std::cout << corners[k].x << ' ' << corners[k].y << ' ' << corners[k].z << '\n';
}

double distanceDouble(const Vector3& a, const Vector3& b) {
    double dx = double(a.x) - b.x, dy = double(a.y) - b.y, dz = double(a.z) - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Collects the sound triangles of the source for the smoothing rebuild.
class MyTriangleIterator : public TriangleIteratorUser {
public:
    // Keeps a pointer into the source's buffer and a reference to the caller's list, so both must
    // outlive the iteration.
    MyTriangleIterator(const MeshData& source, std::vector<SmoothTriangle>& triangles)
        : positions_(source.vertexData.getAttribute(VERTEX_POSITION_3D)), triangles_(triangles) {}

    void triangle(uint32_t a, uint32_t b, uint32_t c) override {
        SmoothTriangle t{};
        const uint32_t corners[3] = {a, b, c};
        for (int k = 0; k < 3; ++k) {
            t.indices[k] = corners[k];
            t.positions[k] = loadVector3(positions_ + size_t(corners[k]) * 3);
        }
        double area = triangleArea(t.positions[0], t.positions[1], t.positions[2]);
        // Has to come before the zero test, which NaN would pass through unnoticed.
        if (!std::isfinite(area)) {
            printCorners("Face area not finite!", t.positions);
            return;
        }
        // A triangle without area has no normal to offer for smoothing. It is printed and left
        // out, so the rebuilt mesh may have fewer triangles than the source.
        if (std::fabs(area) <= 1e-10) {
            printCorners("Face area zero!", t.positions);
            return;
        }
        t.normal = calculateTriangleNormal(t.positions[0], t.positions[1], t.positions[2]);
        triangles_.push_back(t);
    }

private:
    const float* positions_;
    std::vector<SmoothTriangle>& triangles_;
};

}  // namespace

// Rebuilds a triangle list in three steps: collect the triangles and their normals, group corners
// by position, then give each corner a smoothed normal and reuse or add an output vertex. Grouping
// by position rather than by index lets faces smooth across vertices that the source holds twice,
// for instance along a UV seam. Both searches are linear, so large meshes take long.
void buildSmoothedMesh(MeshData& out, const MeshData& source, const SmoothingOptions& options) {
    const VertexData& vertices = source.vertexData;
    requireChannels(vertices, VERTEX_POSITION_3D, "buildSmoothedMesh");
    std::vector<SmoothTriangle> triangles;
    MyTriangleIterator collector(source, triangles);
    iterateTriangles(source, collector);

    std::vector<PositionGroup> groups;
    for (uint32_t t = 0; t < triangles.size(); ++t) {
        for (int k = 0; k < 3; ++k) {
            const Vector3& corner = triangles[t].positions[k];
            // Takes the first group closer than 1e-6. A group keeps the position of its first
            // corner, so later members don't shift it.
            uint32_t g = 0;
            while (g < groups.size() && !(distanceDouble(groups[g].position, corner) < 1e-6)) ++g;
            if (g == groups.size()) groups.push_back({corner, {}});
            groups[g].triangles.push_back(t);
            triangles[t].groups[k] = g;
        }
    }

    bool hasNormals = (vertices.channels & VERTEX_NORMAL) != 0;
    std::vector<SmoothVertex> smoothVertices;
    std::vector<uint32_t> indexList;
    indexList.reserve(triangles.size() * 3);
    for (const SmoothTriangle& t : triangles) {
        for (int k = 0; k < 3; ++k) {
            const Vector3& position = t.positions[k];
            uint32_t sourceVertex = t.indices[k];
            Vector3 normal = kVector3Zero;
            if (hasNormals) {
                // Adds the normals of the triangles meeting here that turn away from this one by
                // no more than the limit. With minNormalDot 0.5 that is 60 degrees: the faces of a
                // box, at dot 0, stay apart, and 8 corners with only positions and normals become
                // 24 vertices. The comparison is with this triangle's own normal, so its
                // neighbours may gather another set.
                for (uint32_t other : groups[t.groups[k]].triangles) {
                    const Vector3& otherNormal = triangles[other].normal;
                    if (dot(otherNormal, t.normal) >= options.minNormalDot) normal += otherNormal;
                }
                float l = length(normal);
                // When the normals cancel out, +Z stands in, so that the output normal still has
                // unit length.
                normal = l > 0.001f ? normal / l : kVector3UnitZ;
            }
            uint32_t found = 0;
            for (; found < smoothVertices.size(); ++found) {
                const SmoothVertex& v = smoothVertices[found];
                bool samePlace;
                if (hasNormals) {
                    Vector3 d = v.position - position;
                    // Both vectors have unit length, so a dot product near 1 means the same
                    // direction. Corners at one place with different normals stay separate, which
                    // keeps hard edges hard.
                    samePlace = std::fabs(d.x) < 1e-5f && std::fabs(d.y) < 1e-5f && std::fabs(d.z) < 1e-5f &&
                                std::fabs(dot(v.normal, normal) - 1.0f) <= 1e-5f;
                } else {
                    samePlace = distanceDouble(v.position, position) < 1e-6;
                }
                // The same source vertex needs no comparison of attributes. Others must agree in
                // UVs, colours and bones, or a seam would be lost.
                if (samePlace && (v.source == sourceVertex || sameVertexAttributes(vertices, v.source, sourceVertex)))
                    break;
            }
            if (found == smoothVertices.size()) smoothVertices.push_back({position, normal, sourceVertex});
            indexList.push_back(found);
        }
    }

    // Built aside so that out may be the source itself.
    MeshData result;
    result.drawMode = DRAW_MODE_TRIANGLES;
    result.indexData.allocate(uint32_t(indexList.size()));
    if (!indexList.empty())
        std::memcpy(result.indexData.indices, indexList.data(), indexList.size() * sizeof(uint32_t));
    VertexData& rebuilt = result.vertexData;
    rebuilt.allocate(vertices.channels, uint32_t(smoothVertices.size()));
    for (uint32_t i = 0; i < smoothVertices.size(); ++i) {
        const SmoothVertex& v = smoothVertices[i];
        // Brings over the shared attributes together with the source's position and normal, which
        // the next two steps replace; the order matters.
        rebuilt.copyVertex(i, vertices, v.source);
        storeVector3(rebuilt.getVertexAttribute(VERTEX_POSITION_3D, i), v.position);
        if (hasNormals) storeVector3(rebuilt.getVertexAttribute(VERTEX_NORMAL, i), v.normal);
    }
    if (hasNormals && options.generateTangents) {
        // A separate object is needed because computeTangents allocates its output before reading.
        // The source must have VERTEX_UV0 here, or requireChannels is fatal.
        VertexData withTangents;
        computeTangents(withTangents, rebuilt, result.indexData, options.negateTangents);
        result.setVertexData(withTangents);
    }
    out.moveFrom(result);
}

namespace {

// Writes the three edges of every triangle as line pairs.
class LineWriter : public TriangleIteratorUser {
public:
    // The array must have room for six indices per triangle; the writer doesn't check.
    explicit LineWriter(uint32_t* out) : out_(out) {}
    void triangle(uint32_t a, uint32_t b, uint32_t c) override {
        // Triangle 0, 1, 2 becomes 0 1, 1 2, 2 0. An edge shared by two triangles is written
        // twice.
        const uint32_t lines[6] = {a, b, b, c, c, a};
        for (uint32_t index : lines) *out_++ = index;
    }

private:
    uint32_t* out_;
};

}  // namespace

void trianglesToLines(MeshData& out, const MeshData& source) {
    if (source.drawMode != DRAW_MODE_TRIANGLES)
        fatal(kModule, "trianglesToLines: drawing mode %d is not a triangle list", source.drawMode);
    // Counts triangles just as iterateTriangles does, so that the writer fills the array exactly.
    // Two triangles give 12 indices.
    uint32_t triangles = source.indexData.isEmpty() ? source.vertexData.count / 3 : source.indexData.count / 3;
    IndexData lines;
    lines.allocate(triangles * 6);
    LineWriter writer(lines.indices);
    iterateTriangles(source, writer);
    VertexData copy;
    // copyBufferFrom copies only the floats, so the fields describing them are set by hand.
    copy.channels = source.vertexData.channels;
    copy.count = source.vertexData.count;
    copy.bounds = source.vertexData.bounds;
    copy.copyBufferFrom(source.vertexData);
    // The source has been read to the end by now, so out may be the source itself.
    out.setVertexData(copy);
    out.setIndexData(lines);
    out.drawMode = DRAW_MODE_LINES;
}

// Copies a mesh into a part of an already allocated one. Only channels present in both are copied,
// and the destination's bounds and drawing mode stay as they are.
void appendMesh(MeshData& destination, const MeshData& source, uint32_t vertexOffset, uint32_t indexOffset) {
    const VertexData& from = source.vertexData;
    const IndexData& fromIndices = source.indexData;
    // Summed in 64 bits, because a large offset could wrap a 32-bit sum back into range.
    if (uint64_t(vertexOffset) + from.count > destination.vertexData.count ||
        uint64_t(indexOffset) + fromIndices.count > destination.indexData.count)
        fatal(kModule, "appendMesh: destination too small for %u vertices at %u and %u indices at %u", from.count,
              vertexOffset, fromIndices.count, indexOffset);
    for (uint32_t i = 0; i < from.count; ++i) destination.vertexData.copyVertex(vertexOffset + i, from, i);
    // Source indices count from the mesh's own first vertex: with vertexOffset 4, index 2 becomes
    // 6.
    for (uint32_t j = 0; j < fromIndices.count; ++j)
        destination.indexData.copyIndexWithOffset(indexOffset + j, fromIndices, j, vertexOffset);
}

}  // namespace mesh_tools
}  // namespace vell
