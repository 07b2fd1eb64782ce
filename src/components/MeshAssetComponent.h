#pragma once
// The "mesh-asset" component: a mesh-data component whose mesh is a "Mesh" asset, got at once
// ("preload") or ordered from the asset service ("async").
//
// Frame thread only; deliveries come from the asset service's per-frame update.

#include "assets/AssetDelegate.h"
#include "assets/PlacedOrder.h"
#include "components/MeshDataComponent.h"

#include <cstdint>

namespace vell {

class MeshAsset;

class MeshAssetComponent : public MeshDataComponent, public AssetDelegate {
public:
    enum PropertyIndex : uint8_t { AssetProperty = MeshDataPropertyCount };

    MeshAssetComponent(Entity* entity, uint32_t id, const char* name);

    static uint32_t typeId();
    static void registerType(ComponentManager& manager);
    static Component* create(Entity* entity, uint32_t instanceId, const char* instanceName);

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "mesh-asset"; }
    // "preload": gets the mesh and announces its data whether or not it exists. "async": orders it;
    // the delivery announces.
    void onRegister() override;
    // Releases the mesh, or cancels an order still on its way.
    void onUnregister() override;

    bool isReady() const override { return mesh_ != nullptr; }
    const BoundingBox* getBoundingBox() const override;
    RendererMesh* getRendererMesh() const override;
    const MeshData* getMesh() const override;
    const char* getMeshName() const override;
    MeshAsset* getMeshAsset() const { return mesh_; }

    void assetLoaded(AssetOrder& order) override;

private:
    MeshAsset* mesh_ = nullptr;
    PlacedOrder order_;
};

}  // namespace vell
