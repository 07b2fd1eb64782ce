// Feeds arbitrary bytes to the OpenCTM mesh reader. Whatever it accepts must be a sound mesh;
// a share of what it accepts must write back and read again with the same counts.

#include "assets/formats/CTMMesh.h"
#include "assets/formats/MeshData.h"
#include "core/DataStream.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

constexpr uint32_t kWriteShare = 16;

uint32_t inputHash(const uint8_t* data, size_t size) {
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
    return hash;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    vell::StaticDataStream stream(data, uint32_t(size));
    vell::MeshData mesh;
    if (!vell::readCTMMesh(mesh, stream)) {
        if (!mesh.isEmpty()) std::abort();
        return 0;
    }
    const vell::IndexData& indices = mesh.indexData;
    if (mesh.drawMode != vell::DRAW_MODE_TRIANGLES || indices.count == 0 || indices.count % 3 != 0) std::abort();
    for (uint32_t i = 0; i < indices.count; ++i)
        if (indices.indices[i] >= mesh.vertexData.count) std::abort();

    // The writer refuses NaN or infinite values (and the library values it cannot pack); what it
    // writes must read back. Its packer takes tens of milliseconds whatever the mesh, so one
    // accepted input in kWriteShare is written back, chosen by its bytes so that a finding
    // reproduces on its own.
    if (inputHash(data, size) % kWriteShare != 0) return 0;
    std::unique_ptr<vell::MutableDataStream> written = vell::writeCTMMeshToStream(mesh);
    if (!written) return 0;
    vell::MeshData again;
    if (!vell::readCTMMesh(again, *written)) std::abort();
    if (again.vertexData.count != mesh.vertexData.count || again.indexData.count != indices.count ||
        again.vertexChannels() != mesh.vertexChannels())
        std::abort();
    return 0;
}
