/*
 * Turns a mesh reference from the properties into a grid that tiles can be placed from.
 * Registering looks up and holds the asset, then files a request with the navigation manager,
 * whose callback stores the grid and tells the listeners. A flag pairs each raise of the shared
 * loading count with one lowering, whether the grid arrives or the component goes first. The asset
 * is a counted reference to give back, while the grid is only pointed to and never freed here.
 */
#include "navigation/NavTileMeshComponent.h"

#include "assets/Asset.h"
#include "assets/Collective.h"
#include "core/CString.h"
#include "core/HashId.h"
#include "core/properties/PropertyDefinitions.h"
#include "navigation/NavBaseComponent.h"
#include "navigation/NavigationManager.h"
#include "scene/ComponentManager.h"
#include "scene/VellContext.h"

#include <cstdio>

namespace vell {

namespace {

const NamedId& meshTypeId() {
    static const NamedId id("Mesh");
    return id;
}

}  // namespace

// Covers a component destroyed while still holding its asset; after onUnregister there is nothing
// left to release.
NavTileMeshComponent::~NavTileMeshComponent() { releaseAsset(); }

uint32_t NavTileMeshComponent::typeId() {
    static const NamedId id("nav-tile-mesh");
    return id;
}

void NavTileMeshComponent::registerType(ComponentManager& manager) {
    manager.beginType("NavTileMeshComponent", static_cast<int32_t>(typeId()), 0);
    manager.setFactory(&NavTileMeshComponent::create);
    manager.getCurrentTypeProperties()->addAssetRef("nav-mesh", HashId(), static_cast<int32_t>(meshTypeId().id));
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* NavTileMeshComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new NavTileMeshComponent(entity, instanceId, instanceName);
}

void NavTileMeshComponent::onRegister() {
    setRegistered();
    const HashId& reference = getProperties().value(NavMeshProperty).hashId();
    // The key is the reference's name, hashed again.
    char name[sizeof reference.text];
    copyBounded(name, reference.text, sizeof name);
    const HashId key(name);
    VellContext* engine = getContext();
    Collective* collective = engine != nullptr ? engine->getCollective() : nullptr;
    // An empty reference is not looked up and ends in the same error as a missing asset.
    Asset* asset = collective != nullptr && name[0] != '\0' ? collective->getAsset(meshTypeId().id, key) : nullptr;
    if (asset != nullptr && asset->assetType() != meshTypeId().id) {
        asset->release();
        asset = nullptr;
    }
    if (asset == nullptr) {
        char message[96];
        std::snprintf(message, sizeof message, "Couldn't find mesh asset: %s", name);
        logError(message);
        return;
    }
    // Held from here on even if no manager is found; onUnregister or the destructor releases it.
    asset_ = asset;
    manager_ = findNavigationManager(*this);
    if (manager_ == nullptr) {
        logError("Navigation manager not initialized");
        return;
    }
    meshKey_ = static_cast<int32_t>(key.hash);
    waiting_ = true;
    // Counted before asking: a grid that exists already arrives inside the request.
    counted_ = true;
    raiseNavMeshLoadingCount();
    // A refused request takes back both flags and the count, so that onUnregister has nothing to
    // cancel or lower.
    if (!manager_->requestNavMesh(meshKey_, asset_, this, &NavTileMeshComponent::onNavGridReady)) {
        waiting_ = false;
        counted_ = false;
        lowerNavMeshLoadingCount();
    }
}

void NavTileMeshComponent::onNavGridReady(void* user, const NavGrid* grid) {
    auto* self = static_cast<NavTileMeshComponent*>(user);
    self->grid_ = grid;
    if (self->counted_) {
        self->counted_ = false;
        lowerNavMeshLoadingCount();
    }
    // Comes last because a listener may register the tile component at once, and that reads the
    // grid stored above.
    self->notifyListeners(componentDataLoadedId().id, "ComponentDataLoaded");
}

void NavTileMeshComponent::onUnregister() {
    // The waiting flag means that a request was accepted. It stays set after the grid has arrived,
    // so the cancel call is made then too.
    if (waiting_ && manager_ != nullptr) manager_->cancelNavMeshRequest(meshKey_, this);
    waiting_ = false;
    if (counted_) {
        counted_ = false;
        lowerNavMeshLoadingCount();
    }
    grid_ = nullptr;
    manager_ = nullptr;
    releaseAsset();
    unregisterTicks();
}

void NavTileMeshComponent::releaseAsset() {
    if (asset_ == nullptr) return;
    Asset* asset = asset_;
    // Cleared before the release, so that a second call finds nothing to release.
    asset_ = nullptr;
    asset->release();
}

}  // namespace vell
