#pragma once
// The "nav-tile-mesh" component: names a nav-mesh asset, asks the navigation manager for its grid
// and announces "ComponentDataLoaded" when the grid is there, so that its entity registers the
// tile component. A data provider. Frame thread only.

#include "scene/Component.h"

#include <cstdint>

namespace vell {

class Asset;
class ComponentManager;
class NavigationManager;
struct NavGrid;

class NavTileMeshComponent : public Component {
public:
    enum PropertyIndex : uint8_t {
        NavMeshProperty = 0,
    };

    NavTileMeshComponent(Entity* entity, uint32_t id, const char* name) : Component(entity, id, name) {}
    ~NavTileMeshComponent() override;

    static uint32_t typeId();
    static void registerType(ComponentManager& manager);
    static Component* create(Entity* entity, uint32_t instanceId, const char* instanceName);

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "nav-tile-mesh"; }
    int32_t getRegistrationGroup() const override { return RegistrationDataProvider; }
    // Loads the asset and asks for its grid; "Couldn't find mesh asset: %s" when it does not exist.
    void onRegister() override;
    // Stops waiting (no longer counted as loading) and lets go of the asset.
    void onUnregister() override;

    // Null until the grid arrived.
    const NavGrid* getNavGrid() const { return grid_; }

private:
    static void onNavGridReady(void* user, const NavGrid* grid);
    void releaseAsset();

    Asset* asset_ = nullptr;
    const NavGrid* grid_ = nullptr;
    NavigationManager* manager_ = nullptr;
    int32_t meshKey_ = 0;
    bool waiting_ = false;
    // Counted in the process's loading count until the grid arrives or the component goes.
    bool counted_ = false;
};

}  // namespace vell
