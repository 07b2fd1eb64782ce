#pragma once
// The engine's in-memory mesh: a drawing mode, planar vertex arrays chosen by channel flags,
// and 32-bit indices. Files are read into it, meshes are generated into it, and the renderer,
// physics and navigation take their triangles from it.

#include "core/math/BoundingBox.h"

#include <cstdint>

namespace vell {

// One bit per vertex channel. The flag order is the order of the arrays in the buffer.
enum VertexChannel : uint32_t {
    VERTEX_POSITION_2D = 0x1,     // x, y
    VERTEX_POSITION_3D = 0x2,     // x, y, z
    VERTEX_NORMAL = 0x4,          // x, y, z
    VERTEX_TANGENT = 0x8,         // x, y, z and handedness w (+1 or -1)
    VERTEX_UV0 = 0x10,            // u, v
    VERTEX_UV1 = 0x20,            // u, v
    VERTEX_COLOR0 = 0x40,         // r, g, b, a
    VERTEX_COLOR1 = 0x80,         // r, g, b, a
    VERTEX_BONE_WEIGHTS = 0x100,  // four weights
    VERTEX_BONE_INDICES = 0x200,  // four bone indices stored as floats
};

// Number of channels that carry an array; bits above the last one are carried but ignored.
inline constexpr uint32_t kVertexChannelCount = 10;
inline constexpr uint32_t kAllVertexChannels = 0x3FF;
// The most floats one vertex can occupy (every channel present).
inline constexpr uint32_t kMaxVertexFloats = 32;

// Primitive kinds; the numbers are the renderer's primitive numbers too.
enum DrawMode : int32_t {
    DRAW_MODE_LINES = 0,
    DRAW_MODE_LINE_STRIP = 1,
    DRAW_MODE_TRIANGLES = 2,
    DRAW_MODE_TRIANGLE_STRIP = 3,
    DRAW_MODE_TRIANGLE_FAN = 4,
};
// The drawing mode of a fresh mesh: none chosen yet (the integrity check rejects it).
inline constexpr int32_t kDrawModeUnset = 5;

namespace mesh_tools {

// Floats per vertex of one channel flag; anything but a single channel flag is fatal.
uint32_t channelFloatCount(uint32_t channel);
// "VERTEX_POSITION_2D" to "VERTEX_BONE_INDICES"; anything but a single channel flag is fatal.
const char* vertexChannelName(uint32_t channel);
// True for the three channel sets a skinned mesh draws with: 3-D positions, uv0, bone weights and
// bone indices, those with normals, or those with normals and tangents.
bool isSkinnedChannelSet(uint32_t channels);
// Floats that many vertices of that channel set occupy; bits above the last channel count nothing.
uint32_t vertexSize(uint32_t channels, uint32_t count);
uint32_t vertexByteSize(uint32_t channels, uint32_t count);

}  // namespace mesh_tools

// Planar vertex arrays: for every present channel in flag order, `count` vertices of its floats.
struct VertexData {
    uint32_t channels = 0;
    uint32_t count = 0;
    BoundingBox bounds;
    float* data = nullptr;

    VertexData() = default;
    ~VertexData() { clear(); }
    VertexData(const VertexData&) = delete;
    VertexData& operator=(const VertexData&) = delete;

    uint32_t floatCount() const { return mesh_tools::vertexSize(channels, count); }
    uint32_t byteSize() const { return mesh_tools::vertexByteSize(channels, count); }
    bool isEmpty() const { return data == nullptr; }

    // Sets channels and count and allocates the (uninitialised) buffer; an old buffer is freed.
    void allocate(uint32_t newChannels, uint32_t newCount);
    // Frees the buffer; channels and bounds stay.
    void clear();

    // Start of a channel's array, null when absent; flag 0 gives the start of the buffer.
    float* getAttribute(uint32_t channel);
    const float* getAttribute(uint32_t channel) const;
    // Just past a present channel's array.
    const float* attributeEnd(uint32_t channel) const;
    // One vertex's values in a channel, null when absent.
    float* getVertexAttribute(uint32_t channel, uint32_t vertex);
    const float* getVertexAttribute(uint32_t channel, uint32_t vertex) const;

    // Copies every present channel from the matching caller array (positions serve either
    // position channel); a null array leaves that channel as it is.
    void setAttributes(const float* positions, const float* normals, const float* tangents, const float* uv0,
                       const float* uv1, const float* colour0, const float* colour1, const float* boneWeights,
                       const float* boneIndices);
    // Copies every channel present here and in the source (same vertex count), then its bounds.
    void copyFrom(const VertexData& source);
    // Copies one vertex's values of every channel present in both.
    void copyVertex(uint32_t destination, const VertexData& source, uint32_t sourceVertex);
    // Allocates with the given channels and the source's count and copies every vertex.
    void convertFrom(const VertexData& source, uint32_t newChannels);
    // A copy of the source's buffer; channels, count and bounds are the caller's to set.
    void copyBufferFrom(const VertexData& source);

    // The box around the 3-D positions; the empty box without them or without vertices.
    BoundingBox computeBounds() const;
};

// 32-bit indices.
struct IndexData {
    uint32_t count = 0;
    uint32_t* indices = nullptr;

    IndexData() = default;
    ~IndexData() { clear(); }
    IndexData(const IndexData&) = delete;
    IndexData& operator=(const IndexData&) = delete;

    uint32_t byteSize() const { return count * 4; }
    bool isEmpty() const { return indices == nullptr; }

    // Sets count and allocates that many (uninitialised) indices; an old array is freed.
    void allocate(uint32_t newCount);
    void clear();

    void copyFrom(const IndexData& source);
    void copyIndex(uint32_t i, const IndexData& source, uint32_t j) { indices[i] = source.indices[j]; }
    void copyIndexWithOffset(uint32_t i, const IndexData& source, uint32_t j, uint32_t offset) {
        indices[i] = source.indices[j] + offset;
    }

    // Indices a triangle strip over a grid of that many columns and rows needs.
    static uint32_t gridStripCount(uint32_t columns, uint32_t rows);
    // Writes the strip of a grid whose vertices run row by row, columns + 1 to a row, into the
    // allocated array (which must hold gridStripCount indices).
    void fillGridStrip(uint32_t columns, uint32_t rows);
};

struct MeshData {
    int32_t drawMode = kDrawModeUnset;
    VertexData vertexData;
    IndexData indexData;

    MeshData() = default;
    MeshData(const MeshData&) = delete;
    MeshData& operator=(const MeshData&) = delete;

    uint32_t vertexChannels() const { return vertexData.channels; }
    bool isEmpty() const { return vertexData.isEmpty() && indexData.isEmpty(); }
    void clear();

    // Takes the source's channels, count, bounds and buffer; the source keeps its channels and
    // bounds with no vertices.
    void setVertexData(VertexData& source);
    // Takes the source's indices; the source is left empty.
    void setIndexData(IndexData& source);
    // Takes the source's vertices, indices and drawing mode, leaving it empty.
    void moveFrom(MeshData& source);
};

// Fills an empty mesh with the box's 8 corners and 12 outward-facing triangles.
void createBoxMesh(MeshData& mesh, const BoundingBox& box);

}  // namespace vell
