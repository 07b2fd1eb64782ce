#pragma once
// A static bounding-volume tree over a fixed number of boxed items, built once after the last item
// is added and then queried with line segments. A query gives the ids of the items whose boxes the
// segment may pass through; the caller does the exact test on each candidate.
//
// The record comes from the record allocator, the item and node arrays from the array allocator,
// and each node's index array from the ordinary heap. A query allocates nothing.

#include "core/AllocatorCallbacks.h"
#include "core/math/Vector3.h"

#include <cstdint>

namespace vell {

struct AabbTreeItem {
    uint32_t id = 0;
    Vector3 min;
    Vector3 max;
};

struct AabbTreeNode {
    Vector3 min;
    Vector3 max;
    AabbTreeNode* left = nullptr;  // both null for a leaf
    AabbTreeNode* right = nullptr;
    uint32_t* items = nullptr;  // indices into the tree's item array
    uint32_t count = 0;
};

struct AabbTree {
    AabbTreeItem* items = nullptr;
    uint32_t itemCapacity = 0;
    uint32_t itemCount = 0;
    AabbTreeNode* nodes = nullptr;
    uint32_t nodeCapacity = 0;  // n nodes suffice: a node splits only when each side gets two items
    uint32_t nodeCount = 0;
    Vector3 boundsMin;  // the union of all item boxes
    Vector3 boundsMax;
    AabbTreeNode* root = nullptr;  // null before the build and in a tree without items
};

// The caller supplies room for every item of the tree: the query does not check the capacity.
struct AabbTreeQueryResult {
    uint32_t* ids = nullptr;
    uint32_t capacity = 0;
    uint32_t count = 0;
};

// Null when the record allocator has no room (nothing else is allocated then).
AabbTree* createAabbTree(uint32_t n, const AllocatorCallbacks& recordAllocator,
                         const AllocatorCallbacks& arrayAllocator);
// Adding more than n items is fatal.
void addAabbTreeItem(AabbTree* tree, uint32_t id, const Vector3& min, const Vector3& max);
// Builds the nodes once, after the last item. A tree without items keeps no root.
void buildAabbTree(AabbTree* tree);
// The candidates of the segment from → to, in tree order. A segment whose ends coincide gives the
// items whose boxes hold that point.
void queryAabbTreeSegment(const AabbTree* tree, const Vector3& from, const Vector3& to, AabbTreeQueryResult& result);
// Frees the node index arrays, both arrays and the record; null is ignored.
void destroyAabbTree(AabbTree* tree, const AllocatorCallbacks& recordAllocator,
                     const AllocatorCallbacks& arrayAllocator);

}  // namespace vell
