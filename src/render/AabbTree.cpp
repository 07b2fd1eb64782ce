/*
 * Builds a tree of boxes over items and collects the items a segment may meet. The calls go in
 * order: createAabbTree sizes both arrays, addAabbTreeItem fills the items and grows the bounds,
 * buildAabbTree makes the root and splits it, and only then do queries find something. Nodes come
 * from the fixed array through takeNode and hold item indices, not items. A query walks down from
 * the root, dropping a node as soon as its box is missed.
 */
#include "render/AabbTree.h"

#include "core/Log.h"
#include "core/math/BoundingBox.h"
#include "core/math/Ray.h"

#include <cfloat>
#include <new>

namespace vell {

namespace {

constexpr const char* kModule = "AabbTree";

// A child with this many items or more is split in turn.
constexpr uint32_t kMinSplitCount = 4;

// Compares with <=, so boxes that only touch overlap, and flat or point-sized boxes work too.
bool boxesOverlap(const Vector3& aMin, const Vector3& aMax, const Vector3& bMin, const Vector3& bMax) {
    return aMin.x <= bMax.x && bMin.x <= aMax.x && aMin.y <= bMax.y && bMin.y <= aMax.y && aMin.z <= bMax.z &&
           bMin.z <= aMax.z;
}

void setNodeBox(AabbTree* tree, AabbTreeNode* node) {
    // Starts inside out, so the first item's box replaces both corners.
    node->min = Vector3{FLT_MAX, FLT_MAX, FLT_MAX};
    node->max = Vector3{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (uint32_t i = 0; i < node->count; ++i) {
        const AabbTreeItem& item = tree->items[node->items[i]];
        node->min = componentMin(node->min, item.min);
        node->max = componentMax(node->max, item.max);
    }
}

AabbTreeNode* takeNode(AabbTree* tree) {
    if (tree->nodeCount == tree->nodeCapacity) fatal(kModule, "Node array of %u exhausted", tree->nodeCapacity);
    AabbTreeNode* node = &tree->nodes[tree->nodeCount++];
    *node = AabbTreeNode{};
    return node;
}

// Divides the node's items at the mean of their box centres along one axis, then does the same to
// each child that is large enough.
void splitNode(AabbTree* tree, AabbTreeNode* node) {
    const uint32_t c = node->count;
    Vector3 mean;
    for (uint32_t i = 0; i < c; ++i) {
        const AabbTreeItem& item = tree->items[node->items[i]];
        mean += (item.min + item.max) * 0.5f;
    }
    mean /= static_cast<float>(c);

    // The longest extent; ties go to the later axis.
    const Vector3 extent = node->max - node->min;
    int axis = 2;
    if (extent.x > extent.y && extent.x > extent.z)
        axis = 0;
    else if (extent.y > extent.z)
        axis = 1;

    auto goesLeft = [&](uint32_t index) {
        const AabbTreeItem& item = tree->items[index];
        return (item.min[axis] + item.max[axis]) * 0.5f < mean[axis];
    };
    uint32_t leftCount = 0;
    for (uint32_t i = 0; i < c; ++i) leftCount += goesLeft(node->items[i]) ? 1 : 0;
    const uint32_t rightCount = c - leftCount;
    // With centres 0, 1, 2, 3 and 14 the mean is 4, so four go left and one right, and the node
    // stays a leaf. Items sharing one centre all fall on one side and end the same way.
    if (leftCount < 2 || rightCount < 2) return;

    AabbTreeNode* left = takeNode(tree);
    AabbTreeNode* right = takeNode(tree);
    left->items = new uint32_t[leftCount];
    right->items = new uint32_t[rightCount];
    // The same test as in the count, so each array is filled exactly; items keep their order on
    // both sides.
    for (uint32_t i = 0; i < c; ++i) {
        const uint32_t index = node->items[i];
        AabbTreeNode* side = goesLeft(index) ? left : right;
        side->items[side->count++] = index;
    }
    // The boxes must be set before the recursion, which picks its axis from them.
    setNodeBox(tree, left);
    setNodeBox(tree, right);
    node->left = left;
    node->right = right;
    if (left->count >= kMinSplitCount) splitNode(tree, left);
    if (right->count >= kMinSplitCount) splitNode(tree, right);
}

struct SegmentQuery {
    const AabbTree* tree;
    Vector3 boxMin;
    Vector3 boxMax;
    Ray ray;
    bool point;  // both ends coincide: only the overlap with the point counts
    AabbTreeQueryResult* result;

    // The ray has no end, so the box test is what limits the search to the segment's surroundings.
    // The ray test in turn drops boxes off the line: from (0, 0, 0) to (10, 10, 0), a box from (8,
    // 0, 0) to (9, 1, 0) lies within the segment's box but is missed.
    bool meets(const Vector3& min, const Vector3& max) const {
        if (!boxesOverlap(boxMin, boxMax, min, max)) return false;
        return point || BoundingBox::fromMinMax(min, max).intersectsRay(ray);
    }

    void visit(const AabbTreeNode* node) const {
        if (!meets(node->min, node->max)) return;
        if (node->left == nullptr) {
            for (uint32_t i = 0; i < node->count; ++i) {
                const AabbTreeItem& item = tree->items[node->items[i]];
                if (meets(item.min, item.max)) result->ids[result->count++] = item.id;
            }
            return;
        }
        visit(node->left);
        visit(node->right);
    }
};

// Frees only the index arrays; the nodes themselves belong to the tree's node array.
void freeNodeArrays(AabbTreeNode* node) {
    if (node == nullptr) return;
    freeNodeArrays(node->left);
    freeNodeArrays(node->right);
    delete[] node->items;
    node->items = nullptr;
}

}  // namespace

AabbTree* createAabbTree(uint32_t n, const AllocatorCallbacks& recordAllocator,
                         const AllocatorCallbacks& arrayAllocator) {
    void* memory = allocateFrom(recordAllocator, sizeof(AabbTree));
    if (memory == nullptr) {
        log(kModule, LogError, "No room for a tree of %u items", n);
        return nullptr;
    }
    auto* tree = new (memory) AabbTree();
    tree->itemCapacity = n;
    tree->nodeCapacity = n;
    if (n > 0) {
        tree->items = static_cast<AabbTreeItem*>(allocateFrom(arrayAllocator, n * sizeof(AabbTreeItem)));
        tree->nodes = static_cast<AabbTreeNode*>(allocateFrom(arrayAllocator, n * sizeof(AabbTreeNode)));
        if (tree->items == nullptr || tree->nodes == nullptr) fatal(kModule, "No room for the arrays of %u items", n);
    }
    tree->boundsMin = Vector3{FLT_MAX, FLT_MAX, FLT_MAX};
    tree->boundsMax = Vector3{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    return tree;
}

void addAabbTreeItem(AabbTree* tree, uint32_t id, const Vector3& min, const Vector3& max) {
    if (tree->itemCount == tree->itemCapacity) fatal(kModule, "More than %u items added", tree->itemCapacity);
    tree->items[tree->itemCount++] = AabbTreeItem{id, min, max};
    tree->boundsMin = componentMin(tree->boundsMin, min);
    tree->boundsMax = componentMax(tree->boundsMax, max);
}

void buildAabbTree(AabbTree* tree) {
    // Without items there is no root: node 0 would be written into an empty array.
    if (tree->itemCount == 0) return;
    AabbTreeNode* root = takeNode(tree);
    root->min = tree->boundsMin;
    root->max = tree->boundsMax;
    root->items = new uint32_t[tree->itemCount];
    root->count = tree->itemCount;
    for (uint32_t i = 0; i < tree->itemCount; ++i) root->items[i] = i;
    tree->root = root;
    // No size check is needed: fewer than 4 items cannot give both sides two, so the root stays a
    // leaf.
    splitNode(tree, root);
}

void queryAabbTreeSegment(const AabbTree* tree, const Vector3& from, const Vector3& to, AabbTreeQueryResult& result) {
    result.count = 0;
    if (tree->root == nullptr) return;
    const Vector3 delta = to - from;
    // A zero delta cannot be normalised, so the ray gets a substitute direction that meets never
    // uses.
    const bool point = lengthSquared(delta) == 0.0f;
    const SegmentQuery query{tree, componentMin(from, to), componentMax(from, to),
                             Ray(from, point ? kVector3UnitZ : normalise(delta)), point, &result};
    query.visit(tree->root);
}

void destroyAabbTree(AabbTree* tree, const AllocatorCallbacks& recordAllocator,
                     const AllocatorCallbacks& arrayAllocator) {
    if (tree == nullptr) return;
    // Has to come first, since it walks the nodes that the next line frees.
    freeNodeArrays(tree->root);
    // Sizes use the capacities, as the allocation did, not the counts.
    if (tree->nodes != nullptr) freeTo(arrayAllocator, tree->nodes, tree->nodeCapacity * sizeof(AabbTreeNode));
    if (tree->items != nullptr) freeTo(arrayAllocator, tree->items, tree->itemCapacity * sizeof(AabbTreeItem));
    tree->~AabbTree();
    freeTo(recordAllocator, tree, sizeof(AabbTree));
}

}  // namespace vell
