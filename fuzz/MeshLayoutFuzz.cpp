// Feeds arbitrary bytes to the OpenCTM mesh reader and what it accepts to the GPU meshes' CPU
// side (no GL): the indexed interleaving must copy every channel bit for bit with w = 1 and zero
// padding; a skinned mesh whose bone indices pass the check must pack indices that decode to its
// own; one that fails it must have a bad index at the vertex named; software skinning with fewer
// bones than the mesh names must read no bone past them.

#include "assets/formats/CTMMesh.h"
#include "assets/formats/MeshData.h"
#include "core/DataStream.h"
#include "core/math/Matrix44.h"
#include "render/gl/GLMeshLayout.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace vell;

void require(bool condition) {
    if (!condition) std::abort();
}

// n floats of the record at index equal the channel's floats of vertex v, bit for bit.
void requireChannel(const float* record, uint32_t at, const VertexData& vertices, uint32_t channel, uint32_t v,
                    uint32_t n) {
    if (at == 0) return;
    require(std::memcmp(record + at, vertices.getVertexAttribute(channel, v), n * 4) == 0);
}

void checkIndexed(const VertexData& vertices, const GLIndexedLayout& layout) {
    const uint32_t floats = layout.stride / 4;
    // Filled with a value no record may keep, so that a float left unwritten shows.
    std::vector<float> out(size_t(vertices.count) * floats, -77.0f);
    interleaveVertices(vertices, layout, out.data());
    std::vector<bool> filled(floats, false);
    auto claim = [&](uint32_t at, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) filled[at + i] = true;
    };
    claim(0, 4);
    if (layout.normal != 0) claim(layout.normal, 3);
    if (layout.tangent != 0) claim(layout.tangent, 4);
    if (layout.uv0 != 0) claim(layout.uv0, 2);
    if (layout.uv1 != 0) claim(layout.uv1, 2);
    if (layout.colour0 != 0) claim(layout.colour0, 4);
    for (uint32_t v = 0; v < vertices.count; ++v) {
        const float* record = &out[size_t(v) * floats];
        require(std::memcmp(record, vertices.getVertexAttribute(VERTEX_POSITION_3D, v), 12) == 0);
        require(record[3] == 1.0f);
        requireChannel(record, layout.normal, vertices, VERTEX_NORMAL, v, 3);
        requireChannel(record, layout.tangent, vertices, VERTEX_TANGENT, v, 4);
        requireChannel(record, layout.uv0, vertices, VERTEX_UV0, v, 2);
        requireChannel(record, layout.uv1, vertices, VERTEX_UV1, v, 2);
        requireChannel(record, layout.colour0, vertices, VERTEX_COLOR0, v, 4);
        for (uint32_t i = 0; i < floats; ++i)
            if (!filled[i]) require(record[i] == 0.0f && !std::signbit(record[i]));
    }
}

void checkSkinned(const VertexData& vertices) {
    const uint32_t bad = findUnpackableBoneIndex(vertices);
    if (bad < vertices.count) {
        const float* index = vertices.getVertexAttribute(VERTEX_BONE_INDICES, bad);
        require(!(index[0] >= 0.0f && index[0] < 32.0f && index[1] >= 0.0f && index[1] < 32.0f &&
                  index[2] >= 0.0f && index[2] < 32.0f));
    } else {
        std::vector<float> records(size_t(vertices.count) * 16);
        fillHardwareSkinnedRecords(vertices, records.data());
        for (uint32_t v = 0; v < vertices.count; ++v) {
            const float* index = vertices.getVertexAttribute(VERTEX_BONE_INDICES, v);
            const uint32_t packed = uint32_t(records[size_t(v) * 16 + 15]);
            require(float(packed) == records[size_t(v) * 16 + 15]);
            require(packed % 32 == uint32_t(index[0]) && packed / 32 % 32 == uint32_t(index[1]) &&
                    packed / 1024 == uint32_t(index[2]));
        }
    }
    // Two bones on the heap, exactly: a read of a third is a sanitizer report.
    auto bones = std::make_unique<Matrix44[]>(2);
    bones[0] = kMatrix44Identity;
    bones[1] = kMatrix44Identity;
    bones[1].setTranslation({1.0f, 2.0f, 3.0f});
    auto bindPose = std::make_unique<SkinnedBindPose[]>(vertices.count);
    auto skinned = std::make_unique<SkinnedVertex[]>(vertices.count);
    fillSoftwareSkinnedRecords(vertices, bindPose.get(), skinned.get());
    skinVertices(bindPose.get(), skinned.get(), vertices.count, bones.get(), 2);
    for (uint32_t v = 0; v < vertices.count; ++v) {
        require(skinned[v].position[3] == 1.0f && skinned[v].normal[3] == 0.0f);
        // A vertex with finite, moderate values and no normal keeps a finite (zero) normal.
        if (vertices.getAttribute(VERTEX_NORMAL) == nullptr) {
            bool moderate = true;
            for (float x : bindPose[v].weights) moderate = moderate && std::fabs(x) < 1e6f;
            if (moderate)
                for (float x : skinned[v].normal) require(x == 0.0f);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    StaticDataStream stream(data, uint32_t(size));
    MeshData mesh;
    if (!readCTMMesh(mesh, stream)) return 0;
    const VertexData& vertices = mesh.vertexData;
    if (const GLIndexedLayout* layout = findIndexedLayout(vertices.channels)) checkIndexed(vertices, *layout);
    if (mesh_tools::isSkinnedChannelSet(vertices.channels)) checkSkinned(vertices);
    return 0;
}
