/*
 * Stores vertices as one float buffer holding an array per channel, and indices as a second
 * buffer, and copies, converts and hands over both. Every offset into the vertex buffer is worked
 * out from the channel flags and the vertex count, so these two must describe the buffer at all
 * times. allocate sets all three together; code that fills the fields by hand has to keep them in
 * step. The copying methods look arrays up by flag, which lets source and destination have
 * different channel sets. The set and move methods pass ownership of a buffer by taking the
 * pointer and nulling the source's.
 */
#include "assets/formats/MeshData.h"

#include "core/Log.h"

#include <cfloat>
#include <cstring>

namespace vell {

namespace {

const char* const kModule = "MeshData";

// A power of two has no bit in common with itself minus one: 0x10 & 0x0F is 0, while 0x18 & 0x17
// is 0x10. Zero would pass that test and is excluded first.
bool isSingleChannel(uint32_t channel) {
    return channel != 0 && (channel & (channel - 1)) == 0 && channel <= VERTEX_BONE_INDICES;
}

// Floats per vertex of the present channels below the given single flag.
uint32_t floatsBelow(uint32_t channels, uint32_t channel) {
    uint32_t floats = 0;
    // With channels 0x16 (3-D positions, normals, uv0) and channel 0x10, flags 0x2 and 0x4 count,
    // giving 3 + 3 = 6.
    for (uint32_t flag = 1; flag < channel; flag <<= 1)
        if (channels & flag) floats += mesh_tools::channelFloatCount(flag);
    return floats;
}

void copyFloats(float* destination, const float* source, size_t count) {
    // The pointers may be null when count is 0, and memcpy must not be given null even for no
    // bytes.
    if (count) std::memcpy(destination, source, count * sizeof(float));
}

}  // namespace

namespace mesh_tools {

uint32_t channelFloatCount(uint32_t channel) {
    switch (channel) {
    case VERTEX_POSITION_2D:
    case VERTEX_UV0:
    case VERTEX_UV1:
        return 2;
    case VERTEX_POSITION_3D:
    case VERTEX_NORMAL:
        return 3;
    case VERTEX_TANGENT:
    case VERTEX_COLOR0:
    case VERTEX_COLOR1:
    case VERTEX_BONE_WEIGHTS:
    case VERTEX_BONE_INDICES:
        return 4;
    default:
        fatal(kModule, "channelFloatCount: not a vertex channel: 0x%x", channel);
    }
}

const char* vertexChannelName(uint32_t channel) {
    switch (channel) {
    case VERTEX_POSITION_2D: return "VERTEX_POSITION_2D";
    case VERTEX_POSITION_3D: return "VERTEX_POSITION_3D";
    case VERTEX_NORMAL: return "VERTEX_NORMAL";
    case VERTEX_TANGENT: return "VERTEX_TANGENT";
    case VERTEX_UV0: return "VERTEX_UV0";
    case VERTEX_UV1: return "VERTEX_UV1";
    case VERTEX_COLOR0: return "VERTEX_COLOR0";
    case VERTEX_COLOR1: return "VERTEX_COLOR1";
    case VERTEX_BONE_WEIGHTS: return "VERTEX_BONE_WEIGHTS";
    case VERTEX_BONE_INDICES: return "VERTEX_BONE_INDICES";
    default:
        fatal(kModule, "vertexChannelName: not a vertex channel: 0x%x", channel);
    }
}

// The comparison is exact, so an additional channel such as VERTEX_UV1, or a bit above the last
// channel, makes the answer false.
bool isSkinnedChannelSet(uint32_t channels) {
    constexpr uint32_t kSkinnedBase = VERTEX_POSITION_3D | VERTEX_UV0 | VERTEX_BONE_WEIGHTS | VERTEX_BONE_INDICES;
    return channels == kSkinnedBase || channels == (kSkinnedBase | VERTEX_NORMAL) ||
           channels == (kSkinnedBase | VERTEX_NORMAL | VERTEX_TANGENT);
}

uint32_t vertexSize(uint32_t channels, uint32_t count) {
    // The limit is one flag past the last, so floatsBelow adds up the whole set. Four vertices
    // with 3-D positions and uv0 take 4 * (3 + 2) = 20 floats, or 80 bytes.
    return count * floatsBelow(channels & kAllVertexChannels, VERTEX_BONE_INDICES << 1);
}

uint32_t vertexByteSize(uint32_t channels, uint32_t count) { return 4 * vertexSize(channels, count); }

}  // namespace mesh_tools

// VertexData

void VertexData::allocate(uint32_t newChannels, uint32_t newCount) {
    delete[] data;
    channels = newChannels;
    count = newCount;
    // Even for no vertices new[] returns a non-null pointer, so isEmpty is false after an
    // allocation of size 0.
    data = new float[mesh_tools::vertexSize(newChannels, newCount)];
}

void VertexData::clear() {
    delete[] data;
    data = nullptr;
    count = 0;
}

float* VertexData::getAttribute(uint32_t channel) {
    return const_cast<float*>(static_cast<const VertexData*>(this)->getAttribute(channel));
}

const float* VertexData::getAttribute(uint32_t channel) const {
    // Flag 0 must be handled before isSingleChannel, which rejects it.
    if (channel == 0) return data;
    if (!isSingleChannel(channel)) {
        if ((channel & (channel - 1)) != 0) fatal(kModule, "getAttribute: not a single channel: 0x%x", channel);
        return nullptr;  // a bit above the last channel carries no array
    }
    if (!(channels & channel) || data == nullptr) return nullptr;
    // The arrays lie one after another, not vertex by vertex. With channels 0x16 and 4 vertices,
    // uv0 starts 4 * 6 = 24 floats in. The count is widened first so that the product can't wrap
    // at 32 bits.
    return data + static_cast<size_t>(count) * floatsBelow(channels, channel);
}

// Flag 0 is no use here although getAttribute accepts it: channelFloatCount is fatal for it.
const float* VertexData::attributeEnd(uint32_t channel) const {
    const float* start = getAttribute(channel);
    if (start == nullptr) fatal(kModule, "attributeEnd: channel 0x%x is absent", channel);
    return start + static_cast<size_t>(count) * mesh_tools::channelFloatCount(channel);
}

float* VertexData::getVertexAttribute(uint32_t channel, uint32_t vertex) {
    return const_cast<float*>(static_cast<const VertexData*>(this)->getVertexAttribute(channel, vertex));
}

const float* VertexData::getVertexAttribute(uint32_t channel, uint32_t vertex) const {
    uint32_t floats = mesh_tools::channelFloatCount(channel);  // fatal for anything but one channel
    const float* start = getAttribute(channel);
    // The vertex number is not checked against count; the caller has to keep it in range.
    return start ? start + static_cast<size_t>(vertex) * floats : nullptr;
}

void VertexData::setAttributes(const float* positions, const float* normals, const float* tangents,
                               const float* uv0, const float* uv1, const float* colour0, const float* colour1,
                               const float* boneWeights, const float* boneIndices) {
    // Ordered by flag bit, so entry i belongs to flag 1 << i. Positions fill the first two entries
    // and must have two or three floats per vertex, as the present position channel demands.
    const float* sources[kVertexChannelCount] = {positions, positions, normals, tangents, uv0,
                                                  uv1, colour0, colour1, boneWeights, boneIndices};
    for (uint32_t i = 0; i < kVertexChannelCount; ++i) {
        uint32_t flag = 1u << i;
        if (!(channels & flag) || sources[i] == nullptr) continue;
        copyFloats(getAttribute(flag), sources[i], static_cast<size_t>(count) * mesh_tools::channelFloatCount(flag));
    }
}

void VertexData::copyFrom(const VertexData& source) {
    // One count sizes the copy on both sides, so a difference would run past the shorter buffer.
    if (source.count != count) fatal(kModule, "copyFrom: vertex counts differ (%u, %u)", count, source.count);
    for (uint32_t flag = 1; flag <= VERTEX_BONE_INDICES; flag <<= 1) {
        const float* from = source.getAttribute(flag);
        float* to = getAttribute(flag);
        if (from && to) copyFloats(to, from, static_cast<size_t>(count) * mesh_tools::channelFloatCount(flag));
    }
    bounds = source.bounds;
}

void VertexData::copyVertex(uint32_t destination, const VertexData& source, uint32_t sourceVertex) {
    if (destination >= count || sourceVertex >= source.count)
        fatal(kModule, "copyVertex: vertex out of range (%u of %u from %u of %u)", destination, count, sourceVertex,
              source.count);
    // A channel that only the destination has is left as it was, which after allocate means
    // uninitialised.
    for (uint32_t flag = 1; flag <= VERTEX_BONE_INDICES; flag <<= 1) {
        if (!(channels & source.channels & flag)) continue;
        copyFloats(getVertexAttribute(flag, destination), source.getVertexAttribute(flag, sourceVertex),
                   mesh_tools::channelFloatCount(flag));
    }
}

// The source must be another object, because allocate frees this buffer before anything is read.
// Channels the source lacks stay uninitialised, and bounds are not touched.
void VertexData::convertFrom(const VertexData& source, uint32_t newChannels) {
    allocate(newChannels, source.count);
    for (uint32_t i = 0; i < source.count; ++i) copyVertex(i, source, i);
}

void VertexData::copyBufferFrom(const VertexData& source) {
    delete[] data;
    // The size comes from the source's channels and count; until the caller sets the same ones
    // here, getAttribute would compute wrong offsets. The source must be another object, as the
    // old buffer is already freed.
    uint32_t floats = source.floatCount();
    data = new float[floats];
    copyFloats(data, source.data, floats);
}

// Returns the box without storing it in bounds.
BoundingBox VertexData::computeBounds() const {
    BoundingBox box;
    const float* p = getAttribute(VERTEX_POSITION_3D);
    if (count == 0 || p == nullptr) return box;
    // Starting from reversed extremes lets the first vertex replace both corners.
    Vector3 lo{FLT_MAX, FLT_MAX, FLT_MAX};
    Vector3 hi{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (uint32_t i = 0; i < count; ++i, p += 3) {
        Vector3 v{p[0], p[1], p[2]};
        lo = componentMin(lo, v);
        hi = componentMax(hi, v);
    }
    return BoundingBox::fromMinMax(lo, hi);
}

// IndexData

void IndexData::allocate(uint32_t newCount) {
    delete[] indices;
    count = newCount;
    indices = new uint32_t[newCount];
}

void IndexData::clear() {
    delete[] indices;
    indices = nullptr;
    count = 0;
}

// The source must be another object: allocate frees the old array before the copy.
void IndexData::copyFrom(const IndexData& source) {
    allocate(source.count);
    if (source.count) std::memcpy(indices, source.indices, source.byteSize());
}

uint32_t IndexData::gridStripCount(uint32_t columns, uint32_t rows) {
    // Each row takes two indices per vertex column, and each gap between rows three more. For 2
    // columns and 2 rows that is 2 * 2 * 3 + 3 * 1 = 15. Without rows, rows - 1 would wrap.
    return rows == 0 ? 0 : rows * 2 * (columns + 1) + 3 * (rows - 1);
}

void IndexData::fillGridStrip(uint32_t columns, uint32_t rows) {
    uint32_t needed = gridStripCount(columns, rows);
    if (needed > count || (needed && indices == nullptr))
        fatal(kModule, "fillGridStrip: %u indices needed, %u allocated", needed, count);
    uint32_t* out = indices;
    uint32_t n = columns;
    for (uint32_t i = 0; i < rows; ++i) {
        // p is the first vertex of the row's near edge and q that of its far edge. A grid of 2 by
        // 2 gives 0 3 1 4 2 5, the turn 2 2 5, then 5 8 4 7 3 6. A row and its turn take an odd
        // number of indices, so odd rows start where the strip's winding is flipped; running them
        // backwards flips it again, and the triangles keep facing the same way.
        uint32_t p = i * (n + 1);
        uint32_t q = p + n + 1;
        bool even = (i % 2) == 0;
        for (uint32_t j = 0; j <= n; ++j) {
            uint32_t k = even ? j : n - j;
            *out++ = p + k;
            *out++ = q + k;
        }
        if (i + 1 == rows) break;
        // Two repeated indices make degenerate triangles that turn the strip into the next row.
        uint32_t end = even ? n : 0;
        *out++ = p + end;
        *out++ = p + end;
        *out++ = q + end;
    }
}

// MeshData

void MeshData::clear() {
    // Only the buffers and counts go; channels, bounds and the drawing mode stay.
    vertexData.clear();
    indexData.clear();
}

void MeshData::setVertexData(VertexData& source) {
    // Clearing first would free the very buffer that is to be taken.
    if (&source == &vertexData) return;
    vertexData.clear();
    vertexData.channels = source.channels;
    vertexData.count = source.count;
    vertexData.bounds = source.bounds;
    vertexData.data = source.data;
    // Both destructors free their buffer, so the source must let go of it.
    source.data = nullptr;
    source.count = 0;
}

void MeshData::setIndexData(IndexData& source) {
    if (&source == &indexData) return;
    indexData.clear();
    indexData.count = source.count;
    indexData.indices = source.indices;
    source.indices = nullptr;
    source.count = 0;
}

void MeshData::moveFrom(MeshData& source) {
    // A move onto itself would lose the mesh in clear.
    if (&source == this) return;
    clear();
    setVertexData(source.vertexData);
    setIndexData(source.indexData);
    drawMode = source.drawMode;
}

void createBoxMesh(MeshData& mesh, const BoundingBox& box) {
    mesh.drawMode = DRAW_MODE_TRIANGLES;
    mesh.vertexData.allocate(VERTEX_POSITION_3D, 8);
    mesh.vertexData.bounds = box;
    float* p = mesh.vertexData.data;
    // The bits of k choose the corner: 2 for x, 1 for y, 4 for z. Corner 5 is thus min x, max y,
    // max z. kFaces below depends on this numbering.
    for (uint32_t k = 0; k < 8; ++k) {
        *p++ = (k & 2) ? box.max.x : box.min.x;
        *p++ = (k & 1) ? box.max.y : box.min.y;
        *p++ = (k & 4) ? box.max.z : box.min.z;
    }
    // Per face (min x, max x, min y, max y, min z, max z): the first triangle, counter-clockwise
    // from outside with its second and third corners on the face's diagonal, then the face's
    // fourth corner. The second triangle is (third, second, fourth) over the same diagonal.
    static const uint32_t kFaces[6][4] = {{1, 0, 5, 4}, {2, 3, 6, 7}, {0, 2, 4, 6},
                                          {3, 1, 7, 5}, {1, 3, 0, 2}, {4, 6, 5, 7}};
    // 6 faces of 2 triangles with 3 corners each.
    mesh.indexData.allocate(36);
    uint32_t* out = mesh.indexData.indices;
    for (const auto& f : kFaces) {
        // The min x face {1, 0, 5, 4} becomes (1, 0, 5) and (5, 0, 4), which share the diagonal
        // from 0 to 5 and both face towards negative x.
        const uint32_t triangles[6] = {f[0], f[1], f[2], f[2], f[1], f[3]};
        for (uint32_t index : triangles) *out++ = index;
    }
}

}  // namespace vell
