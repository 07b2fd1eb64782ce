/*
 * Best-first search for a route over the cells of linked tiles, ordered by distance travelled plus
 * an estimate of the distance left. findPath opens the start cell, then repeatedly takes the
 * cheapest open node, closes it and opens its neighbours, first inside the tile and then across
 * links. It ends by walking parent indices back from the goal, or from the closed node nearest to
 * it, into the request. The node pool, heap and closed list are reset for each search, while the
 * visited marks live in the tiles' own search slots, so one search must finish before another uses
 * the same tiles.
 */
#include "navigation/PathSearch.h"

#include "core/Log.h"
#include "core/math/Transform.h"
#include "navigation/NavGrid.h"
#include "navigation/PathRequest.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>

namespace vell {

namespace {

// A float's bits as an integer of the same order (negatives flipped whole, positives above them).
// Zero is made positive first, as -0 and +0 compare equal.
uint64_t orderedBits(float value) {
    // For example 1.0f (0x3f800000) becomes 0xbf800000 and -1.0f (0xbf800000) becomes 0x407fffff,
    // so the integers compare as the floats do.
    const uint32_t bits = std::bit_cast<uint32_t>(value + 0.0f);
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

bool isOccupied(const NavCellRef& ref) { return ref.tile->occupied.test(cellIndex(ref, ref.tile->width())); }

}  // namespace

// The horizontal gap must be one unit within the tolerance, in any direction; height is tested
// separately, and a difference of exactly kMaxStepHeight fails.
bool linkDistanceOk(const Vector3& from, const Vector3& to) {
    const float dx = to.x - from.x, dy = to.y - from.y;
    const float horizontal = std::sqrt(dx * dx + dy * dy);
    return std::fabs(horizontal - 1.0f) < kLinkLengthTolerance && std::fabs(to.z - from.z) < kMaxStepHeight;
}

// Turns the step into each tile's local frame and tests the dominant axis alone; when both
// components are equal in size, y decides. Entering is checked whenever the target has side flags,
// leaving only when the source also has NavTileBlockInOut.
bool crossingAllowed(const NavTile& from, const NavTile& to, const Vector3& fromPoint, const Vector3& toPoint) {
    const Vector3 d = toPoint - fromPoint;
    if ((from.flags & NavTileBlockInOut) != 0 && (from.flags & NavTileSideFlags) != 0) {
        const Vector3 local = transformDirection(from.inverse, d);
        if (std::fabs(local.x) > std::fabs(local.y)) {
            // The signs are mirrored against the entry test below, so a flag closes the same edge
            // both ways: NavTileNegXBlocked stops a step out towards local +x and a step in
            // towards local -x.
            if (local.x > 0.0f && (from.flags & NavTileNegXBlocked) != 0) return false;
            if (local.x < 0.0f && (from.flags & NavTilePosXBlocked) != 0) return false;
        } else {
            if (local.y > 0.0f && (from.flags & NavTileNegYBlocked) != 0) return false;
            if (local.y < 0.0f && (from.flags & NavTilePosYBlocked) != 0) return false;
        }
    }
    if ((to.flags & NavTileSideFlags) != 0) {
        const Vector3 local = transformDirection(to.inverse, d);
        if (std::fabs(local.x) > std::fabs(local.y)) {
            if (local.x < 0.0f && (to.flags & NavTileNegXBlocked) != 0) return false;
            if (local.x > 0.0f && (to.flags & NavTilePosXBlocked) != 0) return false;
        } else {
            if (local.y < 0.0f && (to.flags & NavTileNegYBlocked) != 0) return false;
            if (local.y > 0.0f && (to.flags & NavTilePosYBlocked) != 0) return false;
        }
    }
    return true;
}

uint32_t PathSearch::addNode(const NavCellRef& cell, const Vector3& point, float g, float h, float goalDistance,
                             int32_t parent) {
    if (nodeCount_ >= kMaxSearchNodes) fatal("PathSearch", "Search node pool exhausted");
    const uint32_t index = nodeCount_++;
    // Field by field: a whole record built aside and copied in stalls on the partial stores.
    Node& node = nodes_[index];
    node.cell = cell;
    node.point = point;
    node.g = g;
    node.h = h;
    node.goalDistance = goalDistance;
    node.parent = parent;
    node.closed = false;
    // Marks the cell as visited in this search, so that reaching it again finds this node instead
    // of adding a second one.
    cell.tile->searchSlots[cellIndex(cell, cell.tile->width())] = {stamp_, index};
    return index;
}

void PathSearch::pushOpen(uint32_t node) {
    if (heapSize_ >= kHeapCapacity) fatal("PathSearch", "Search heap exhausted");
    // The cost fills the high half and the complemented index the low half. At equal cost the
    // newer node therefore comes out first: node 5 gives 0xfffffffa, below node 3's 0xfffffffc.
    heap_[heapSize_++] = orderedBits(nodes_[node].g + nodes_[node].h) << 32 | (0xffffffffu - node);
    std::push_heap(heap_, heap_ + heapSize_, std::greater<uint64_t>{});
}

bool PathSearch::popOpen(uint32_t& node) {
    while (heapSize_ > 0) {
        std::pop_heap(heap_, heap_ + heapSize_, std::greater<uint64_t>{});
        const HeapEntry entry = heap_[--heapSize_];
        const uint32_t index = 0xffffffffu - static_cast<uint32_t>(entry);
        // A cost only ever drops, so a node's cheapest entry comes out first and closes it: any
        // other entry of a closed node is one left behind.
        if (nodes_[index].closed) continue;
        node = index;
        return true;
    }
    return false;
}

// Also keeps the two smallest goal distances seen, from which nearestClosed tells whether a near
// tie exists. An equal distance leaves nearestNode_ alone but makes the gap zero, which forces the
// full pass.
void PathSearch::close(uint32_t node) {
    nodes_[node].closed = true;
    closed_[closedCount_++] = node;
    const float d = nodes_[node].goalDistance;
    if (d < nearest_) {
        secondNearest_ = nearest_;
        nearest_ = d;
        nearestNode_ = static_cast<int32_t>(node);
    } else if (d < secondNearest_) {
        secondNearest_ = d;
    }
}

int32_t PathSearch::nearestClosed() const {
    // With no other closed node within the tie margin of the nearest, the pass below would pick
    // it whatever the order: it replaces any earlier choice and nothing replaces it.
    if (nearestNode_ < 0 || secondNearest_ - nearest_ >= 0.00001f) return nearestNode_;
    // The most recently closed first; near ties go to the cheaper node.
    int32_t chosen = -1;
    float best = std::numeric_limits<float>::infinity();
    for (uint32_t k = closedCount_; k > 0; --k) {
        const Node& node = nodes_[closed_[k - 1]];
        const float d = node.goalDistance;
        if (chosen < 0 || best - d >= 0.00001f) {
            chosen = static_cast<int32_t>(closed_[k - 1]);
            best = d;
        } else if (std::fabs(best - d) < 0.00001f && node.g < nodes_[chosen].g) {
            // With two nodes at distance 2.0, the later closed with g 5 and the earlier with g 3,
            // the pass meets the later one first and then changes to the earlier here.
            chosen = static_cast<int32_t>(closed_[k - 1]);
            best = d;
        }
    }
    return chosen;
}

// Counts the chain first so that the cells can be written from the back, leaving them in travel
// order. A chain above kMaxPathLength keeps the cells nearest to the given node.
void PathSearch::extractPath(PathRequest& request, uint32_t node) const {
    uint32_t length = 0;
    for (int32_t n = static_cast<int32_t>(node); n >= 0; n = nodes_[n].parent) ++length;
    length = std::min(length, kMaxPathLength);
    request.pathLength = length;
    int32_t n = static_cast<int32_t>(node);
    for (uint32_t i = length; i > 0 && n >= 0; --i, n = nodes_[n].parent) request.path[i - 1] = nodes_[n].cell;
}

PathSearchResult PathSearch::findPath(PathRequest& request, const NavCellRef& start, const NavCellRef& goal,
                                      const PathSearchParams& params) {
    PathSearchResult result;
    request.pathLength = 0;
    // Answered before the search state is touched: a path of one cell and no nodes created.
    if (sameCell(start, goal)) {
        request.path[0] = goal;
        request.pathLength = 1;
        result.status = PathSearchGoalReached;
        return result;
    }
    if (start.tile == nullptr || goal.tile == nullptr || !start.tile->hasCells() || !goal.tile->hasCells())
        return result;

    const uint32_t nodeLimit = std::min(params.nodeLimit, kMaxNodeLimit);
    // A new stamp makes the marks of earlier searches stale without clearing any tile; zero is
    // skipped when the counter wraps.
    if (++stamp_ == 0) stamp_ = 1;
    nodeCount_ = 0;
    heapSize_ = 0;
    closedCount_ = 0;
    nearest_ = secondNearest_ = std::numeric_limits<float>::infinity();
    nearestNode_ = -1;
    const Vector3 goalPoint = goal.tile->meanPoint(goal.column, goal.row);
    const Vector3& startPoint = start.tile->meanPoint(start.column, start.row);
    pushOpen(addNode(start, startPoint, 0.0f, 0.0f, distance(goalPoint, startPoint), -1));

    uint32_t created = 0;
    for (;;) {
        uint32_t n = 0;
        if (!popOpen(n)) break;
        close(n);
        const NavCellRef cell = nodes_[n].cell;
        const Vector3 p = nodes_[n].point;
        const float gHere = nodes_[n].g;
        // Tested after closing, so this node still counts as a candidate for the partial path. The
        // limit is checked once per expansion, which adds at most four nodes: with a limit of 64
        // and 63 created, the total can reach 67. Coming closer than targetDistance also stops
        // here and reports a partial result.
        if (!(created < nodeLimit && nodes_[n].goalDistance - params.targetDistance >= 0.0f)) break;

        // Each neighbour is searched as it is found: finding does not depend on the search's
        // state, so the order is that of collecting all first.
        int32_t goalNode = -1;
        auto search = [&](const NavCellRef& m, const Vector3& q) {
            NavTile::SearchSlot& slot = m.tile->searchSlots[cellIndex(m, m.tile->width())];
            const float g = gHere + distance(p, q);
            if (slot.stamp == stamp_) {
                Node& existing = nodes_[slot.node];
                // A cheaper way to an open node lowers its g and pushes it again; the old heap
                // entry stays and popOpen skips it later. Closed nodes are never reopened.
                if (!existing.closed && existing.g > g) {
                    existing.g = g;
                    existing.parent = static_cast<int32_t>(n);
                    pushOpen(slot.node);
                }
                return;
            }
            const float toGoal = distance(goalPoint, q);
            // The tile's multiplier scales the estimate only, never the travelled distance in g.
            const uint32_t added = addNode(m, q, g, toGoal * m.tile->costMultiplier, toGoal, static_cast<int32_t>(n));
            ++created;
            pushOpen(added);
            if (sameCell(m, goal)) goalNode = static_cast<int32_t>(added);
        };

        NavTile& tile = *cell.tile;
        const uint32_t width = tile.grid->width;
        const uint32_t c = cellIndex(cell, width);
        const uint8_t steps = tile.gridSteps(c);
        uint32_t count = 0;
        auto tryGrid = [&](uint32_t column, uint32_t row) {
            const uint32_t there = row * width + column;
            // An occupied neighbour is not counted, which leaves its place free for a link. As
            // links apply the same test, an occupied goal is never reached unless it is the start.
            if (tile.occupied.test(there)) return;
            ++count;
            search(NavCellRef{&tile, column, row}, tile.meanPoint(column, row));
        };
        // There is no bounds check here, so the step bits must already exclude moves off the grid;
        // row - 1 at row 0 would wrap round.
        if ((steps & 1) != 0) tryGrid(cell.column, cell.row + 1);
        if ((steps & 2) != 0) tryGrid(cell.column, cell.row - 1);
        if ((steps & 4) != 0) tryGrid(cell.column + 1, cell.row);
        if ((steps & 8) != 0) tryGrid(cell.column - 1, cell.row);
        // Grid steps and links together give at most four neighbours, and those visited before
        // count as well.
        if (count < 4) {
            uint32_t linkCount = 0;
            const uint16_t* cellLinks = tile.cellLinks(c, linkCount);
            for (uint32_t l = 0; l < linkCount; ++l) {
                const NavTileExternalLink* link = tile.links[cellLinks[l]].get();
                NavCellRef candidate;
                // A link can be walked from either end, so the candidate is whichever end is not
                // this cell.
                if (sameCell(link->endA, cell))
                    candidate = link->endB;
                else if (sameCell(link->endB, cell))
                    candidate = link->endA;
                else
                    continue;
                const NavTile& other = *candidate.tile;
                // The bits selected by the mask must be equal in the tile and the request: flags 5
                // against group 1 pass with mask 1 but fail with mask 4. Only link targets are
                // tested, not the start tile.
                if (((other.filterFlags ^ params.filterGroup) & params.filterMask) != 0) continue;
                const Vector3& q = other.meanPoint(candidate.column, candidate.row);
                if (!linkDistanceOk(p, q)) continue;
                if (!params.passBlocked && !crossingAllowed(tile, other, p, q)) continue;
                if (isOccupied(candidate)) continue;
                search(candidate, q);
                if (++count == 4) break;
            }
        }

        // The goal ends the search as soon as it is opened, without waiting to be the cheapest
        // node, and even if this expansion used up the node limit.
        if (goalNode >= 0) {
            extractPath(request, static_cast<uint32_t>(goalNode));
            result.status = PathSearchGoalReached;
            result.nodesCreated = created;
            return result;
        }
    }

    // Reached when the open nodes run out, the limit is hit or the target distance is met. The
    // start is closed first, so an unreachable goal can still yield a path of just the start cell.
    const int32_t chosen = nearestClosed();
    if (chosen >= 0) extractPath(request, static_cast<uint32_t>(chosen));
    result.status = PathSearchPartial;
    result.nodesCreated = created;
    return result;
}

}  // namespace vell
