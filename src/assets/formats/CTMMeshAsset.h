#pragma once
// The mesh asset of format "CTMMesh": an OpenCTM file read into its MeshData, with a GPU mesh for
// every mesh that carries more than positions.

#include "assets/formats/MeshAsset.h"
#include "assets/formats/MeshData.h"

namespace vell {

class CTMMeshAsset : public MeshAsset {
public:
    using MeshAsset::MeshAsset;
    // Deletes the renderer mesh before the mesh data it was made from.
    ~CTMMeshAsset() override;

    // The hash of "CTMMesh".
    uint32_t formatType() const override;
    // Reads the binary source (any extension). False when there is none or it is no readable
    // OpenCTM file. Position-only meshes (collision, navigation) get no renderer mesh.
    bool load() override;
    const MeshData* meshData() const override { return &mesh_; }

private:
    MeshData mesh_;
};

}  // namespace vell
