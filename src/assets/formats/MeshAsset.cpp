/*
 * Makes and frees the renderer's copy of a mesh asset: createRendererMesh finds the renderer
 * through the asset's context, chooses the kind of mesh from the vertex channels and keeps the
 * result in a pointer that destroyRendererMesh deletes and sets to null.
 */
#include "assets/formats/MeshAsset.h"

#include "assets/formats/MeshData.h"
#include "core/CoreContext.h"
#include "core/HashId.h"
#include "core/Log.h"
#include "gpu/Renderer.h"
#include "gpu/RendererMesh.h"

#include <string>

namespace vell {

namespace {

constexpr const char* kModule = "MeshAsset";
const NamedId kMeshType("Mesh");
const NamedId kRendererService("Renderer");

}  // namespace

// The concrete asset's part is already gone here, so meshData can't be called. If the asset has
// called destroyRendererMesh before, the pointer is null and the second call deletes nothing.
MeshAsset::~MeshAsset() {
    destroyRendererMesh();
}

uint32_t MeshAsset::assetType() const {
    return kMeshType;
}

void MeshAsset::createRendererMesh() {
    auto* renderer = static_cast<Renderer*>(context()->findService(kRendererService));
    const MeshData* mesh = meshData();
    if (renderer == nullptr || mesh == nullptr) return;
    uint32_t kind = (mesh->vertexChannels() & VERTEX_BONE_INDICES) != 0 ? MeshKindHardwareSkinned : MeshKindIndexed;
    // A skinned mesh draws with one of three channel sets: another (an export without UVs) would
    // leave the mesh unseen without a word.
    if (kind == MeshKindHardwareSkinned && !mesh_tools::isSkinnedChannelSet(mesh->vertexChannels())) {
        std::string channels;
        // Stops at the last known flag, since vertexChannelName is fatal for bits above it.
        for (uint32_t channel = 1; channel <= VERTEX_BONE_INDICES; channel <<= 1) {
            if ((mesh->vertexChannels() & channel) == 0) continue;
            if (!channels.empty()) channels += ", ";
            channels += mesh_tools::vertexChannelName(channel);
        }
        log(kModule, LogError,
            "Mesh %s has bone indices but is not drawn: its channels are %s, and a skinned mesh has VERTEX_POSITION_3D, "
            "VERTEX_UV0, VERTEX_BONE_WEIGHTS and VERTEX_BONE_INDICES, alone, with VERTEX_NORMAL, or with VERTEX_NORMAL "
            "and VERTEX_TANGENT",
            sourceFile(AssetFileBinary).c_str(), channels.c_str());
    }
    // Reached only with a renderer and mesh data, so a call without them leaves the old GPU mesh
    // in place. The channel error above is only a report and doesn't stop the creation.
    destroyRendererMesh();
    rendererMesh_ = renderer->createMesh(*mesh, kind);
}

void MeshAsset::destroyRendererMesh() {
    delete rendererMesh_;
    rendererMesh_ = nullptr;
}

}  // namespace vell
