/*
 * Obtains a mesh through one of two paths chosen at registration and tells listeners when the
 * attempt is over. The preload path fetches and announces inside onRegister; the async path places
 * an order there, and assetLoaded takes the asset over on delivery. Both store their result in
 * mesh_, which the getters and isReady go by and which onUnregister gives back.
 */
#include "components/MeshAssetComponent.h"

#include "assets/AssetOrder.h"
#include "assets/Collective.h"
#include "assets/formats/MeshAsset.h"
#include "assets/formats/MeshData.h"
#include "components/AssetReference.h"
#include "core/HashId.h"
#include "core/properties/PropertyDefinitions.h"
#include "core/Log.h"
#include "scene/ComponentManager.h"
#include "scene/ComponentReport.h"

namespace vell {

namespace {

const NamedId kMeshAssetType("mesh-asset");
const NamedId kMeshType("Mesh");

}  // namespace

MeshAssetComponent::MeshAssetComponent(Entity* entity, uint32_t id, const char* name)
    : MeshDataComponent(entity, id, name) {}

uint32_t MeshAssetComponent::typeId() { return kMeshAssetType; }

void MeshAssetComponent::registerType(ComponentManager& manager) {
    manager.beginType("MeshAssetComponent", static_cast<int32_t>(typeId()),
                      static_cast<int32_t>(MeshDataComponent::typeId()));
    manager.setFactory(&MeshAssetComponent::create);
    // Takes index 1, straight after the property inherited from the parent type, as AssetProperty
    // expects; one added before it would shift that index.
    manager.getCurrentTypeProperties()->addAssetRef("asset", HashId(), static_cast<int32_t>(kMeshType.id));
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* MeshAssetComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new MeshAssetComponent(entity, instanceId, instanceName);
}

void MeshAssetComponent::onRegister() {
    setRegistered();
    const PropertyContainer& properties = getProperties();
    const HashId key = assetKeyFromReference(properties.value(AssetProperty).hashId());
    if (properties.value(LoadBehaviourProperty).uintValue == MeshLoadPreload) {
        mesh_ = static_cast<MeshAsset*>(getAssetChecked(getCoreContext(), kMeshType, key));
        if (mesh_ != nullptr) mesh_->markUsed();
        // Sent with mesh_ null too, so a listener has to ask isReady before using the mesh.
        notifyListeners(componentDataLoadedId().id, componentDataLoadedId().name.text);
        return;
    }
    Collective* collective = getCollective();
    // Without a collective no order is placed and nothing is announced, so the component stays
    // unready.
    if (collective == nullptr) return;
    order_.place(*collective, kMeshType, key, this, true);
}

void MeshAssetComponent::onUnregister() {
    // mesh_ is null after a failed preload or before delivery. Clearing it makes isReady false and
    // keeps a second call from releasing twice.
    if (mesh_ != nullptr) {
        mesh_->release();
        mesh_ = nullptr;
    }
    order_.withdraw(getCollective(), kMeshType, this);
    unregisterTicks();
}

void MeshAssetComponent::assetLoaded(AssetOrder& order) {
    // Comes before the success test, so order_ learns of failed deliveries as well.
    order_.delivered(order, kMeshType);
    // A failed order keeps the component unready and its entity's drawables unregistered.
    if (!order.succeeded()) {
        if (!order.failure().empty())
            reportAtComponent(*this, "asset", "MeshAssetComponent", LogWarning, "could not load %s: nothing is drawn",
                              order.failure().c_str());
        return;
    }
    assetCast(order.asset(), kMeshType);
    // The asset taken here is the one onUnregister releases.
    mesh_ = static_cast<MeshAsset*>(order.takeAsset());
    mesh_->markUsed();
    notifyListeners(componentDataLoadedId().id, componentDataLoadedId().name.text);
}

const BoundingBox* MeshAssetComponent::getBoundingBox() const {
    const MeshData* mesh = getMesh();
    // Points into the mesh's own data, so it must not be kept past the release of mesh_.
    return mesh != nullptr ? &mesh->vertexData.bounds : nullptr;
}

RendererMesh* MeshAssetComponent::getRendererMesh() const {
    return mesh_ != nullptr ? mesh_->rendererMesh() : nullptr;
}

const MeshData* MeshAssetComponent::getMesh() const { return mesh_ != nullptr ? mesh_->meshData() : nullptr; }

const char* MeshAssetComponent::getMeshName() const { return mesh_ != nullptr ? mesh_->name() : nullptr; }

}  // namespace vell
