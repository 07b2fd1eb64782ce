#pragma once
// The "nav-tile" component: places one nav tile from its entity's nav-tile-mesh grid at the
// entity's world position and yaw, with side and filter flags from its properties, and lets
// scripts move, enable, disable and query it. A data user: it registers once the grid arrived.
// Frame thread only.

#include "core/math/Vector3.h"
#include "navigation/NavBaseComponent.h"

#include <cstdint>
#include <vector>

namespace vell {

class ComponentManager;
struct NavTile;

class NavTileComponent : public NavBaseComponent {
public:
    enum PropertyIndex : uint8_t {
        IsDynamicProperty = 0,
        EnabledProperty = 1,
        IsLockedProperty = 2,
        WalkableProperty = 3,
        PosYBlockedProperty = 4,
        PosXBlockedProperty = 5,
        NegYBlockedProperty = 6,
        NegXBlockedProperty = 7,
        BlockInOutProperty = 8,
        FilterFlagsProperty = 9,
    };

    // Takes the next process-wide tile id.
    NavTileComponent(Entity* entity, uint32_t id, const char* name);

    static uint32_t typeId();
    static void registerType(ComponentManager& manager);
    static Component* create(Entity* entity, uint32_t instanceId, const char* instanceName);
    // Tests start the process-wide sequence of tile ids again.
    static void resetNextTileId();

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "nav-tile"; }
    bool isInheritedFrom(uint32_t id) const override { return id == typeId() || NavBaseComponent::isInheritedFrom(id); }
    int32_t getRegistrationGroup() const override { return RegistrationDataUser; }
    const char* getClassName() const override { return "NavTileComponent"; }
    // Places the tile; the entity's nav-tile-mesh component must exist (fatal otherwise).
    void onRegister() override;
    void onUnregister() override;

    NavTile* getTile() const { return tile_; }
    int32_t getTileId() const { return tileId_; }
    void moveBegin() { moving_ = true; }
    Vector3 move(const Vector3& displacement);
    void moveEnd();
    bool isMoving() const { return moving_; }
    // The tile's position as stored (fractions kept).
    Vector3 getPosition() const;
    // Moves an enabled tile there; a disabled tile stays.
    void setPosition(const Vector3& point);
    bool isConnected() const;
    bool canMoveToDirection(const Vector3& displacement);
    // Position and yaw from the entity, then the neighbour list.
    void resetToSpatial();
    void setCostMultiplier(float value);
    // The distinct tiles linked to this one, in link order.
    void updateNeighbourTiles();
    uint32_t getNumNeighbourTiles() const { return static_cast<uint32_t>(neighbours_.size()); }
    // The entity of neighbour index; null when that tile has gone since the list was made, or its
    // component unregistered.
    Entity* getNeighbourTileEntity(uint32_t index) const;
    // The nearest cell of this tile nearer than maxDistance: its point and distance.
    bool getNearestPointOnTile(const Vector3& point, float maxDistance, Vector3& cellPoint, float& distance) const;
    uint32_t getFilterFlags() const { return filterFlags_; }
    void setFilterFlags(uint32_t flags);

private:
    static void onEnabledChanged(void* user, const uint8_t* indices, uint32_t count);

    NavTile* tile_ = nullptr;
    int32_t tileId_ = 0;
    bool moving_ = false;
    // Serials of the neighbour tiles: a tile removed since reads as gone, never as freed memory.
    std::vector<uint32_t> neighbours_;
    uint32_t filterFlags_ = 0;
};

}  // namespace vell
