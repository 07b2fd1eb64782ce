/*
 * Turns planar channels, one array per kind of data, into the interleaved records that vertex
 * buffers hold, and blends skinned vertices on the CPU. For unskinned meshes a channel set picks a
 * table row, and that row supplies both the writer of the records and the attributes that read
 * them back. Skinned meshes use fixed 64-byte records instead. In the software path a fill step
 * splits each vertex into a bind pose that is only read and an output record that later skinning
 * partly overwrites.
 */
#include "render/gl/GLMeshLayout.h"

#include "assets/formats/MeshData.h"
#include "core/math/Matrix44.h"

#include <cmath>
#include <cstring>

namespace vell {

namespace {

// Four floats in one register (GCC and Clang vector extension).
using Float4 = float __attribute__((vector_size(16)));

// Going through memcpy makes no demand on the alignment of the destination, which may be mapped
// driver memory or a plain char block.
inline void store(float* to, Float4 value) {
    std::memcpy(to, &value, sizeof(value));
}

// Writes the records of one layout. Every row is made of four-float slots (position, normal,
// tangent, the UV sets, colour), so each record is written whole, a slot at a time, straight
// into the output with its padding.
template <uint32_t Stride, uint32_t Normal, uint32_t Tangent, uint32_t UV0, uint32_t UV1, uint32_t Colour0>
void interleave(const VertexData& vertices, float* out) {
    // Stride is in bytes while the other template arguments are float indices, so a stride of 48
    // gives 12 floats per record.
    constexpr uint32_t kFloats = Stride / 4;
    // Checks that the slots present fill the stride exactly. Normal 4 and UV0 8 with stride 48
    // give 4 * (1 + 1 + 1) = 12 floats. Without this a wrong row would leave gaps or write into
    // the next vertex.
    static_assert(4 * (1 + (Normal != 0) + (Tangent != 0) + (UV0 != 0 || UV1 != 0) + (Colour0 != 0)) == kFloats);
    // Both UV sets share one slot, so the second has to start two floats after the first.
    static_assert(UV1 == 0 || UV1 == UV0 + 2);
    // Pointers are fetched for all six channels, but those the layout lacks are not read, since
    // their branches below are compiled out.
    const float* position = vertices.getAttribute(VERTEX_POSITION_3D);
    const float* normal = vertices.getAttribute(VERTEX_NORMAL);
    const float* tangent = vertices.getAttribute(VERTEX_TANGENT);
    const float* uv0 = vertices.getAttribute(VERTEX_UV0);
    const float* uv1 = vertices.getAttribute(VERTEX_UV1);
    const float* colour0 = vertices.getAttribute(VERTEX_COLOR0);
    const uint32_t count = vertices.count;
    for (uint32_t v = 0; v < count; ++v) {
        float* r = out + size_t(v) * kFloats;
        const float* p = position + size_t(v) * 3;
        store(r, Float4{p[0], p[1], p[2], 1.0f});
        // Index 0 can stand for "no such channel" because floats 0 to 3 belong to the position.
        if constexpr (Normal != 0) {
            const float* n = normal + size_t(v) * 3;
            store(r + Normal, Float4{n[0], n[1], n[2], 0.0f});
        }
        if constexpr (Tangent != 0) {
            const float* t = tangent + size_t(v) * 4;
            store(r + Tangent, Float4{t[0], t[1], t[2], t[3]});
        }
        if constexpr (UV0 != 0) {
            const float* u = uv0 + size_t(v) * 2;
            if constexpr (UV1 != 0) {
                const float* w = uv1 + size_t(v) * 2;
                store(r + UV0, Float4{u[0], u[1], w[0], w[1]});
            } else {
                store(r + UV0, Float4{u[0], u[1], 0.0f, 0.0f});
            }
        }
        if constexpr (Colour0 != 0) {
            const float* c = colour0 + size_t(v) * 4;
            store(r + Colour0, Float4{c[0], c[1], c[2], c[3]});
        }
    }
}

// The same numbers fill the table row and instantiate its writer, so the offsets given to GL
// cannot drift from those written. The row 48, 4, 0, 8, 0, 0 puts the normal at floats 4 to 7 and
// the first UV set at 8 and 9, with 10 and 11 zero.
#define VELL_LAYOUT(channels, stride, n, t, uv0, uv1, c) \
    {channels, stride, n, t, uv0, uv1, c, &interleave<stride, n, t, uv0, uv1, c>}

// Channel set, stride, then the float index of normal, tangent, uv0, uv1 and colour0.
const GLIndexedLayout kIndexedLayouts[] = {
    VELL_LAYOUT(0x006, 32, 4, 0, 0, 0, 0),   VELL_LAYOUT(0x012, 32, 0, 0, 4, 0, 0),
    VELL_LAYOUT(0x016, 48, 4, 0, 8, 0, 0),   VELL_LAYOUT(0x01e, 64, 4, 8, 12, 0, 0),
    VELL_LAYOUT(0x036, 48, 4, 0, 8, 10, 0),  VELL_LAYOUT(0x03e, 64, 4, 8, 12, 14, 0),
    VELL_LAYOUT(0x042, 32, 0, 0, 0, 0, 4),   VELL_LAYOUT(0x046, 48, 4, 0, 0, 0, 8),
    VELL_LAYOUT(0x052, 48, 0, 0, 4, 0, 8),   VELL_LAYOUT(0x056, 64, 4, 0, 8, 0, 12),
    VELL_LAYOUT(0x05e, 80, 4, 8, 12, 0, 16), VELL_LAYOUT(0x076, 64, 4, 0, 8, 10, 12),
    VELL_LAYOUT(0x07e, 80, 4, 8, 12, 14, 16),
};

#undef VELL_LAYOUT

// Copies n floats of one vertex of a planar channel.
inline void copyFloats(float* to, const float* channel, uint32_t vertex, uint32_t n) {
    // Here n is both the number of floats copied and the spacing of the channel. To take fewer
    // floats than the spacing, a caller moves the pointer itself and passes vertex 0, as is done
    // for the weights.
    const float* from = channel + size_t(vertex) * n;
    for (uint32_t i = 0; i < n; ++i) to[i] = from[i];
}

// The integer part of a bone-index value; ~0u when it has none that a bone could carry.
inline uint32_t boneIndex(float value) {
    // The range test comes first because converting a negative, too large or NaN float to uint32_t
    // is undefined. NaN fails both comparisons and so ends as ~0u, while 2.7 becomes 2.
    return value >= 0.0f && value < 4294967296.0f ? uint32_t(value) : ~0u;
}

// weight × the first three rows of a bone, added to the blended rows.
inline void addBone(float* blended, const Matrix44& bone, float weight) {
    // Bone matrices are stored by column, hence 4 * c + r, while the blend is kept by row so that
    // each output coordinate is one dot product.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) blended[4 * r + c] += weight * bone.m[4 * c + r];
}

}  // namespace

const GLMeshAttribute kHardwareSkinnedAttributes[4] = {{0, 4, 0}, {8, 4, 16}, {9, 4, 32}, {10, 4, 48}};
const GLMeshAttribute kSoftwareSkinnedAttributes[4] = {{0, 4, 0}, {1, 3, 16}, {2, 4, 32}, {3, 4, 48}};

const GLIndexedLayout* findIndexedLayout(uint32_t channels) {
    for (const GLIndexedLayout& layout : kIndexedLayouts)
        if (layout.channels == channels) return &layout;
    // A set with one channel more or less than a row is not matched to the nearest row.
    return nullptr;
}

uint32_t indexedLayoutAttributes(const GLIndexedLayout& layout, GLMeshAttribute* attributes) {
    uint32_t n = 0;
    // Float indices become byte offsets by a factor of 4. The row with normal 4 and UV0 8 yields
    // offsets 0, 16 and 32 at locations 0, 1 and 3, and the function returns 3.
    attributes[n++] = {0, 4, 0};
    if (layout.normal != 0) attributes[n++] = {1, 3, 4u * layout.normal};
    if (layout.tangent != 0) attributes[n++] = {2, 4, 4u * layout.tangent};
    // The second UV set, where there is one, is read as the last two floats of aUV.
    if (layout.uv0 != 0) attributes[n++] = {3, 4, 4u * layout.uv0};
    if (layout.colour0 != 0) attributes[n++] = {4, 4, 4u * layout.colour0};
    return n;
}

void interleaveVertices(const VertexData& vertices, const GLIndexedLayout& layout, float* out) {
    layout.interleave(vertices, out);
}

float packBoneIndices(uint32_t i0, uint32_t i1, uint32_t i2) {
    // With a range of 32, indices 3, 5 and 2 give 3 + 160 + 2048 = 2211. The largest result is
    // 32767, well within the integers a float holds exactly, so no index loses bits.
    return float(i0 + kPackedBoneRange * i1 + kPackedBoneRange * kPackedBoneRange * i2);
}

uint32_t findUnpackableBoneIndex(const VertexData& vertices) {
    const float* indices = vertices.getAttribute(VERTEX_BONE_INDICES);
    for (uint32_t v = 0; v < vertices.count; ++v) {
        // Indices lie four to a vertex, but only the first three are packed, so the fourth is not
        // checked. The condition below is written as a negated range so that NaN counts as
        // unpackable too.
        const float* vertex = indices + size_t(v) * 4;
        for (int i = 0; i < 3; ++i)
            if (!(vertex[i] >= 0.0f && vertex[i] < float(kPackedBoneRange))) return v;
    }
    return vertices.count;
}

void fillHardwareSkinnedRecords(const VertexData& vertices, float* out) {
    const float* position = vertices.getAttribute(VERTEX_POSITION_3D);
    const float* normal = vertices.getAttribute(VERTEX_NORMAL);
    const float* tangent = vertices.getAttribute(VERTEX_TANGENT);
    const float* uv0 = vertices.getAttribute(VERTEX_UV0);
    const float* weights = vertices.getAttribute(VERTEX_BONE_WEIGHTS);
    const float* indices = vertices.getAttribute(VERTEX_BONE_INDICES);
    for (uint32_t v = 0; v < vertices.count; ++v) {
        float* record = out + size_t(v) * 16;
        // Clearing the record first leaves zeros where the mesh has no normal or tangent. The
        // fields are packed without padding, so they straddle the four-float attributes: the first
        // one carries the position and normal x.
        std::memset(record, 0, kSkinnedVertexBytes);
        copyFloats(record, position, v, 3);
        if (normal != nullptr) copyFloats(record + 3, normal, v, 3);
        if (tangent != nullptr) copyFloats(record + 6, tangent, v, 4);
        copyFloats(record + 10, uv0, v, 2);
        // Weights are spaced by four but three are wanted, so the pointer is advanced here and the
        // vertex passed as 0.
        copyFloats(record + 12, weights + size_t(v) * 4, 0, 3);
        const float* index = indices + size_t(v) * 4;
        // Fractions are cut off, and the conversion is defined only because
        // findUnpackableBoneIndex has already ruled out negative, huge and NaN values.
        record[15] = packBoneIndices(uint32_t(index[0]), uint32_t(index[1]), uint32_t(index[2]));
    }
}

void fillSoftwareSkinnedRecords(const VertexData& vertices, SkinnedBindPose* bindPose, SkinnedVertex* skinned) {
    const float* position = vertices.getAttribute(VERTEX_POSITION_3D);
    const float* normal = vertices.getAttribute(VERTEX_NORMAL);
    const float* tangent = vertices.getAttribute(VERTEX_TANGENT);
    const float* uv0 = vertices.getAttribute(VERTEX_UV0);
    const float* weights = vertices.getAttribute(VERTEX_BONE_WEIGHTS);
    const float* indices = vertices.getAttribute(VERTEX_BONE_INDICES);
    for (uint32_t v = 0; v < vertices.count; ++v) {
        SkinnedBindPose& pose = bindPose[v];
        SkinnedVertex& out = skinned[v];
        pose = SkinnedBindPose{};
        out = SkinnedVertex{};
        copyFloats(pose.position, position, v, 3);
        if (normal != nullptr) copyFloats(pose.normal, normal, v, 3);
        if (tangent != nullptr) copyFloats(pose.tangent, tangent, v, 3);
        copyFloats(pose.weights, weights + size_t(v) * 4, 0, 3);
        // An index no bone could have becomes ~0u here, which skinVertices then skips because it
        // is not below boneCount.
        for (int i = 0; i < 3; ++i) pose.bones[i] = boneIndex(indices[size_t(v) * 4 + i]);

        // The output starts as the bind position, so the record holds a usable vertex even before
        // the first skinning.
        copyFloats(out.position, pose.position, 0, 3);
        out.position[3] = 1.0f;
        copyFloats(out.normal, pose.normal, 0, 3);
        copyFloats(out.tangent, pose.tangent, 0, 3);
        // The bind pose has no room for w, so it is written once here and skinVertices leaves it
        // alone.
        if (tangent != nullptr) out.tangent[3] = tangent[size_t(v) * 4 + 3];
        copyFloats(out.uv, uv0, v, 2);
    }
}

void skinVertices(const SkinnedBindPose* bindPose, SkinnedVertex* skinned, uint32_t count, const Matrix44* bones,
                  uint32_t boneCount) {
    for (uint32_t v = 0; v < count; ++v) {
        const SkinnedBindPose& pose = bindPose[v];
        // The first three rows of the blend, row-major.
        float m[12] = {};
        // The first bone counts whatever its weight, but still has to exist. If no bone adds
        // anything, m stays zero and the vertex lands on the origin.
        if (pose.bones[0] < boneCount) addBone(m, bones[pose.bones[0]], pose.weights[0]);
        for (int i = 1; i < 3; ++i)
            if (pose.weights[i] > kBoneWeightThreshold && pose.bones[i] < boneCount)
                addBone(m, bones[pose.bones[i]], pose.weights[i]);

        const float* p = pose.position;
        const float* n = pose.normal;
        const float* t = pose.tangent;
        SkinnedVertex& out = skinned[v];
        float normal[3];
        float tangent[3];
        for (int r = 0; r < 3; ++r) {
            const float* row = m + 4 * r;
            out.position[r] = row[0] * p[0] + row[1] * p[1] + row[2] * p[2] + row[3];
            // Directions leave out row[3], the translation, and go through the same 3x3 part as
            // the position.
            normal[r] = row[0] * n[0] + row[1] * n[1] + row[2] * n[2];
            tangent[r] = row[0] * t[0] + row[1] * t[1] + row[2] * t[2];
        }
        // One length serves both directions. If the bones scale by 2, a unit normal comes out with
        // length 2, k is 0.5, and the tangent is halved along with it; under uneven scaling the
        // tangent need not end at unit length.
        const float length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
        // A mesh without normals (or a vertex whose bones cancel out) has nothing to normalise.
        const float k = length >= kMinNormalLength ? 1.0f / length : 1.0f;
        for (int r = 0; r < 3; ++r) {
            out.normal[r] = normal[r] * k;
            out.tangent[r] = tangent[r] * k;
        }
    }
}

}  // namespace vell
