#include "assets/formats/MeshAsset.h"

#include "assets/formats/MeshData.h"
#include "core/CoreContext.h"
#include "core/HashId.h"
#include "gpu/Renderer.h"
#include "gpu/RendererMesh.h"

namespace vell {

namespace {

const NamedId kMeshType("Mesh");
const NamedId kRendererService("Renderer");

}  // namespace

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
    destroyRendererMesh();
    rendererMesh_ = renderer->createMesh(*mesh, kind);
}

void MeshAsset::destroyRendererMesh() {
    delete rendererMesh_;
    rendererMesh_ = nullptr;
}

}  // namespace vell
