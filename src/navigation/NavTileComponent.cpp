/*
 * Ties one tile of the navigation manager to an entity: registering reads the properties, has the
 * manager create the tile from the grid of the entity's mesh component and keeps the pointer, and
 * unregistering hands the tile back. Most later calls work through that pointer and the manager,
 * so they do nothing or return an empty value while there is no tile. The neighbour list is a
 * snapshot of the tile's links, held as serials. It is rebuilt on registering, on a change of the
 * enabled property, on a reset to the entity and when a caller asks, but not by the calls that
 * move the tile.
 */
#include "navigation/NavTileComponent.h"

#include "core/Bitfield.h"
#include "core/HashId.h"
#include "core/properties/PropertyDefinitions.h"
#include "navigation/NavTile.h"
#include "navigation/NavTileMeshComponent.h"
#include "navigation/NavigationManager.h"
#include "scene/ComponentManager.h"
#include "scene/Entity.h"

#include <algorithm>

namespace vell {

namespace {

int32_t gNextTileId = 0;

// The definition flag of properties whose changes take effect at once.
constexpr int32_t kRuntimePropertyFlags = 4;

}  // namespace

NavTileComponent::NavTileComponent(Entity* entity, uint32_t id, const char* name)
    : NavBaseComponent(entity, id, name), tileId_(gNextTileId++) {
    // The listener gets this object as an untyped pointer, which onEnabledChanged casts back. It
    // can run before registration, hence the null checks there.
    getMutableProperties().addListener(this, &NavTileComponent::onEnabledChanged);
}

uint32_t NavTileComponent::typeId() {
    static const NamedId id("nav-tile");
    return id;
}

void NavTileComponent::resetNextTileId() { gNextTileId = 0; }

void NavTileComponent::registerType(ComponentManager& manager) {
    manager.beginType("NavTileComponent", static_cast<int32_t>(typeId()), 0);
    manager.setFactory(&NavTileComponent::create);
    PropertyDefinitions* properties = manager.getCurrentTypeProperties();
    // Values are read back by index, so the order of these calls must match PropertyIndex:
    // "is-dynamic" is 0 and "filter-flags" is 9.
    properties->addBool("is-dynamic", true);
    properties->addBool("enabled", true, kRuntimePropertyFlags);
    properties->addBool("is-locked", false);
    properties->addBool("walkable", true);
    properties->addBool("pos-y-blocked", false);
    properties->addBool("pos-x-blocked", false);
    properties->addBool("neg-y-blocked", false);
    properties->addBool("neg-x-blocked", false);
    properties->addBool("block-in-out", false);
    properties->addString("filter-flags", "b0");
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* NavTileComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new NavTileComponent(entity, instanceId, instanceName);
}

void NavTileComponent::onRegister() {
    setRegistered();
    findManager();
    // Without a manager the component still counts as registered but has no tile, which is why the
    // other methods test tile_ and manager_.
    if (manager_ == nullptr) return;
    Entity* entity = getEntity();
    if (entity->getScriptObject() == nullptr) entity->createScriptObject(getScriptContext());

    const PropertyContainer& p = getProperties();
    uint32_t sideFlags = 0;
    if (p.value(PosYBlockedProperty).boolValue) sideFlags |= NavTilePosYBlocked;
    if (p.value(PosXBlockedProperty).boolValue) sideFlags |= NavTilePosXBlocked;
    if (p.value(NegYBlockedProperty).boolValue) sideFlags |= NavTileNegYBlocked;
    if (p.value(NegXBlockedProperty).boolValue) sideFlags |= NavTileNegXBlocked;
    if (p.value(BlockInOutProperty).boolValue) sideFlags |= NavTileBlockInOut;
    filterFlags_ = parseBitfield(p.value(FilterFlagsProperty).string().c_str());
    // Walkable is bit 0 of the filter flags and is only ever added here: parsed flags of 4 become
    // 5, while a false property leaves a bit 0 from the string in place.
    if (p.value(WalkableProperty).boolValue) filterFlags_ |= 1u;

    auto& mesh = static_cast<NavTileMeshComponent&>(getComponentOfTypeChecked(entity, NavTileMeshComponent::typeId()));
    tile_ = manager_->createTile(mesh.getNavGrid(), sideFlags, filterFlags_, entity);
    // A tile that starts disabled is created all the same, so that onEnabledChanged has something
    // to enable later.
    if (!p.value(EnabledProperty).boolValue) manager_->disableTile(tile_);
    tile_->entity = entity;
    updateNeighbourTiles();
}

void NavTileComponent::onUnregister() {
    // The manager is needed to remove the tile, so this must come before forgetManager. The entity
    // pointer is cleared first, so that code still reaching the tile finds no entity.
    if (tile_ != nullptr && manager_ != nullptr) {
        tile_->entity = nullptr;
        manager_->removeTile(tile_);
    }
    tile_ = nullptr;
    neighbours_.clear();
    forgetManager();
    unregisterTicks();
}

void NavTileComponent::onEnabledChanged(void* user, const uint8_t* indices, uint32_t count) {
    auto* self = static_cast<NavTileComponent*>(user);
    if (self->tile_ == nullptr || self->manager_ == nullptr) return;
    // One notification can carry several property indices: {3, 1} goes on because 1 is the enabled
    // property, {3} returns here.
    if (std::find(indices, indices + count, static_cast<uint8_t>(EnabledProperty)) == indices + count) return;
    // The list is rebuilt after enabling, so that links made by enableTile are in it.
    if (self->getProperties().value(EnabledProperty).boolValue) {
        self->manager_->enableTile(self->tile_);
        self->updateNeighbourTiles();
    } else {
        // The list keeps the tiles linked until now.
        self->updateNeighbourTiles();
        self->manager_->disableTile(self->tile_);
    }
}

Vector3 NavTileComponent::move(const Vector3& displacement) {
    if (tile_ == nullptr || manager_ == nullptr) return Vector3{};
    return manager_->moveTile(tile_, displacement);
}

// The moving flag is only what isMoving reports; move does not require it. It is cleared even when
// no tile is left to snap.
void NavTileComponent::moveEnd() {
    if (tile_ != nullptr && manager_ != nullptr) manager_->snapTile(tile_);
    moving_ = false;
}

Vector3 NavTileComponent::getPosition() const { return tile_ != nullptr ? tile_->position : Vector3{}; }

void NavTileComponent::setPosition(const Vector3& point) {
    if (tile_ == nullptr || manager_ == nullptr || !manager_->isTileEnabled(tile_)) return;
    // Both positions get the same point, so the tile shows no displacement when updateTile runs.
    tile_->position = point;
    tile_->previousPosition = point;
    manager_->updateTile(tile_);
}

bool NavTileComponent::isConnected() const { return tile_ != nullptr && !tile_->links.empty(); }

bool NavTileComponent::canMoveToDirection(const Vector3& displacement) {
    return tile_ != nullptr && manager_ != nullptr && manager_->canMoveTile(tile_, displacement);
}

void NavTileComponent::resetToSpatial() {
    if (tile_ == nullptr || manager_ == nullptr) return;
    manager_->resetTileToEntity(tile_, getEntity());
    updateNeighbourTiles();
}

void NavTileComponent::setCostMultiplier(float value) {
    if (tile_ != nullptr) tile_->costMultiplier = value;
}

// This tile may be either end of a link, so the other end is the neighbour. Two tiles can share
// several links, hence the search before adding: links to serials 7, 7 and 9 give the list 7, 9.
void NavTileComponent::updateNeighbourTiles() {
    neighbours_.clear();
    if (tile_ == nullptr) return;
    for (const auto& link : tile_->links) {
        const NavTile* other = link->endA.tile == tile_ ? link->endB.tile : link->endA.tile;
        if (std::find(neighbours_.begin(), neighbours_.end(), other->serial) == neighbours_.end())
            neighbours_.push_back(other->serial);
    }
}

Entity* NavTileComponent::getNeighbourTileEntity(uint32_t index) const {
    if (index >= neighbours_.size() || manager_ == nullptr) return nullptr;
    const NavTile* tile = manager_->findTile(neighbours_[index]);
    return tile != nullptr ? tile->entity : nullptr;
}

bool NavTileComponent::getNearestPointOnTile(const Vector3& point, float maxDistance, Vector3& cellPoint,
                                             float& distance) const {
    if (tile_ == nullptr || manager_ == nullptr) return false;
    NavCellRef cell;
    // The limit goes in through best and the distance found comes out of it. Working on a local
    // leaves the caller's outputs untouched when no cell is near enough.
    float best = maxDistance;
    if (!manager_->findNearestCellOnTile(tile_, point, best, cell)) return false;
    cellPoint = tile_->cellPoint(cell.column, cell.row, NavCellMean);
    distance = best;
    return true;
}

// Replaces the whole mask, including the bit that came from the walkable property. Without a tile
// the value is merely stored, and onRegister overwrites it from the properties once it finds a
// manager.
void NavTileComponent::setFilterFlags(uint32_t flags) {
    if (flags == filterFlags_) return;
    if (tile_ != nullptr && manager_ != nullptr) manager_->setTileFilterFlags(tile_, flags);
    filterFlags_ = flags;
}

}  // namespace vell
