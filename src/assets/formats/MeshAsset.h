#pragma once
// The asset of type "Mesh": owns a MeshData, read by a concrete format, and the renderer's GPU
// copy of it.

#include "assets/Asset.h"

#include <cstdint>

namespace vell {

class RendererMesh;
struct MeshData;

class MeshAsset : public Asset {
public:
    using Asset::Asset;
    // Deletes the renderer mesh if one was made.
    ~MeshAsset() override;

    // The hash of "Mesh".
    uint32_t assetType() const override;
    // The asset's mesh; null when it has none.
    virtual const MeshData* meshData() const = 0;

    // The GPU mesh made by load; null until made, and for meshes that are never drawn.
    RendererMesh* rendererMesh() const { return rendererMesh_; }

protected:
    // Asks the service "Renderer" for a GPU mesh of meshData: hardware-skinned when the mesh
    // carries bone indices, plain indexed otherwise. Does nothing without mesh data or without a
    // renderer (tools and headless runs load meshes for their triangles only).
    void createRendererMesh();
    // Deletes the renderer mesh. A concrete asset calls it before it frees its mesh data, which a
    // pending upload may still read.
    void destroyRendererMesh();

private:
    RendererMesh* rendererMesh_ = nullptr;
};

}  // namespace vell
