#pragma once
// The process's navigation service: the nav-mesh slots whose grids are rasterised on the core task
// thread, the placed tiles with their broadphase and links, the agents, and the queue of path
// requests of which one is searched per update. The game application creates one and registers it
// as the core context's service "NavigationManager"; components find it there.
//
// Frame thread only. Rasterisation runs on the core task manager's worker and touches only its own
// task buffer; its completion (under the task manager's lock) only stores the grid, and the next
// update hands it to the waiting components.

#include "core/math/Vector3.h"
#include "navigation/NavTile.h"

#include <cstdint>
#include <memory>

namespace vell {

class Asset;
class Entity;
class NavigationComponent;
class Renderer;
class VellContext;
struct NavGrid;
struct PathRequest;
struct PathSearchParams;
struct PathSearchResult;

// Receives a nav mesh's grid: at once when it exists, else from a later update.
using NavGridCallback = void (*)(void* user, const NavGrid* grid);

class NavigationManager {
public:
    // The service name components find the manager by.
    static const char* serviceName();

    // A new manager: no slots, tiles or agents, an empty tile broadphase. The engine context may be
    // null (no rasterisation: slots wait for ever); it leads to the core task manager.
    static NavigationManager* create(VellContext* engineContext);
    // Cancels every rasterisation task, then frees the manager. Tiles and agents are their owners'.
    static void destroy(NavigationManager* manager);

    // Hands grids that arrived to their waiters (in asking order), starts rasterisation tasks and
    // runs at most one search. Before the world tick.
    void update();
    // Calls back every request searched in this update, except cancelled ones.
    void deliverResults();
    // Between scenes: drops every slot that no registered tile uses and no component waits for
    // (cancelling its task), and gives the remaining enabled tiles a new broadphase.
    void cleanup();

    // The grid of a mesh key: the callback runs now when it exists, else from a later update.
    // False (reported) when the key needs a 257th slot or the slot's waiting list is full.
    bool requestNavMesh(int32_t meshKey, Asset* meshAsset, void* user, NavGridCallback callback);
    // Withdraws one waiting entry; the slot's task is cancelled when nobody waits any more.
    void cancelNavMeshRequest(int32_t meshKey, void* user);

    // Tiles. A new tile is enabled and linked; its position and yaw come from the entity's world
    // transform (or are given).
    NavTile* createTile(const NavGrid* grid, uint32_t sideFlags, uint32_t filterFlags, Entity* entity);
    NavTile* createTile(const NavGrid* grid, uint32_t sideFlags, uint32_t filterFlags, const Vector3& position,
                        float yaw);
    void enableTile(NavTile* tile);
    // Cuts agents' paths at the tile, unlinks it and takes it out of the broadphase.
    void disableTile(NavTile* tile);
    bool isTileEnabled(const NavTile* tile) const;
    // Unlinks and deletes the tile; no agent keeps a path, cell or request on it.
    void removeTile(NavTile* tile);
    // After a change of position or yaw: re-files the tile and rebuilds its links.
    void updateTile(NavTile* tile);
    void resetTileToEntity(NavTile* tile, Entity* entity);
    // Moves by whole units in x and y where the tile's walkable cells hit no other tile's; returns
    // the displacement applied.
    Vector3 moveTile(NavTile* tile, const Vector3& displacement);
    bool canMoveTile(NavTile* tile, const Vector3& displacement);
    void snapTile(NavTile* tile);
    void setTileFilterFlags(NavTile* tile, uint32_t flags);
    // The nearest walkable cell within reach of the point, over all enabled tiles or on one tile.
    NavCellRef findCellAt(const Vector3& point);
    NavCellRef findCellOnTile(NavTile* tile, const Vector3& point);
    // The nearest-cell step on one tile, starting from bestDistance (which it lowers); true when a
    // cell was found.
    bool findNearestCellOnTile(NavTile* tile, const Vector3& point, float& bestDistance, NavCellRef& result) const;
    void occupyCell(const NavCellRef& ref);
    void releaseCell(const NavCellRef& ref);
    bool isCellOccupied(const NavCellRef& ref) const;
    // The live tile of that serial (enabled or disabled), or null once it was removed.
    NavTile* findTile(uint32_t serial) const;
    uint32_t tileCount() const;

    // Agents and requests.
    void registerAgent(NavigationComponent* agent);
    void unregisterAgent(NavigationComponent* agent);
    // Inserts before the first request of strictly greater priority.
    void queueRequest(PathRequest* request);
    // Takes a queued request out and marks it cancelled.
    void cancelRequest(PathRequest* request);
    // The search the update runs, for tests and tools.
    PathSearchResult findPath(PathRequest& request, const NavCellRef& start, const NavCellRef& goal,
                              const PathSearchParams& params);

    // Cells, occupied cells, links, agents' paths, goals and positions with the debug program.
    void debugDraw(Renderer& renderer);

    // State, for tests and the script API.
    uint32_t slotCount() const;
    uint32_t slotsWithoutGrid() const;
    uint32_t tasksInFlight() const;
    uint32_t queuedRequestCount() const;

    struct Impl;

private:
    explicit NavigationManager(VellContext* engineContext);
    ~NavigationManager();

    std::unique_ptr<Impl> impl_;
};

// Process-wide count of nav-tile-mesh components whose grid has not arrived.
uint32_t navMeshLoadingCount();
bool isNavMeshLoading();
void raiseNavMeshLoadingCount();
void lowerNavMeshLoadingCount();
// Tests start each case from zero.
void resetNavMeshLoadingCount();

}  // namespace vell
