#pragma once
// The A* search over the cells of the enabled tiles: within a tile from cell to neighbouring
// cell, between tiles along their links. Nodes come from a fixed pool and the open list is a heap
// ordered as the search's linked lists would be: the smallest g + h first and, among equal
// values, the node created last. Frame thread only; one search at a time.

#include "core/math/Vector3.h"
#include "navigation/NavTile.h"
#include "navigation/NavigationLimits.h"

#include <cstdint>

namespace vell {

struct PathRequest;

struct PathSearchParams {
    bool passBlocked = false;
    uint32_t filterGroup = 1;
    uint32_t filterMask = 1;
    float targetDistance = 0.0f;
    // Clamped to kMaxNodeLimit so that the longest chain fits the request's path.
    uint32_t nodeLimit = 64;
};

enum PathSearchStatus : int32_t {
    PathSearchGoalReached = 0,
    PathSearchPartial = 1,
};

struct PathSearchResult {
    int32_t status = PathSearchPartial;
    uint32_t nodesCreated = 0;
};

// The two points may be joined by a link step: horizontal length within 1 ± 0.1 and height step
// under 0.55, both strict.
bool linkDistanceOk(const Vector3& from, const Vector3& to);
// Whether the side flags let a step from one tile into another: entering is refused through a
// blocked side of the target, leaving through a blocked side only with block-in-out.
bool crossingAllowed(const NavTile& from, const NavTile& to, const Vector3& fromPoint, const Vector3& toPoint);

class PathSearch {
public:
    // Writes the request's path and path length; status 0 when the goal was reached.
    PathSearchResult findPath(PathRequest& request, const NavCellRef& start, const NavCellRef& goal,
                              const PathSearchParams& params);

private:
    struct Node {
        NavCellRef cell;
        Vector3 point;
        float g;
        float h;
        float goalDistance;  // from the point to the goal's, kept for the stop test and the partial pass
        int32_t parent;      // -1 for the start
        bool closed;
    };
    // Nodes in the open list, each as one integer that orders as the search serves them: g + h
    // in its upper half (float bits made to sort as integers), then the node's index reversed, as
    // the index is the creation order and the later node wins ties. The smallest comes first.
    using HeapEntry = uint64_t;

    // Every node can sit in the heap once per improvement of its cost.
    static constexpr uint32_t kHeapCapacity = kMaxSearchNodes * 5;

    uint32_t addNode(const NavCellRef& cell, const Vector3& point, float g, float h, float goalDistance, int32_t parent);
    void pushOpen(uint32_t node);
    bool popOpen(uint32_t& node);
    // Marks the node closed and keeps the nearest goal distances up to date.
    void close(uint32_t node);
    // The closed node a partial search ends at.
    int32_t nearestClosed() const;
    void extractPath(PathRequest& request, uint32_t node) const;

    Node nodes_[kMaxSearchNodes];
    uint32_t nodeCount_ = 0;
    HeapEntry heap_[kHeapCapacity];
    uint32_t heapSize_ = 0;
    uint32_t closed_[kMaxSearchNodes];
    uint32_t closedCount_ = 0;
    // The smallest and second smallest goal distance among the closed nodes, and the node of the
    // smallest: when the two lie clear apart, that node is the partial result without a pass.
    float nearest_ = 0.0f;
    float secondNearest_ = 0.0f;
    int32_t nearestNode_ = -1;
    uint32_t stamp_ = 0;
};

}  // namespace vell
