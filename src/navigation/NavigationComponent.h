#pragma once
// The "navigation" component: makes its entity an agent of the tile navigation. It keeps its own
// position on the tiles, asks the navigation manager for paths, turns each result into a coarse
// path (a point per cell) and a smoothed fine path, and walks the fine path when its script calls
// move. A blocking agent occupies the cells it stands in and walks to. Crossing from one tile to
// another calls "onTileLeave" and "onTileEnter" on its target script. It does not tick and does
// not move its entity. Frame thread only.

#include "core/math/Vector3.h"
#include "navigation/NavBaseComponent.h"
#include "navigation/NavTile.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace vell {

class ComponentManager;
class NavTileComponent;
class ScriptCallScope;
class ScriptComponent;
struct PathRequest;

class NavigationComponent : public NavBaseComponent {
public:
    enum PropertyIndex : uint8_t {
        IsBlockedProperty = 0,
        IsBlockerProperty = 1,
        TargetScriptProperty = 2,
        MaxPathLenProperty = 3,
        TargetDistanceProperty = 4,
        RequestPriorityProperty = 5,
        PassClosedProperty = 6,
        PassBlockedProperty = 7,
        FilterGroupProperty = 8,
        FilterMaskProperty = 9,
        SmoothingIterationsProperty = 10,
    };

    struct PathPoint {
        Vector3 position;  // world
        NavCellRef cell;
    };

    NavigationComponent(Entity* entity, uint32_t id, const char* name);
    ~NavigationComponent() override;

    static uint32_t typeId();
    static void registerType(ComponentManager& manager);
    static Component* create(Entity* entity, uint32_t instanceId, const char* instanceName);

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "navigation"; }
    bool isInheritedFrom(uint32_t id) const override { return id == typeId() || NavBaseComponent::isInheritedFrom(id); }
    int32_t getRegistrationGroup() const override { return RegistrationIndependent; }
    const char* getClassName() const override { return "NavigationComponent"; }
    void onRegister() override;
    void onUnregister() override;

    // Places the agent at the point and finds its cell anywhere.
    void resetPosition(const Vector3& point);
    // Queues a request to the cell at the point; false (nothing queued) without a current cell or a
    // cell there.
    bool calculatePath(const Vector3& point);
    // The same to a cell of the tile of the entity (or of its nearest ancestor with one).
    bool calculatePathToTile(Entity* tileEntity, const Vector3& point);
    // Walks the distance along the fine path; false when there was no path or it ended.
    bool move(float distance);
    // Walks to the centre of the current cell, then ends the path.
    void stop() { stopMark_ = true; }
    void cancelPath();
    // Leaves the tile (calling "onTileLeave") without touching the path or the occupied cell.
    void removeFromTile();
    bool hasPath() const;
    bool isPartialPath() const;
    NavTileComponent* getTileAt(const Vector3& point);
    NavTileComponent* getCurrentTile() const;

    const Vector3& getPosition() const { return position_; }
    const Vector3& getCurrentTargetPoint() const { return currentTargetPoint_; }
    const Vector3& getGoalPoint() const { return goalPoint_; }
    uint32_t getNumPathPoints() const { return static_cast<uint32_t>(finePath_.size()); }
    const Vector3& getPathPoint(uint32_t index) const { return finePath_[index].position; }
    uint32_t getNumCoarsePathPoints() const { return static_cast<uint32_t>(coarsePath_.size()); }
    const Vector3& getCoarsePathPoint(uint32_t index) const { return coarsePath_[index].position; }
    // The entity of the tile of fine point index; null when the tile has none.
    Entity* getPathTileEntity(uint32_t index) const;
    const std::vector<PathPoint>& getFinePath() const { return finePath_; }
    int32_t getCurrentIndex() const { return currentIndex_; }
    const NavCellRef& getCurrentCell() const { return currentCell_; }
    NavTile* getInTile() const { return inTile_; }
    bool hasStopMark() const { return stopMark_; }
    uint32_t getFilterGroup() const { return filterGroup_; }
    uint32_t getFilterMask() const { return filterMask_; }
    const PathRequest* getRequest() const { return request_.get(); }

    // Called by the manager: the tile was disabled, moved or filtered out. Ends the fine path before
    // its first point ahead on the tile, or sets the stop mark when that is the point walked to.
    void cutPathAtTile(NavTile* tile);
    // Called by the manager before it deletes the tile: cuts the path before it (all of it when the
    // agent stands there), drops the cells of passed points on it, and clears the current cell (not
    // released: the occupied set goes with the tile) and the tile (no callback).
    void forgetTile(NavTile* tile);

    // The fine path of a result's cells from first on, with that many points per corner.
    void buildFinePath(const PathRequest& request, uint32_t first, uint32_t iterations);
    void buildCoarsePath(const PathRequest& request, uint32_t first);

private:
    static void onPathResult(PathRequest& request);
    void handlePathResult(PathRequest& request);
    // Each of these returns false once a tile callback took the component out of its systems (or
    // failed): the caller then touches nothing more.
    bool locate(ScriptCallScope& scope, bool everywhere);
    void requestPath(const NavCellRef& goal);
    // Leaves the tile the agent is in and enters tile, calling "onTileLeave" and "onTileEnter" on
    // the target script within the caller's scope.
    bool setInTile(ScriptCallScope& scope, NavTile* tile);
    void occupy(const NavCellRef& ref);
    void release(const NavCellRef& ref);
    void rebuildPathTiles();
    void addPathTile(NavTile* tile);
    Vector3 cellPointOf(const NavCellRef& ref) const;
    uint32_t moveUnits(float distance) const;

    std::vector<PathPoint> coarsePath_;
    std::vector<PathPoint> finePath_;
    int32_t requestIndex_ = 0;
    int32_t currentIndex_ = -1;
    Vector3 currentTargetPoint_;
    NavCellRef currentCell_;
    Vector3 goalPoint_;
    bool isBlocker_ = false;
    bool isBlocked_ = false;
    Vector3 position_;
    ScriptComponent* targetScript_ = nullptr;
    std::unique_ptr<PathRequest> request_;
    NavTile* inTile_ = nullptr;
    bool stopMark_ = false;
    bool toldNoTile_ = false;  // that the world has no nav tile was said for this agent
    // Tiles of the remaining path, by serial.
    std::vector<NavTile*> pathTiles_;
    uint32_t filterGroup_ = 1;
    uint32_t filterMask_ = 1;
};

// The nav-tile component of the entity or of its nearest ancestor below the root; null when none.
NavTileComponent* findTileComponent(Entity* entity);

}  // namespace vell
