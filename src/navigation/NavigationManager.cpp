/*
 * Keeps the world's navigation tiles and connects three flows: nav meshes are rasterised into
 * grids, grids become tiles, and tiles are searched for paths. A mesh request takes or joins a
 * slot; update hands arrived grids to their waiters, starts worker tasks for the rest and runs at
 * most one queued path search, whose callback waits for deliverResults. Tiles borrow their grid
 * from a slot, so cleanup keeps a slot while a tile or a waiter needs it. Links between tiles are
 * rebuilt whenever an enabled tile changes place, and agents have their paths cut when a tile
 * leaves or moves.
 */
#include "navigation/NavigationManager.h"

#include "assets/Asset.h"
#include "assets/formats/MeshAsset.h"
#include "core/CoreContext.h"
#include "core/Log.h"
#include "core/TaskManager.h"
#include "core/TreeBroadphase.h"
#include "core/math/Matrix33.h"
#include "core/math/Rotation.h"
#include "core/math/Transform.h"
#include "navigation/NavGrid.h"
#include "navigation/NavMeshRasterizer.h"
#include "navigation/NavigationComponent.h"
#include "navigation/PathRequest.h"
#include "navigation/PathSearch.h"
#include "gpu/Renderer.h"
#include "gpu/RendererShader.h"
#include "scene/Entity.h"
#include "scene/SpatialComponent.h"
#include "scene/VellContext.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <new>
#include <set>
#include <vector>

namespace vell {

namespace {

const char* const kModule = "NavigationManager";

// Shared by the whole process, not held per manager; the raise, lower and reset functions at the
// end of the file change it.
uint32_t gNavMeshLoadingCount = 0;

// Orders tiles by serial, not by address, so that walking a set follows creation order and repeats
// from run to run. A tile's serial must not change while it is in such a set.
struct BySerial {
    bool operator()(const NavTile* a, const NavTile* b) const { return a->serial < b->serial; }
};
using TileSet = std::set<NavTile*, BySerial>;
using TileBroadphase = TreeBroadphase<NavTile*>;

struct NavMeshWaiter {
    void* user;
    NavGridCallback callback;
};

// A slot passes through these stages: waiters but no task, task in flight, grid stored by the done
// callback, grid delivered by the next update. The first slotCount entries of the array are in
// use; cleanup closes the gaps, so a pointer to a slot does not outlive a cleanup.
struct NavMeshSlot {
    int32_t meshKey = 0;
    // Set while a build is in flight. Each set task counts once in tasksInFlight, so whoever
    // clears this must lower that count as well.
    Task* task = nullptr;
    std::unique_ptr<NavGrid> grid;
    // The grid arrived and its waiters have been called.
    bool delivered = false;
    // The mesh did not fit the cell buffer; reported when the (empty) grid is delivered.
    bool tooLarge = false;
    // Grows as components ask (up to kMaxNavMeshWaiters); entries past the count are spare.
    std::vector<NavMeshWaiter> waiting;
    uint32_t waitingCount = 0;
    // The slot holds its own reference, taken when the slot is claimed and given back in freeSlot.
    Asset* meshAsset = nullptr;
};

// The buffer of one rasterisation task; the worker writes its cells and size.
struct NavMeshTaskData {
    // A second reference, apart from the slot's: the worker can still be reading the mesh after
    // the slot was freed.
    Asset* meshAsset;
    NavCell cells[kMaxNavGridCells];
    uint32_t width;
    uint32_t height;
    // The done callback finds its slot by this key instead of by pointer, because cleanup may have
    // moved the slot while the task ran.
    int32_t meshKey;
    int32_t originX;
    int32_t originY;
    bool tooLarge;
    NavigationManager::Impl* manager;
};

// Appends the offered tiles whose world box overlaps the query box (touching boxes overlap).
class NavSelectionUser : public TreeBroadphaseSelectionUser<NavTile*> {
public:
    explicit NavSelectionUser(std::vector<NavTile*>& tiles) : tiles_(tiles) {}
    void objectSelected(NavTile* tile, const BoundingBox& q) override {
        const BoundingBox w = tile->worldBox();
        // A tile without a valid box, such as one with no grid, cannot overlap anything.
        if (!w.valid) return;
        if (w.min.x <= q.max.x && q.min.x <= w.max.x && w.min.y <= q.max.y && q.min.y <= w.max.y &&
            w.min.z <= q.max.z && q.min.z <= w.max.z)
            tiles_.push_back(tile);
    }

private:
    std::vector<NavTile*>& tiles_;
};

BoundingBox broadphaseCube() {
    const float e = kTileBroadphaseExtent;
    return BoundingBox::fromMinMax({-e, -e, -e}, {e, e, e});
}

// To the nearest whole number, halves away from zero; NaN gives 0 and the result stays within the
// broadphase's reach.
int32_t roundAway(float value) {
    // Infinities give 0 too. This and the clamp keep the casts below within the range of the
    // integer type.
    if (!std::isfinite(value)) return 0;
    const float limit = 2.0f * kTileBroadphaseExtent;
    value = std::clamp(value, -limit, limit);
    // The cast cuts towards zero, so half is added on the side of the sign: 2.5 becomes 3.0 and
    // gives 3, -2.5 becomes -3.0 and gives -3, 0.4 becomes 0.9 and gives 0.
    return value >= 0.0f ? static_cast<int32_t>(value + 0.5f) : static_cast<int32_t>(value - 0.5f);
}

// The rotation about z of the entity's world rotation.
float entityYaw(const Entity* entity) {
    const SpatialComponent* spatial = entity != nullptr ? entity->getSpatial() : nullptr;
    if (spatial == nullptr) return 0.0f;
    const Matrix33 m = quaternionToMatrix33(spatial->getWorldRotation());
    float a0 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    eulerFromMatrix33(m, 0, 0.0001f, a0, a1, a2);
    return a2;
}

// Without an entity or a spatial component the result is the default vector, so a tile can still
// be made.
Vector3 entityPosition(const Entity* entity) {
    const SpatialComponent* spatial = entity != nullptr ? entity->getSpatial() : nullptr;
    return spatial != nullptr ? spatial->getWorldPosition() : Vector3{};
}

// A strict order over both ends of a link, the first end counting first. It compares serials and
// cell coordinates and no pointers, so the link lists, and whatever walks them, come out the same
// for the same sequence of tile operations.
bool linkBefore(const std::shared_ptr<NavTileExternalLink>& a, const std::shared_ptr<NavTileExternalLink>& b) {
    auto key = [](const NavTileExternalLink& l) {
        return std::make_tuple(l.endA.tile->serial, l.endA.row, l.endA.column, l.endB.tile->serial, l.endB.row,
                               l.endB.column);
    };
    return key(*a) < key(*b);
}

// Keeps the list sorted, which the binary search relies on; removals keep the order of what
// remains. A link belongs in the lists of both its tiles, so callers insert it twice.
void insertLink(NavTile& tile, const std::shared_ptr<NavTileExternalLink>& link) {
    tile.links.insert(std::lower_bound(tile.links.begin(), tile.links.end(), link, linkBefore), link);
    tile.linksChanged();
}

}  // namespace

// An enabled or disabled tile is in exactly one of the two sets and, while it lives, in the serial
// map. The broadphase and the links cover enabled tiles; a disabled one has neither.
struct NavigationManager::Impl {
    VellContext* engine = nullptr;
    TileSet enabled;
    TileSet disabled;
    std::map<uint32_t, NavTile*> tiles;  // every live tile by serial
    std::unique_ptr<TileBroadphase> broadphase;
    std::vector<NavigationComponent*> agents;  // in registration order
    // Sorted by ascending priority value, equal values in order of arrival. The requests belong to
    // their owners, so an owner must be taken out of both lists before it goes.
    std::vector<PathRequest*> queue;
    // Searched requests whose callbacks have not run yet.
    std::vector<PathRequest*> finished;
    std::unique_ptr<NavMeshSlot[]> slots;
    uint32_t slotCount = 0;
    // Counts the slots in use whose grid is null, whether or not a task is running for them.
    uint32_t slotsWithoutGrid = 0;
    uint32_t tasksInFlight = 0;
    // Counts up and is not reused on removal, so the serial of a removed tile does not come to
    // mean a newer one.
    uint32_t nextSerial = 0;
    PathSearch search;
    // Reused result buffer of tile queries for link building and point lookups. Its contents last
    // until the next query into it, so nothing may run another such query while walking it.
    std::vector<NavTile*> selection;
    std::vector<NavTile*> moveSelection;

    TaskManager* taskManager() const {
        if (engine == nullptr || engine->getCoreContext() == nullptr) return nullptr;
        return engine->getCoreContext()->coreTaskManager();
    }

    // Looks through the slots in use, one by one. Entries past slotCount are not considered, even
    // if they still hold old values.
    NavMeshSlot* findSlot(int32_t key) {
        for (uint32_t i = 0; i < slotCount; ++i)
            if (slots[i].meshKey == key) return &slots[i];
        return nullptr;
    }

    // Tiles overlapping the box, in serial order.
    void select(const BoundingBox& box, std::vector<NavTile*>& out) const {
        out.clear();
        if (!box.valid) return;
        NavSelectionUser user(out);
        broadphase->select(box, user);
        // The tree offers tiles in an order of its own; sorting makes ties in later distance tests
        // and the order of link building repeatable.
        std::sort(out.begin(), out.end(), BySerial{});
    }

    // Each link sits in two lists, so it is first taken out of the neighbour's and then dropped
    // here. The neighbour is a different tile, since no tile is linked to itself; otherwise the
    // loop would erase from the list it walks.
    void removeTileLinks(NavTile& tile) {
        for (const auto& link : tile.links) {
            NavTile* other = link->endA.tile == &tile ? link->endB.tile : link->endA.tile;
            auto& list = other->links;
            list.erase(std::remove(list.begin(), list.end(), link), list.end());
            other->linksChanged();
        }
        tile.links.clear();
        tile.linksChanged();
    }

    // Drops the tile's links and makes them anew by comparing its edge cells with those of each
    // nearby tile. Works in world coordinates, so tiles of different yaw can meet. The tile itself
    // need not be in the broadphase yet, but neighbours are found only there.
    void buildTileLinks(NavTile& tile) {
        removeTileLinks(tile);
        const BoundingBox query = tile.worldBox(tile.position - tile.previousPosition);
        // Must follow the query box: set earlier, it would make the displacement passed to
        // worldBox zero for every move.
        tile.previousPosition = tile.position;
        if (!tile.hasCells()) return;
        select(query, selection);
        struct EdgeCell {
            uint32_t column, row;
            int32_t x, y;
            float z;
        };
        auto edgeCells = [](const NavTile& t, std::vector<EdgeCell>& out) {
            out.clear();
            for (uint32_t j = 0; j < t.height(); ++j)
                for (uint32_t i = 0; i < t.width(); ++i)
                    if (t.isEdgeCell(i, j)) {
                        const Vector3 p = t.cellPoint(i, j, NavCellTop);
                        // Flooring gives the world unit square the cell lies in: points at x 2.5
                        // and 3.5 fall in squares 2 and 3, which are neighbours.
                        out.push_back({i, j, static_cast<int32_t>(std::floor(p.x)), static_cast<int32_t>(std::floor(p.y)),
                                       p.z});
                    }
        };
        std::vector<EdgeCell> own, theirs;
        edgeCells(tile, own);
        for (NavTile* other : selection) {
            if (other == &tile || !other->hasCells()) continue;
            edgeCells(*other, theirs);
            for (const EdgeCell& a : own) {
                for (const EdgeCell& b : theirs) {
                    // The squares must share a side. Square (3, 0) links with (4, 0) and (3, 1),
                    // but not with the diagonal (4, 1) nor with another cell in (3, 0) itself.
                    const bool adjacent = (a.x == b.x && (b.y == a.y + 1 || b.y == a.y - 1)) ||
                                          (a.y == b.y && (b.x == a.x + 1 || b.x == a.x - 1));
                    // Written as a negated test so that a height that is not a number makes no
                    // link. A difference of exactly 0.5 still links.
                    if (!adjacent || !(std::fabs(a.z - b.z) <= kMaxLinkHeight)) continue;
                    // Both tiles share this one object, with the tile being rebuilt as the first
                    // end. removeTileLinks finds it in the other list by comparing pointers, so
                    // two copies would not do.
                    auto link = std::make_shared<NavTileExternalLink>(
                        NavTileExternalLink{NavCellRef{&tile, a.column, a.row}, NavCellRef{other, b.column, b.row}});
                    insertLink(tile, link);
                    insertLink(*other, link);
                }
            }
        }
    }

    void cutAgentPaths(NavTile* tile) {
        for (NavigationComponent* agent : agents) agent->cutPathAtTile(tile);
    }

    // Empties a slot in use and takes it out of the counts. Anyone still waiting is dropped
    // without a callback. The caller must then lower slotCount or fill the slot again, or a second
    // call would count it down twice.
    void freeSlot(NavMeshSlot& slot) {
        if (slot.task != nullptr) {
            if (TaskManager* tasks = taskManager()) tasks->cancel(slot.task);
            slot.task = nullptr;
            // Lowered here because the done callback of a cancelled task leaves the counts alone.
            --tasksInFlight;
        }
        // Has to be tested before the grid is reset, after which every slot would look like one
        // without a grid.
        if (slot.grid == nullptr) --slotsWithoutGrid;
        slot.grid.reset();
        if (slot.meshAsset != nullptr) slot.meshAsset->release();
        slot.meshAsset = nullptr;
        slot.waitingCount = 0;
        slot.delivered = false;
        slot.tooLarge = false;
        slot.meshKey = 0;
    }

    // Runs on a worker and touches nothing but its own buffer and the mesh, so it needs no access
    // to the manager's state.
    static void rasterizeNavMesh(void* buffer, Task*) {
        auto* data = static_cast<NavMeshTaskData*>(buffer);
        auto* mesh = static_cast<MeshAsset*>(data->meshAsset);
        const MeshData* meshData = mesh != nullptr ? mesh->meshData() : nullptr;
        // Width and height stay 0 from the buffer's initialisation, so a mesh without data ends as
        // a grid without cells and its waiters still get their callback.
        if (meshData == nullptr) return;
        const NavRasterResult result = rasterizeNavMeshData(*meshData, data->cells, kMaxNavGridCells);
        data->width = result.width;
        data->height = result.height;
        data->originX = result.originX;
        data->originY = result.originY;
        data->tooLarge = result.tooLarge;
    }

    // Under the task manager's lock: stores the grid only. Cancelled tasks (every task of a slot
    // that was dropped, and all at shutdown) only let go of their asset.
    static void onNavMeshTaskDone(void* buffer, Task* task, uint32_t state) {
        auto* data = static_cast<NavMeshTaskData*>(buffer);
        if (state == TaskDone) {
            Impl& m = *data->manager;
            NavMeshSlot* slot = m.findSlot(data->meshKey);
            // The key alone is not enough: the slot may have been dropped and claimed again for
            // the same mesh, and then waits for a newer task whose grid this one must not replace.
            if (slot != nullptr && slot->task == task) {
                auto grid = std::make_unique<NavGrid>();
                grid->originX = data->originX;
                grid->originY = data->originY;
                grid->width = data->width;
                grid->height = data->height;
                const uint32_t count = data->width * data->height;
                grid->cells = std::make_unique<NavCell[]>(count);
                // The cells are copied out because the buffer belongs to the task and does not
                // outlive it.
                std::copy(data->cells, data->cells + count, grid->cells.get());
                slot->grid = std::move(grid);
                slot->tooLarge = data->tooLarge;
                slot->task = nullptr;
                --m.tasksInFlight;
                --m.slotsWithoutGrid;
            }
        }
        // Balances the retain in startNavMeshTask and so has to run for every final state,
        // cancelled included.
        if (data->meshAsset != nullptr) data->meshAsset->release();
        // The data was built with placement new, so its destructor is called by hand and the
        // memory is left to the task manager.
        data->~NavMeshTaskData();
    }

    // Starts at most one build, for the first slot that has waiters but neither task nor grid, and
    // does nothing when there is none. update calls it once for each start it wants.
    void startNavMeshTask() {
        TaskManager* tasks = taskManager();
        if (tasks == nullptr) return;
        for (uint32_t i = 0; i < slotCount; ++i) {
            NavMeshSlot& slot = slots[i];
            // A slot nobody waits for any more (its build was cancelled) is built again on request.
            if (slot.task != nullptr || slot.grid != nullptr || slot.waitingCount == 0) continue;
            Task* task = tasks->createTask(sizeof(NavMeshTaskData), &rasterizeNavMesh, &onNavMeshTaskDone);
            // The empty braces zero the sizes and flags, which the worker relies on when it
            // returns early.
            auto* data = new (TaskManager::taskData(task)) NavMeshTaskData{};
            data->meshKey = slot.meshKey;
            data->manager = this;
            data->meshAsset = slot.meshAsset;
            if (data->meshAsset != nullptr) data->meshAsset->retain();
            // Set before the submit, because the done callback accepts a grid only when the slot
            // names its task.
            slot.task = task;
            tasks->submit(task);
            ++tasksInFlight;
            return;
        }
    }

    void deliverGrids() {
        for (uint32_t i = 0; i < slotCount; ++i) {
            // The slot array has a fixed size, so this reference stays good when a callback asks
            // for another mesh and thereby claims a new slot.
            NavMeshSlot& slot = slots[i];
            if (slot.grid == nullptr || slot.delivered) continue;
            // Set before the callbacks run: one that asks for the same mesh again is then answered
            // at once by requestNavMesh and does not add to the list being walked.
            slot.delivered = true;
            if (slot.tooLarge)
                log(kModule, LogError, "Nav mesh '%s' does not fit in %u cells: it gets an empty grid",
                    slot.meshAsset != nullptr ? slot.meshAsset->name() : "", kMaxNavGridCells);
            // A callback may withdraw later entries (an entity unregistering another); the list
            // keeps its order, so the index stays right.
            for (uint32_t w = 0; w < slot.waitingCount; ++w) {
                // Taken by value, since a withdrawal during the callback shifts the entries.
                const NavMeshWaiter waiter = slot.waiting[w];
                waiter.callback(waiter.user, slot.grid.get());
            }
            slot.waitingCount = 0;
        }
    }
};

const char* NavigationManager::serviceName() { return "NavigationManager"; }

NavigationManager::NavigationManager(VellContext* engineContext) : impl_(std::make_unique<Impl>()) {
    impl_->engine = engineContext;
    impl_->broadphase = std::make_unique<TileBroadphase>(broadphaseCube(), kTileBroadphaseMinNodeSize);
    // Allocated once at full size, so claiming a slot does not move the others.
    impl_->slots = std::make_unique<NavMeshSlot[]>(kMaxNavMeshSlots);
}

NavigationManager::~NavigationManager() = default;

NavigationManager* NavigationManager::create(VellContext* engineContext) { return new NavigationManager(engineContext); }

// Accepts null. The slots are freed before the manager is deleted so that running tasks are
// cancelled first: their buffers hold a plain pointer to the state that goes with it.
void NavigationManager::destroy(NavigationManager* manager) {
    if (manager == nullptr) return;
    Impl& m = *manager->impl_;
    for (uint32_t i = 0; i < m.slotCount; ++i) m.freeSlot(m.slots[i]);
    m.slotCount = 0;
    delete manager;
}

// Grids come first so that waiters get what earlier tasks finished before new ones start. With one
// search per call, five queued requests need five updates.
void NavigationManager::update() {
    Impl& m = *impl_;
    m.deliverGrids();

    if (m.tasksInFlight < kMaxNavMeshTasksInFlight && m.slotsWithoutGrid != 0) {
        const uint32_t waiting = std::min(m.slotsWithoutGrid, kMaxNavMeshTaskStarts);
        // Slots without a grid include those already being built, so these are subtracted: 10 such
        // slots with 4 tasks in flight give 6 starts. The comparison keeps the unsigned difference
        // from wrapping when more tasks run than slots were counted.
        const uint32_t starts = waiting > m.tasksInFlight ? waiting - m.tasksInFlight : 0;
        for (uint32_t i = 0; i < starts; ++i) m.startNavMeshTask();
    }

    if (m.queue.empty()) return;
    PathRequest* request = m.queue.front();
    m.queue.erase(m.queue.begin());
    PathSearchParams params;
    params.passBlocked = request->passBlocked;
    params.filterGroup = request->filterGroup;
    params.filterMask = request->filterMask;
    params.targetDistance = request->targetDistance;
    params.nodeLimit = request->nodeLimit;
    const PathSearchResult result = m.search.findPath(*request, request->start, request->goal, params);
    // Every status other than reaching the goal counts as a partial path, including a search that
    // ran out of nodes.
    request->state = result.status == PathSearchGoalReached ? PathRequestFull : PathRequestPartial;
    request->nodesCreated = result.nodesCreated;
    m.finished.push_back(request);
}

// Runs the callbacks of searches done since the last call, apart from update, so the caller
// decides when agents may react. The list is walked by index because a callback can unregister an
// agent, which erases from it and would invalidate iterators.
void NavigationManager::deliverResults() {
    Impl& m = *impl_;
    for (size_t i = 0; i < m.finished.size(); ++i) {
        PathRequest* request = m.finished[i];
        if (request->state != PathRequestIdle && request->callback != nullptr) request->callback(*request);
    }
    m.finished.clear();
}

// Frees the slots nobody needs, closes the gaps and rebuilds the broadphase. With slots A, B and C
// of which B is unused, C moves to the second place and slotCount becomes 2. A build without
// waiters is cancelled here too.
void NavigationManager::cleanup() {
    Impl& m = *impl_;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < m.slotCount; ++i) {
        NavMeshSlot& slot = m.slots[i];
        bool used = slot.waitingCount > 0;
        // Tiles hold a plain pointer to their grid, so freeing a slot that one of them uses,
        // enabled or disabled, would leave it dangling.
        if (!used && slot.grid != nullptr)
            for (const auto& [serial, tile] : m.tiles)
                if (tile->grid == slot.grid.get()) {
                    used = true;
                    break;
                }
        if (!used) {
            m.freeSlot(slot);
            continue;
        }
        if (kept != i) {
            NavMeshSlot& target = m.slots[kept];
            target.meshKey = slot.meshKey;
            target.task = slot.task;
            // Moving the pointer leaves the grid itself where it is, so tiles that use it need no
            // update.
            target.grid = std::move(slot.grid);
            target.delivered = slot.delivered;
            target.tooLarge = slot.tooLarge;
            // Swapped instead of copied, so both slots keep a list whose memory can be reused.
            std::swap(target.waiting, slot.waiting);
            target.waitingCount = slot.waitingCount;
            target.meshAsset = slot.meshAsset;
            // The task and the asset reference now belong to the target. Left here, they would be
            // released or cancelled a second time by a later freeSlot. The counts stay as they
            // are, since the slot has only moved.
            slot.task = nullptr;
            slot.meshAsset = nullptr;
            slot.waitingCount = 0;
            slot.meshKey = 0;
        }
        ++kept;
    }
    m.slotCount = kept;
    // A fresh tree filled from the enabled set alone, as disabled tiles are to stay out of
    // queries.
    m.broadphase = std::make_unique<TileBroadphase>(broadphaseCube(), kTileBroadphaseMinNodeSize);
    for (NavTile* tile : m.enabled) m.broadphase->add(tile, tile->worldBox());
}

// Three outcomes: a delivered grid is passed to the callback before this returns; otherwise the
// user joins the waiters and is called from a later update; or there is no room, and the result is
// false with no callback. A waiting user must withdraw with cancelNavMeshRequest before it goes
// away.
bool NavigationManager::requestNavMesh(int32_t meshKey, Asset* meshAsset, void* user, NavGridCallback callback) {
    Impl& m = *impl_;
    NavMeshSlot* slot = m.findSlot(meshKey);
    // A grid that has arrived but is not delivered does not count as ready: the caller queues
    // behind the earlier waiters, so all are called in asking order.
    if (slot != nullptr && slot->grid != nullptr && slot->delivered) {
        callback(user, slot->grid.get());
        return true;
    }
    if (slot == nullptr) {
        if (m.slotCount >= kMaxNavMeshSlots) {
            log(kModule, LogError, "No room for nav mesh '%s': all %u slots are in use",
                meshAsset != nullptr ? meshAsset->name() : "", kMaxNavMeshSlots);
            return false;
        }
        slot = &m.slots[m.slotCount++];
        slot->meshKey = meshKey;
        slot->task = nullptr;
        slot->grid.reset();
        slot->delivered = false;
        slot->tooLarge = false;
        slot->waitingCount = 0;
        slot->meshAsset = meshAsset;
        // The asset of the first asker is kept for the slot. Later askers with the same key share
        // it, and the asset they pass is not used.
        if (meshAsset != nullptr) meshAsset->retain();
        ++m.slotsWithoutGrid;
    }
    if (slot->waitingCount >= kMaxNavMeshWaiters) {
        log(kModule, LogError, "Too many components wait for nav mesh '%s' (%u)",
            slot->meshAsset != nullptr ? slot->meshAsset->name() : "", kMaxNavMeshWaiters);
        return false;
    }
    // The list grows only when no spare entry is left: after three waiters were served the count
    // is 0 but the size 3, so the next three reuse those entries.
    if (slot->waitingCount == slot->waiting.size()) slot->waiting.emplace_back();
    slot->waiting[slot->waitingCount++] = NavMeshWaiter{user, callback};
    return true;
}

// Withdraws the user's first entry; a user that asked twice must withdraw twice. Unknown keys and
// users are ignored.
void NavigationManager::cancelNavMeshRequest(int32_t meshKey, void* user) {
    Impl& m = *impl_;
    NavMeshSlot* slot = m.findSlot(meshKey);
    if (slot == nullptr) return;
    for (uint32_t w = 0; w < slot->waitingCount; ++w) {
        if (slot->waiting[w].user != user) continue;
        // The rest keep their asking order.
        std::copy(slot->waiting.begin() + w + 1, slot->waiting.begin() + slot->waitingCount, slot->waiting.begin() + w);
        --slot->waitingCount;
        // With nobody left the build is stopped, but the slot stays claimed and counts as one
        // without a grid until it is asked for again or cleanup frees it.
        if (slot->waitingCount == 0 && slot->task != nullptr) {
            if (TaskManager* tasks = m.taskManager()) tasks->cancel(slot->task);
            slot->task = nullptr;
            --m.tasksInFlight;
        }
        return;
    }
}

NavTile* NavigationManager::createTile(const NavGrid* grid, uint32_t sideFlags, uint32_t filterFlags, Entity* entity) {
    return createTile(grid, sideFlags, filterFlags, entityPosition(entity), entityYaw(entity));
}

NavTile* NavigationManager::createTile(const NavGrid* grid, uint32_t sideFlags, uint32_t filterFlags,
                                       const Vector3& position, float yaw) {
    Impl& m = *impl_;
    auto* tile = new NavTile();
    // Borrowed, not copied. Null is allowed and gives a tile without cells, which gets no links.
    tile->grid = grid;
    tile->flags = sideFlags;
    tile->position = position;
    tile->previousPosition = position;
    tile->yaw = yaw;
    tile->filterFlags = filterFlags;
    tile->serial = m.nextSerial++;
    if (grid != nullptr && grid->width != 0 && grid->height != 0) {
        // Every cell counts towards the height range, walkable or not, starting from the first
        // cell so that no artificial limit enters the bounds.
        float low = grid->cells[0].bottomHeight, high = grid->cells[0].topHeight;
        for (uint32_t c = 0; c < grid->cellCount(); ++c) {
            low = std::min(low, grid->cells[c].bottomHeight);
            high = std::max(high, grid->cells[c].topHeight);
        }
        // In cells of one unit from the grid's origin: originX -8 with a width of 16 spans -8 to
        // 8.
        tile->localBounds = BoundingBox::fromMinMax(
            {static_cast<float>(grid->originX), static_cast<float>(grid->originY), low},
            {static_cast<float>(grid->originX + static_cast<int32_t>(grid->width)),
             static_cast<float>(grid->originY + static_cast<int32_t>(grid->height)), high});
    }
    // Comes before the links and the broadphase entry, which both work from the tile's world
    // placement.
    tile->refreshMatrix();
    m.buildTileLinks(*tile);
    m.broadphase->add(tile, tile->worldBox());
    m.enabled.insert(tile);
    m.tiles[tile->serial] = tile;
    return tile;
}

// Does nothing for a tile that is not disabled. The tile may have moved in the meantime, when
// updateTile refreshed no more than its matrix, so its box and links are made from its present
// place.
void NavigationManager::enableTile(NavTile* tile) {
    Impl& m = *impl_;
    if (m.disabled.erase(tile) == 0) return;
    m.enabled.insert(tile);
    tile->refreshMatrix();
    m.broadphase->add(tile, tile->worldBox());
    m.buildTileLinks(*tile);
    tile->flags &= ~NavTileOutOfBroadphase;
}

// Takes the tile out of searches and queries but keeps it alive and findable by serial. Agents
// standing on it keep their cell; their paths are cut.
void NavigationManager::disableTile(NavTile* tile) {
    Impl& m = *impl_;
    if (m.enabled.count(tile) == 0) return;
    m.cutAgentPaths(tile);
    m.enabled.erase(tile);
    m.disabled.insert(tile);
    m.removeTileLinks(*tile);
    m.broadphase->remove(tile);
    tile->flags |= NavTileOutOfBroadphase;
}

bool NavigationManager::isTileEnabled(const NavTile* tile) const {
    return impl_->enabled.count(const_cast<NavTile*>(tile)) != 0;
}

void NavigationManager::removeTile(NavTile* tile) {
    Impl& m = *impl_;
    // A disabled tile has already lost its links and its broadphase entry, so these are undone
    // only for an enabled one.
    if (m.disabled.erase(tile) == 0) {
        m.removeTileLinks(*tile);
        m.broadphase->remove(tile);
        tile->flags |= NavTileOutOfBroadphase;
        m.enabled.erase(tile);
    }
    // Nothing may keep the tile: queued requests from or to it are cancelled, results not yet
    // delivered end before it, and agents let go of their path, cell and tile on it.
    for (size_t i = m.queue.size(); i > 0; --i) {
        // Walking from the back keeps the indices still to come valid after an erase. The
        // cancelled request gets no callback.
        PathRequest* request = m.queue[i - 1];
        if (request->start.tile == tile || request->goal.tile == tile) {
            m.queue.erase(m.queue.begin() + static_cast<std::ptrdiff_t>(i - 1));
            request->state = PathRequestIdle;
        }
    }
    for (PathRequest* request : m.finished)
        for (uint32_t k = 0; k < request->pathLength; ++k)
            if (request->path[k].tile == tile) {
                // Cut at the first cell on the tile, so no later cell can name it either: if cells
                // 2 and 5 of a path are on it, the length becomes 2. A path starting there gets
                // length 0 and its callback still runs.
                request->pathLength = k;
                break;
            }
    for (NavigationComponent* agent : m.agents) agent->forgetTile(tile);
    // Before the delete, as the serial is read from the tile.
    m.tiles.erase(tile->serial);
    delete tile;
}

void NavigationManager::updateTile(NavTile* tile) {
    Impl& m = *impl_;
    tile->refreshMatrix();
    // A disabled tile stays out of the broadphase and without links until it is enabled.
    if (m.enabled.count(tile) == 0) return;
    m.broadphase->update(tile, tile->worldBox());
    m.buildTileLinks(*tile);
}

void NavigationManager::resetTileToEntity(NavTile* tile, Entity* entity) {
    tile->position = entityPosition(entity);
    // Treats the jump as a fresh placement: with no displacement left, the link query does not
    // take the old place into account.
    tile->previousPosition = tile->position;
    tile->yaw = entityYaw(entity);
    updateTile(tile);
}

// Tells whether the tile, shifted by d, would keep its walkable cells clear of those of other
// enabled tiles. Changes nothing on the tile itself.
bool NavigationManager::canMoveTile(NavTile* tile, const Vector3& d) {
    Impl& m = *impl_;
    // A disabled tile is out of the broadphase: the query may still find its neighbours.
    if ((tile->flags & NavTileOutOfBroadphase) != 0) return false;
    m.select(tile->worldBox(d), m.moveSelection);
    if (m.moveSelection.empty()) return false;
    // Rounding to whole units keeps small errors from counting as overlap: an edge at 3.0001
    // against one at 2.9999 gives 3 and 3, which only touch.
    auto snap = [](float v) { return std::floor(v + 0.5f); };
    for (uint32_t j = 0; j < tile->height(); ++j) {
        for (uint32_t i = 0; i < tile->width(); ++i) {
            if (!tile->isWalkable(i, j)) continue;
            BoundingBox a = tile->cellBox(i, j);
            a.min = a.min + d;
            a.max = a.max + d;
            for (NavTile* other : m.moveSelection) {
                if (other == tile) continue;
                for (uint32_t l = 0; l < other->height(); ++l) {
                    for (uint32_t k = 0; k < other->width(); ++k) {
                        if (!other->isWalkable(k, l)) continue;
                        const BoundingBox b = other->cellBox(k, l);
                        // Strict in x and y, so cells side by side do not block each other;
                        // inclusive in z, so cells whose height ranges just touch do. A tile can
                        // therefore pass over or under another.
                        if (snap(a.max.x) > snap(b.min.x) && snap(a.min.x) < snap(b.max.x) &&
                            snap(a.max.y) > snap(b.min.y) && snap(a.min.y) < snap(b.max.y) && b.min.z <= a.max.z &&
                            a.min.z <= b.max.z)
                            return false;
                    }
                }
            }
        }
    }
    return true;
}

// Moves by whole units in x and y and returns what was applied; z is ignored. Each axis is tested
// alone, so a block in one does not stop the other: asking for (2.4, 1.6) with x blocked moves by
// (0, 2).
Vector3 NavigationManager::moveTile(NavTile* tile, const Vector3& displacement) {
    Impl& m = *impl_;
    const int32_t dx = roundAway(displacement.x), dy = roundAway(displacement.y);
    Vector3 applied{0.0f, 0.0f, 0.0f};
    if (dx != 0 && canMoveTile(tile, {static_cast<float>(dx), 0.0f, 0.0f})) applied.x = static_cast<float>(dx);
    if (dy != 0 && canMoveTile(tile, {0.0f, static_cast<float>(dy), 0.0f})) applied.y = static_cast<float>(dy);
    tile->position = tile->position + applied;
    // previousPosition still holds the old place here; the link rebuild uses the difference and
    // then brings it up to date.
    if (applied.x != 0.0f || applied.y != 0.0f) updateTile(tile);
    // Applied steps are whole numbers, so every real move is past 0.5. Paths across the tile name
    // places it has left and have to end before it.
    if (std::sqrt(applied.x * applied.x + applied.y * applied.y) > 0.5f) m.cutAgentPaths(tile);
    return applied;
}

void NavigationManager::snapTile(NavTile* tile) {
    const Vector3 p = tile->position;
    // Halves go up here, unlike in roundAway: -2.5 becomes -2. The height is snapped as well.
    tile->position = {std::floor(p.x + 0.5f), std::floor(p.y + 0.5f), std::floor(p.z + 0.5f)};
    updateTile(tile);
}

void NavigationManager::setTileFilterFlags(NavTile* tile, uint32_t flags) {
    Impl& m = *impl_;
    const uint32_t old = tile->filterFlags;
    if (flags == old) return;
    for (NavigationComponent* agent : m.agents) {
        const uint32_t group = agent->getFilterGroup(), mask = agent->getFilterMask();
        // An agent may use a tile when their bits agree wherever its mask is set. With group 1 and
        // mask 1, flags 3 pass and flags 2 do not, so a change from 3 to 2 cuts the path. A tile
        // that becomes passable leaves existing paths alone.
        if (((old ^ group) & mask) == 0 && ((flags ^ group) & mask) != 0) agent->cutPathAtTile(tile);
    }
    tile->filterFlags = flags;
}

// Improves on bestDistance and leaves it and the result untouched when nothing is nearer, so that
// one search can run over several tiles. The caller sets the starting distance.
bool NavigationManager::findNearestCellOnTile(NavTile* tile, const Vector3& point, float& bestDistance,
                                              NavCellRef& result) const {
    if (tile == nullptr || !tile->hasCells()) return false;
    const NavGrid& grid = *tile->grid;
    const Vector3 local = transformPoint(tile->inverse, point);
    const float gx = local.x - static_cast<float>(grid.originX), gy = local.y - static_cast<float>(grid.originY);
    // Far outside every grid (or NaN): nothing to convert.
    if (!(std::fabs(gx) < 1.0e6f) || !(std::fabs(gy) < 1.0e6f)) return false;
    // The cast cuts towards zero, so negative values go one lower: -0.3 gives cell -1, not 0.
    const int32_t cx = static_cast<int32_t>(gx) - (gx < 0.0f ? 1 : 0);
    const int32_t cy = static_cast<int32_t>(gy) - (gy < 0.0f ? 1 : 0);
    // The neighbour on the side of the nearer edge: 4.3 lies in cell 4 and also tries 3, 4.7 tries
    // 5. A point just off the grid can so still find its edge cell: -0.3 lies in -1 and tries 0.
    const int32_t nx = gx - static_cast<float>(cx) < 0.5f ? cx - 1 : cx + 1;
    const int32_t ny = gy - static_cast<float>(cy) < 0.5f ? cy - 1 : cy + 1;
    const int32_t candidates[3][2] = {{cx, cy}, {nx, cy}, {cx, ny}};
    bool found = false;
    for (const auto& c : candidates) {
        if (c[0] < 0 || c[1] < 0 || c[0] >= static_cast<int32_t>(grid.width) || c[1] >= static_cast<int32_t>(grid.height))
            continue;
        const NavCell& cell = grid.cell(static_cast<uint32_t>(c[0]), static_cast<uint32_t>(c[1]));
        if (!cell.walkable) continue;
        if (!(cell.topHeight - kCellFindHeight <= local.z && local.z <= cell.topHeight + kCellFindHeight)) continue;
        const float ex = static_cast<float>(c[0]) + 0.5f - gx, ey = static_cast<float>(c[1]) + 0.5f - gy,
                    ez = cell.topHeight - local.z;
        const float d = std::sqrt(ex * ex + ey * ey + ez * ez);
        // Strict, so on a tie the earlier candidate, or the earlier tile, stays.
        if (d < bestDistance) {
            bestDistance = d;
            result = NavCellRef{tile, static_cast<uint32_t>(c[0]), static_cast<uint32_t>(c[1])};
            found = true;
        }
    }
    return found;
}

// Asks this one tile directly, without the broadphase, so it works for a disabled tile as well.
// Returns a default reference when no cell is near enough.
NavCellRef NavigationManager::findCellOnTile(NavTile* tile, const Vector3& point) {
    NavCellRef result;
    float best = kCellFindDistance;
    findNearestCellOnTile(tile, point, best, result);
    return result;
}

NavCellRef NavigationManager::findCellAt(const Vector3& point) {
    Impl& m = *impl_;
    const Vector3 reach{1.0f, 1.0f, 1.0f};
    m.select(BoundingBox::fromMinMax(point - reach, point + reach), m.selection);
    NavCellRef result;
    float best = kCellFindDistance;
    // The best distance carries over from tile to tile, so the nearest cell of all wins; at equal
    // distance it is the tile with the lower serial, as the selection is sorted.
    for (NavTile* tile : m.selection) findNearestCellOnTile(tile, point, best, result);
    return result;
}

void NavigationManager::occupyCell(const NavCellRef& ref) {
    // An empty reference or a tile without cells is ignored, so callers can pass their current
    // cell without testing it.
    if (ref.tile != nullptr && ref.tile->hasCells()) ref.tile->occupied.set(cellIndex(ref, ref.tile->width()));
}

void NavigationManager::releaseCell(const NavCellRef& ref) {
    if (ref.tile != nullptr && ref.tile->hasCells()) ref.tile->occupied.reset(cellIndex(ref, ref.tile->width()));
}

bool NavigationManager::isCellOccupied(const NavCellRef& ref) const {
    return ref.tile != nullptr && ref.tile->hasCells() && ref.tile->occupied.test(cellIndex(ref, ref.tile->width()));
}

// Finds disabled tiles too and gives null once a tile was removed. A holder can thus keep the
// serial and ask again instead of keeping a pointer.
NavTile* NavigationManager::findTile(uint32_t serial) const {
    auto found = impl_->tiles.find(serial);
    return found != impl_->tiles.end() ? found->second : nullptr;
}

uint32_t NavigationManager::tileCount() const { return static_cast<uint32_t>(impl_->tiles.size()); }

void NavigationManager::registerAgent(NavigationComponent* agent) {
    auto& agents = impl_->agents;
    // Registering twice has no effect; a second entry would have each path cut called twice.
    if (std::find(agents.begin(), agents.end(), agent) == agents.end()) agents.push_back(agent);
}

void NavigationManager::unregisterAgent(NavigationComponent* agent) {
    Impl& m = *impl_;
    m.agents.erase(std::remove(m.agents.begin(), m.agents.end(), agent), m.agents.end());
    // Its request goes with it: none of the lists may keep it.
    auto owned = [agent](const PathRequest* request) { return request->owner == agent; };
    m.queue.erase(std::remove_if(m.queue.begin(), m.queue.end(), owned), m.queue.end());
    m.finished.erase(std::remove_if(m.finished.begin(), m.finished.end(), owned), m.finished.end());
}

void NavigationManager::queueRequest(PathRequest* request) {
    auto& queue = impl_->queue;
    // Goes before the first request with a higher value: with 1, 2, 2, 5 queued, a new 2 lands
    // before the 5 and after its equals. The request must not be queued already, as duplicates are
    // not looked for.
    auto at = std::find_if(queue.begin(), queue.end(),
                           [request](const PathRequest* queued) { return queued->priority > request->priority; });
    queue.insert(at, request);
    request->state = PathRequestQueued;
}

void NavigationManager::cancelRequest(PathRequest* request) {
    auto& queue = impl_->queue;
    auto at = std::find(queue.begin(), queue.end(), request);
    // A request already taken for its search is no longer here; it keeps its state and its
    // callback still comes.
    if (at == queue.end()) return;
    queue.erase(at);
    request->state = PathRequestIdle;
}

// Searches at once with the manager's own search object, past the queue; the request enters no
// list and its callback is not called from here.
PathSearchResult NavigationManager::findPath(PathRequest& request, const NavCellRef& start, const NavCellRef& goal,
                                             const PathSearchParams& params) {
    return impl_->search.findPath(request, start, goal, params);
}

void NavigationManager::debugDraw(Renderer& renderer) {
    Impl& m = *impl_;
    if (m.engine != nullptr)
        if (RendererShader* program = m.engine->debug3DProgram()) {
            program->bind();
            // Identity matrices, since everything drawn below is given in world coordinates.
            program->setObjectMatrices(kMatrix44Identity, kMatrix33Identity);
        }
    auto box = [&](const Vector3& centre, float half) {
        renderer.drawBox(centre - Vector3{half, half, half}, centre + Vector3{half, half, half});
    };
    const Vector4 cellColour{0.0f, 0.5f, 0.5f, 1.0f}, occupiedColour{1.0f, 0.5f, 0.5f, 1.0f},
        linkColour{1.0f, 0.0f, 0.0f, 1.0f}, pathColour{0.0f, 0.0f, 1.0f, 1.0f}, goalColour{0.5f, 0.5f, 1.0f, 1.0f},
        agentColour{1.0f, 1.0f, 0.0f, 1.0f};
    for (NavTile* tile : m.enabled) {
        renderer.setColor(cellColour);
        for (uint32_t j = 0; j < tile->height(); ++j)
            for (uint32_t i = 0; i < tile->width(); ++i)
                if (tile->isWalkable(i, j)) {
                    const BoundingBox b = tile->cellBox(i, j);
                    renderer.drawBox(b.min, b.max);
                }
        renderer.setColor(occupiedColour);
        for (uint32_t j = 0; j < tile->height(); ++j)
            for (uint32_t i = 0; i < tile->width(); ++i)
                if (tile->occupied.test(j * tile->width() + i))
                    box(tile->cellPoint(i, j, NavCellMean) + Vector3{0.0f, 0.0f, 1.0f}, 0.3f);
        renderer.setColor(linkColour);
        for (const auto& link : tile->links) {
            // Each link once: from the tile of its first end.
            if (link->endA.tile != tile) continue;
            const Vector3 raise{0.0f, 0.0f, 0.5f};
            renderer.drawLine(link->endA.tile->cellPoint(link->endA.column, link->endA.row, NavCellTop) + raise,
                              link->endB.tile->cellPoint(link->endB.column, link->endB.row, NavCellTop) + raise);
        }
    }
    for (NavigationComponent* agent : m.agents) {
        const uint32_t count = agent->getNumPathPoints();
        renderer.setColor(pathColour);
        const Vector3 raise{0.0f, 0.0f, 0.3f};
        // The test for two points also covers an agent without a path, for which nothing is drawn.
        for (uint32_t k = 1; count >= 2 && k < count; ++k)
            renderer.drawLine(agent->getPathPoint(k - 1) + raise, agent->getPathPoint(k) + raise);
        renderer.setColor(goalColour);
        box(agent->getGoalPoint(), 0.1f);
        renderer.setColor(agentColour);
        box(agent->getPosition(), 0.1f);
    }
    renderer.clearCurrentProgram();
}

uint32_t NavigationManager::slotCount() const { return impl_->slotCount; }
uint32_t NavigationManager::slotsWithoutGrid() const { return impl_->slotsWithoutGrid; }
uint32_t NavigationManager::tasksInFlight() const { return impl_->tasksInFlight; }
uint32_t NavigationManager::queuedRequestCount() const { return static_cast<uint32_t>(impl_->queue.size()); }

uint32_t navMeshLoadingCount() { return gNavMeshLoadingCount; }
bool isNavMeshLoading() { return gNavMeshLoadingCount != 0; }
void raiseNavMeshLoadingCount() { ++gNavMeshLoadingCount; }
void lowerNavMeshLoadingCount() {
    // Stops at zero: after a reset, a load that ends late would otherwise wrap the count and make
    // loading seem endless.
    if (gNavMeshLoadingCount > 0) --gNavMeshLoadingCount;
}
void resetNavMeshLoadingCount() { gNavMeshLoadingCount = 0; }

}  // namespace vell
