/*
 * Lets an entity stand on nav tiles, ask for paths and walk them, while its script hears of each
 * tile left and entered. A path call first locates the agent's cell and then queues a request with
 * the manager. The result arrives by callback and becomes a coarse list of cells and a smoothed
 * list of points, and move walks the smoothed list by distance. These steps share the current
 * index, which is -1 while nothing is being walked, the current cell and the entered tile. Script
 * handlers can change that state in the middle of a call, so it is tested again after them.
 */
#include "navigation/NavigationComponent.h"

#include "core/Bitfield.h"
#include "core/HashId.h"
#include "core/Log.h"
#include "core/math/Curves.h"
#include "core/properties/PropertyDefinitions.h"
#include "navigation/NavTileComponent.h"
#include "navigation/NavigationLimits.h"
#include "navigation/NavigationManager.h"
#include "navigation/PathRequest.h"
#include "scene/ComponentManager.h"
#include "scene/ComponentReport.h"
#include "scene/Entity.h"
#include "scene/ScriptCallScope.h"
#include "scene/ScriptComponent.h"
#include "scene/ScriptContext.h"
#include "scene/ScriptObject.h"

#include <algorithm>
#include <cmath>

namespace vell {

NavigationComponent::NavigationComponent(Entity* entity, uint32_t id, const char* name)
    : NavBaseComponent(entity, id, name) {}

NavigationComponent::~NavigationComponent() = default;

uint32_t NavigationComponent::typeId() {
    static const NamedId id("navigation");
    return id;
}

void NavigationComponent::registerType(ComponentManager& manager) {
    manager.beginType("NavigationComponent", static_cast<int32_t>(typeId()), 0);
    manager.setFactory(&NavigationComponent::create);
    PropertyDefinitions* properties = manager.getCurrentTypeProperties();
    // Values are read back by index elsewhere, so the order of these calls has to agree with the
    // property indices of this class.
    properties->addBool("is-blocked", false);
    properties->addBool("is-blocker", false);
    properties->addHashId("target-script", HashId());
    properties->addUInt("max-path-len", 64);
    properties->addFloat("target-distance", 0.0f);
    properties->addUInt("request-priority", 10);
    properties->addBool("pass-closed", true);
    properties->addBool("pass-blocked", false);
    properties->addString("filter-group", "b1");
    properties->addString("filter-mask", "b1");
    properties->addUInt("smoothing-iterations", 1);
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* NavigationComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new NavigationComponent(entity, instanceId, instanceName);
}

void NavigationComponent::onRegister() {
    setRegistered();
    findManager();
    Entity* entity = getEntity();
    const PropertyContainer& p = getProperties();
    const uint32_t target = p.value(TargetScriptProperty).hashId().hash;
    // A zero hash means no explicit target, and the entity's own script component is used. A
    // target that is not a script component leaves the pointer null, and tile changes then go
    // unannounced.
    Component* script = target != 0 ? entity->getComponentById(target)
                                    : entity->getComponentInheritedFrom(ScriptComponent::typeId());
    targetScript_ = script != nullptr && script->isInheritedFrom(ScriptComponent::typeId())
                        ? static_cast<ScriptComponent*>(script)
                        : nullptr;
    if (manager_ != nullptr) manager_->registerAgent(this);
    currentCell_ = NavCellRef{};
    inTile_ = nullptr;
    currentIndex_ = -1;
    // These four are copied once at registration. The other search settings are read for each
    // request, and the smoothing count when a result arrives.
    isBlocker_ = p.value(IsBlockerProperty).boolValue;
    isBlocked_ = p.value(IsBlockedProperty).boolValue;
    filterGroup_ = parseBitfield(p.value(FilterGroupProperty).string().c_str());
    filterMask_ = parseBitfield(p.value(FilterMaskProperty).string().c_str());
}

void NavigationComponent::onUnregister() {
    // The manager holds a plain pointer to the request this component owns, so a queued request
    // must be withdrawn, and the agent unregistered, before the request is freed.
    if (request_ != nullptr && manager_ != nullptr && request_->state == PathRequestQueued)
        manager_->cancelRequest(request_.get());
    // The manager forgets the agent and any result of its request not yet delivered.
    if (manager_ != nullptr) manager_->unregisterAgent(this);
    request_.reset();
    // Needs the manager, so it must happen before forgetManager. The script gets no leave call on
    // this way out.
    if (currentCell_.tile != nullptr) release(currentCell_);
    currentCell_ = NavCellRef{};
    inTile_ = nullptr;
    currentIndex_ = -1;
    finePath_.clear();
    coarsePath_.clear();
    pathTiles_.clear();
    targetScript_ = nullptr;
    forgetManager();
    unregisterTicks();
}

// Only blockers mark cells. Callers use this and release without testing for that themselves.
void NavigationComponent::occupy(const NavCellRef& ref) {
    if (isBlocker_ && manager_ != nullptr) manager_->occupyCell(ref);
}

void NavigationComponent::release(const NavCellRef& ref) {
    if (isBlocker_ && manager_ != nullptr) manager_->releaseCell(ref);
}

// The reference must have a tile; callers test that first or pass cells of a path.
Vector3 NavigationComponent::cellPointOf(const NavCellRef& ref) const {
    return ref.tile->cellPoint(ref.column, ref.row, NavCellMean);
}

// Finds the cell under the agent, takes it for a blocker and announces a change of tile. The tile
// it stood on is tried first, and the whole world only if that gives no cell or when everywhere is
// set. False means that a script call did not end normally, and the caller must then stop. Finding
// no cell is not a failure, so callers test the current cell as well.
bool NavigationComponent::locate(ScriptCallScope& scope, bool everywhere) {
    if (manager_ == nullptr) return true;
    // An agent asked where it is in a world with no tile (none placed, none on its way) stands nowhere.
    if (!toldNoTile_ && manager_->tileCount() == 0 && !isNavMeshLoading()) {
        toldNoTile_ = true;
        reportAtComponent(*this, nullptr, "NavigationComponent", LogWarning,
                          "the world has no nav tile: the agent stands on none and finds no path");
    }
    if (currentCell_.tile != nullptr) {
        // The old cell is given up before the new one is taken, so that a blocker that has moved
        // does not hold both.
        release(currentCell_);
        if (!everywhere) {
            NavTile* tile = currentCell_.tile;
            currentCell_ = NavCellRef{};
            currentCell_ = manager_->findCellOnTile(tile, position_);
        }
    }
    if (currentCell_.tile == nullptr || everywhere) currentCell_ = manager_->findCellAt(position_);
    if (currentCell_.tile != nullptr) occupy(currentCell_);
    // Staying on the same tile skips setInTile, so the script hears nothing.
    return currentCell_.tile == inTile_ || setInTile(scope, currentCell_.tile);
}

// Does not end a path being walked: the next move heads for the same path point, but from the new
// position.
void NavigationComponent::resetPosition(const Vector3& point) {
    ScriptCallScope scope(this);
    position_ = point;
    locate(scope, true);
}

// True means that a request was queued, not that a path exists; the result comes later through
// handlePathResult. The goal is the point of the cell found, which can differ from the point asked
// for.
bool NavigationComponent::calculatePath(const Vector3& point) {
    if (manager_ == nullptr) return false;
    ScriptCallScope scope(this);
    if (!locate(scope, false) || currentCell_.tile == nullptr) return false;
    const NavCellRef goal = manager_->findCellAt(point);
    if (goal.tile == nullptr) return false;
    goalPoint_ = cellPointOf(goal);
    requestPath(goal);
    return true;
}

bool NavigationComponent::calculatePathToTile(Entity* tileEntity, const Vector3& point) {
    if (manager_ == nullptr) return false;
    ScriptCallScope scope(this, {tileEntity});
    if (!locate(scope, false) || currentCell_.tile == nullptr) return false;
    // The search climbs the parents, so an entity below the tile's own entity will do as well.
    NavTileComponent* target = findTileComponent(tileEntity);
    if (target == nullptr) {
        log("NavigationComponent", LogError, "No NavTileComponent found in tile entity.");
        return false;
    }
    const NavCellRef goal = manager_->findCellOnTile(target->getTile(), point);
    if (goal.tile == nullptr) return false;
    goalPoint_ = cellPointOf(goal);
    requestPath(goal);
    return true;
}

// Queues a search from the current cell while the old path stays in place and can still be walked.
// The index at the time of asking is kept, so that the result can be matched to the progress made
// since. A pending stop is withdrawn.
void NavigationComponent::requestPath(const NavCellRef& goal) {
    stopMark_ = false;
    requestIndex_ = currentIndex_;
    if (request_ != nullptr) {
        // The same request object is used again, so it has to leave the queue before its fields
        // are rewritten.
        if (request_->state == PathRequestQueued) manager_->cancelRequest(request_.get());
    } else {
        request_ = std::make_unique<PathRequest>();
    }
    const PropertyContainer& p = getProperties();
    PathRequest& r = *request_;
    r.start = currentCell_;
    r.goal = goal;
    r.isBlocker = isBlocker_;
    r.isBlocked = isBlocked_;
    r.targetDistance = p.value(TargetDistanceProperty).floatValue;
    r.nodeLimit = p.value(MaxPathLenProperty).uintValue;
    r.priority = p.value(RequestPriorityProperty).uintValue;
    r.nodesCreated = 0;
    r.owner = this;
    r.callback = &NavigationComponent::onPathResult;
    r.passBlocked = p.value(PassBlockedProperty).boolValue;
    r.filterGroup = filterGroup_;
    r.filterMask = filterMask_;
    manager_->queueRequest(&r);
}

void NavigationComponent::onPathResult(PathRequest& request) { request.owner->handlePathResult(request); }

void NavigationComponent::handlePathResult(PathRequest& request) {
    // In other states the path being walked stays as it is.
    if (request.state != PathRequestFull && request.state != PathRequestPartial) return;
    // Skip the result's cells the agent has passed since it asked.
    uint32_t skip = 0;
    // The old fine path is still in place and shows which cells were passed. For old cells A A B
    // C, asked at index 0 and now at index 3, a result A B C D matches A and then B before i
    // reaches 3, so skip is 2 and the new path begins at C. If either index is -1, nothing is
    // skipped.
    if (requestIndex_ != -1 && currentIndex_ != -1) {
        uint32_t i = static_cast<uint32_t>(requestIndex_);
        while (skip < request.pathLength && i != static_cast<uint32_t>(currentIndex_) && i < finePath_.size()) {
            if (sameCell(request.path[skip], finePath_[i].cell))
                ++skip;
            else
                ++i;
        }
    }
    // A result whose first remaining cell lies on a tile with this flag is dropped, and the old
    // path is kept. A zero length marks the result as used up.
    if (skip < request.pathLength && (request.path[skip].tile->flags & NavTileOutOfBroadphase) != 0) {
        request.pathLength = 0;
        return;
    }
    coarsePath_.clear();
    finePath_.clear();
    pathTiles_.clear();
    currentIndex_ = -1;
    const uint32_t n = request.pathLength - skip;
    // A single cell gives a single point, so the smoothing count does not matter. With no cells
    // left the agent has no path, and the index stays -1.
    if (n == 1) {
        buildCoarsePath(request, skip);
        buildFinePath(request, skip, 1);
        currentIndex_ = 0;
    } else if (n >= 2) {
        const Vector3 a = cellPointOf(request.path[skip]), b = cellPointOf(request.path[skip + 1]);
        // Drops the first cell when the agent is already nearer to the second than the first is,
        // so that it does not walk back. With cells at 0 and 1, an agent at 0.3 is 0.7 away and
        // skips the first, while one at -0.2 is 1.2 away and keeps it.
        if (length(position_ - b) < length(a - b)) ++skip;
        buildCoarsePath(request, skip);
        buildFinePath(request, skip, getProperties().value(SmoothingIterationsProperty).uintValue);
        currentIndex_ = 0;
    }
    for (uint32_t k = skip; k < request.pathLength; ++k) addPathTile(request.path[k].tile);
    request.pathLength = 0;
}

// One point for each cell from first onwards, without smoothing; move does not walk this list.
void NavigationComponent::buildCoarsePath(const PathRequest& request, uint32_t first) {
    coarsePath_.clear();
    for (uint32_t k = first; k < request.pathLength; ++k)
        coarsePath_.push_back(PathPoint{cellPointOf(request.path[k]), request.path[k]});
}

// Starts and ends at cell points and otherwise passes through the middle of the steps between
// cells. Three cells in line at 0, 1 and 2 give the points 0, 0.5, 1.5 and 2. Each point carries a
// cell, which move uses to track where the agent stands.
void NavigationComponent::buildFinePath(const PathRequest& request, uint32_t first, uint32_t iterations) {
    finePath_.clear();
    if (request.pathLength == 0 || first >= request.pathLength) return;
    iterations = std::min(iterations, kMaxSmoothingIterations);
    const uint32_t last = request.pathLength - 1;
    finePath_.push_back(PathPoint{cellPointOf(request.path[first]), request.path[first]});
    if (first < last) {
        for (uint32_t k = first + 1; k <= last; ++k) {
            const Vector3 q = cellPointOf(request.path[k]);
            const Vector3 a = cellPointOf(request.path[k - 1]) - q;
            const Vector3 b = k == last ? a * -1.0f : cellPointOf(request.path[k + 1]) - q;
            const float dot = a.x * b.x + a.y * b.y + a.z * b.z;
            // Both vectors point away from q, so for unit steps the product is -1 going straight
            // on, 1 turning back and 0 at a right angle. They are not normalised, so these limits
            // suit steps about one unit long. The last cell has no next step and gets the reverse
            // of a, which counts as straight on.
            if (dot >= 0.95f || dot <= -0.95f) {
                finePath_.push_back(PathPoint{q + a * 0.5f, request.path[k]});
                continue;
            }
            // A curve from the middle of the incoming step to the middle of the outgoing one.
            for (uint32_t s = 0; s < iterations; ++s) {
                // t stops short of 1 because the curve's end is the middle of the next step, which
                // the next cell adds itself. Two iterations give t = 0 and 0.5; one gives just the
                // starting point, and zero adds no point for this corner.
                const float t = static_cast<float>(s) / static_cast<float>(iterations);
                finePath_.push_back(PathPoint{
                    evaluateCubicBezier(q + a * 0.5f, q + a * 0.25f, q + b * 0.25f, q + b * 0.5f, t), request.path[k]});
            }
        }
        finePath_.push_back(PathPoint{cellPointOf(request.path[last]), request.path[last]});
    }
}

uint32_t NavigationComponent::moveUnits(float distance) const {
    // NaN and negative distances walk nothing; the count must fit 32 bits.
    if (!(distance > 0.0f)) return 0;
    distance = std::min(distance, kMaxMoveDistance);
    // The fraction is cut off, so a distance below one unit counts as 0.
    return static_cast<uint32_t>(distance * kMoveUnitsPerDistance);
}

// Spends the distance as whole units, point by point. Returns false if there is no path, if the
// path or a stop was completed, or if a script call did not end normally; otherwise true.
bool NavigationComponent::move(float distance) {
    if (currentIndex_ == -1) return false;
    ScriptCallScope scope(this);
    uint32_t budget = moveUnits(distance);
    bool result = true;
    while (budget != 0) {
        Vector3 target;
        // A marked stop leads to the point of the current cell instead of the next path point.
        // Without a cell it leads to the middle of the unit square: (2.3, 5.8) gives (2.5, 5.5),
        // with z kept.
        if (!stopMark_)
            target = finePath_[static_cast<uint32_t>(currentIndex_)].position;
        else if (currentCell_.tile != nullptr)
            target = cellPointOf(currentCell_);
        else
            target = Vector3{std::floor(position_.x) + 0.5f, std::floor(position_.y) + 0.5f, position_.z};
        currentTargetPoint_ = target;
        const uint32_t d = moveUnits(length(target - position_));
        // With a budget of 100, a point 30 away is reached and leaves 70. A point exactly 100 away
        // goes to the other branch, which lands on it but leaves the index for the next call to
        // advance. A point 0 units away is always passed, as the budget is at least 1 here, so the
        // loop cannot hang on it.
        if (d < budget) {
            if (!stopMark_) {
                // A blocker holds the cell it stands in until it reaches a point in another one.
                const NavCellRef& reached = finePath_[static_cast<uint32_t>(currentIndex_)].cell;
                if (!sameCell(reached, currentCell_)) release(currentCell_);
                currentCell_ = reached;
                ++currentIndex_;
                if (currentIndex_ == static_cast<int32_t>(finePath_.size())) {
                    // The last points share the last cell: a blocker keeps standing in it.
                    occupy(currentCell_);
                    currentIndex_ = -1;
                    budget = 0;
                    result = false;
                } else {
                    // The next cell is taken ahead of arrival, so a blocker crossing between cells
                    // holds both for a while.
                    occupy(finePath_[static_cast<uint32_t>(currentIndex_)].cell);
                    budget -= d;
                }
            } else {
                // The cell walked to is given up for the one the agent stops in.
                const NavCellRef& ahead = finePath_[static_cast<uint32_t>(currentIndex_)].cell;
                // If both are the same cell, releasing it would free the cell the agent stops in.
                if (!sameCell(ahead, currentCell_)) release(ahead);
                occupy(currentCell_);
                currentIndex_ = -1;
                budget = 0;
                result = false;
            }
            position_ = target;
        } else {
            // No division by zero here: d is at least the budget, which is not 0. A budget of 25
            // with d at 100 moves a quarter of the way.
            const float t = static_cast<float>(budget) / static_cast<float>(d);
            position_ = position_ * (1.0f - t) + target * t;
            budget = 0;
        }
        // The position is stored before this, so the handlers see the agent where it now is. After
        // a failed call, return at once without touching the members.
        if (currentCell_.tile != inTile_ && !setInTile(scope, currentCell_.tile)) return false;
        // A tile callback may have ended the path.
        if (currentIndex_ == -1) break;
    }
    return result;
}

// Withdraws only a search still in the queue; a path already received can still be walked.
void NavigationComponent::cancelPath() {
    if (request_ != nullptr && manager_ != nullptr && request_->state == PathRequestQueued)
        manager_->cancelRequest(request_.get());
}

void NavigationComponent::removeFromTile() {
    cancelPath();
    stopMark_ = false;
    currentCell_ = NavCellRef{};
    ScriptCallScope scope(this);
    // A null tile announces the leave alone, and the cell is already empty when the handler runs.
    setInTile(scope, nullptr);
}

// Goes by the state of the last request, not by the current index, so walking to the end of the
// path does not change the answer.
bool NavigationComponent::hasPath() const {
    return request_ != nullptr && (request_->state == PathRequestFull || request_->state == PathRequestPartial);
}

bool NavigationComponent::isPartialPath() const {
    return request_ != nullptr && request_->state == PathRequestPartial;
}

NavTileComponent* NavigationComponent::getTileAt(const Vector3& point) {
    if (manager_ == nullptr) return nullptr;
    const NavCellRef cell = manager_->findCellAt(point);
    return cell.tile != nullptr ? findTileComponent(cell.tile->entity) : nullptr;
}

NavTileComponent* NavigationComponent::getCurrentTile() const {
    return inTile_ != nullptr ? findTileComponent(inTile_->entity) : nullptr;
}

// The index counts points of the fine path, not tiles, so neighbouring indices can give the same
// entity. A point whose tile was forgotten gives null.
Entity* NavigationComponent::getPathTileEntity(uint32_t index) const {
    const NavTile* tile = index < finePath_.size() ? finePath_[index].cell.tile : nullptr;
    return tile != nullptr ? tile->entity : nullptr;
}

// Stores the tile before any handler runs, so a handler that asks already gets the new one. False
// means that a call did not end normally and the caller must stop; having no script, or no such
// method, counts as success.
bool NavigationComponent::setInTile(ScriptCallScope& scope, NavTile* tile) {
    NavTile* old = inTile_;
    inTile_ = tile;
    ScriptContext* scripts = getScriptContext();
    if (scripts == nullptr) return true;
    auto call = [&](const char* method, NavTile* argument) {
        // Looked up again for each call, because the leave handler can have changed the target, as
        // unregistering does.
        ScriptObject* object = targetScript_ != nullptr ? targetScript_->getScriptObject() : nullptr;
        if (object == nullptr || !object->hasMethod(method)) return true;
        Entity* entity = argument->entity;
        if (entity != nullptr && entity->getScriptObject() == nullptr) entity->createScriptObject(scripts);
        const ScriptCallResult result = scope.call(targetScript_, method, {entity});
        if (result == ScriptCallResult::Failed) scope.stopOnScriptError();
        return result == ScriptCallResult::Done || result == ScriptCallResult::Missing;
    };
    if (old != nullptr && !call("onTileLeave", old)) return false;
    // The leave handler may have removed the tile (the manager then forgot it here) or put the
    // agent elsewhere: only the tile still entered is announced.
    if (tile != nullptr && inTile_ == tile) return call("onTileEnter", tile);
    return true;
}

// Keeps the list sorted by serial and free of duplicates: adding 5 to 3 and 8 gives 3, 5, 8, and
// adding 8 again changes nothing.
void NavigationComponent::addPathTile(NavTile* tile) {
    auto at = std::lower_bound(pathTiles_.begin(), pathTiles_.end(), tile,
                               [](const NavTile* a, const NavTile* b) { return a->serial < b->serial; });
    if (at == pathTiles_.end() || *at != tile) pathTiles_.insert(at, tile);
}

// Only points still ahead count, so tiles already walked through drop out of the list.
void NavigationComponent::rebuildPathTiles() {
    pathTiles_.clear();
    if (currentIndex_ < 0) return;
    for (size_t k = static_cast<size_t>(currentIndex_); k < finePath_.size(); ++k)
        if (finePath_[k].cell.tile != nullptr) addPathTile(finePath_[k].cell.tile);
}

// Ends the path before the given tile. With the current index at 2 and the tile first met at point
// 5, points 0 to 4 stay. If point 2 itself is on the tile there is nothing to cut before it, so
// the stop mark makes move lead the agent to its current cell instead.
void NavigationComponent::cutPathAtTile(NavTile* tile) {
    if (currentIndex_ == -1) return;
    if (std::find(pathTiles_.begin(), pathTiles_.end(), tile) == pathTiles_.end()) return;
    size_t k = static_cast<size_t>(currentIndex_);
    while (k < finePath_.size() && finePath_[k].cell.tile != tile) ++k;
    if (k == finePath_.size()) return;
    if (k == static_cast<size_t>(currentIndex_))
        stopMark_ = true;
    else
        finePath_.resize(k);
    rebuildPathTiles();
}

// Drops the agent's references to a tile without calling the script. Whether the agent stands on
// it is noted first, because the current cell is cleared only further down.
void NavigationComponent::forgetTile(NavTile* tile) {
    const bool standing = currentCell_.tile == tile;
    if (currentIndex_ != -1) {
        size_t k = static_cast<size_t>(currentIndex_);
        while (k < finePath_.size() && finePath_[k].cell.tile != tile) ++k;
        if (standing || k == static_cast<size_t>(currentIndex_)) {
            // Nothing left to walk: the agent stops where it is.
            finePath_.resize(static_cast<size_t>(currentIndex_));
            currentIndex_ = -1;
            stopMark_ = false;
        } else if (k < finePath_.size()) {
            // Only the part before the tile stays: with the tile first met at point 4, points 0 to
            // 3 are still walked.
            finePath_.resize(k);
        }
    }
    // Points already walked can still name the tile. They keep their positions and lose only the
    // cell, so the indices stay valid.
    for (PathPoint& point : finePath_)
        if (point.cell.tile == tile) point.cell = NavCellRef{};
    for (PathPoint& point : coarsePath_)
        if (point.cell.tile == tile) point.cell = NavCellRef{};
    pathTiles_.erase(std::remove(pathTiles_.begin(), pathTiles_.end(), tile), pathTiles_.end());
    if (standing) currentCell_ = NavCellRef{};
    if (inTile_ == tile) inTile_ = nullptr;
    if (request_ != nullptr) {
        // The request may still be queued, so its two ends must not keep pointing at the tile.
        if (request_->start.tile == tile) request_->start = NavCellRef{};
        if (request_->goal.tile == tile) request_->goal = NavCellRef{};
    }
}

// Returns the nearest tile component on the entity or its ancestors. An entity without a parent
// ends the climb and is not examined itself; a null entity gives null, so callers may pass a
// tile's entity untested.
NavTileComponent* findTileComponent(Entity* entity) {
    for (; entity != nullptr && entity->hasParent(); entity = entity->getParent()) {
        Component* component = findComponentOfTypeChecked(entity, NavTileComponent::typeId());
        if (component != nullptr) return static_cast<NavTileComponent*>(component);
    }
    return nullptr;
}

}  // namespace vell
