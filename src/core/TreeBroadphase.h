#pragma once
// An octree over a fixed axis-aligned box holding opaque handles (pointers, ordered by address).
// Each handle is filed in the smallest node that wholly contains the box given with it (node
// min <= box min and box max < node max); boxes leaving the tree's box, or with NaN in them, are
// held by the root. Leaves split on demand while half their edge is at least the minimum node
// size and eight nodes remain in the pool; nodes are never merged. Queries visit handles through
// visitor objects that do their own tests. Single-threaded; a visitor must not change the tree
// it is visiting.

#include "core/math/BoundingBox.h"
#include "core/math/Frustum.h"
#include "core/math/Ray.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <set>

namespace vell {

// Nodes of one tree, allocated when it is made: the root and 1023 splits.
inline constexpr uint32_t kTreeBroadphaseNodeCount = 8192;

// Visitor of TreeBroadphase::queryVisible.
template <typename T>
class TreeBroadphaseVisibilityUser {
public:
    virtual ~TreeBroadphaseVisibilityUser() = default;
    // A handle in a node the frustum reaches.
    virtual void objectVisible(T handle) = 0;
};

// Visitor of TreeBroadphase::select.
template <typename T>
class TreeBroadphaseSelectionUser {
public:
    virtual ~TreeBroadphaseSelectionUser() = default;
    // A handle of the tree; the visitor tests it against the query box itself.
    virtual void objectSelected(T handle, const BoundingBox& queryBox) = 0;
};

// Visitor of TreeBroadphase::queryRay.
template <typename T>
class TreeBroadphaseIntersectionUser {
public:
    virtual ~TreeBroadphaseIntersectionUser() = default;
    // A handle in a node the ray enters; false ends the query.
    virtual bool objectIntersected(T handle, const Ray& ray) = 0;
};

template <typename T>
class TreeBroadphase {
public:
    // Marks a node without children, and a handle the tree does not hold.
    static constexpr uint32_t kNoNode = ~0u;

    // The whole pool is allocated here; the first node is the root with the given box.
    TreeBroadphase(const BoundingBox& box, float minNodeSize)
        : minNodeSize_(minNodeSize), nodes_(std::make_unique<Node[]>(kTreeBroadphaseNodeCount)) {
        nodes_[0].box = BoundingBox::fromMinMax(box.min, box.max);
    }

    // Files a handle; one the tree holds already is re-filed as by update.
    void add(T handle, const BoundingBox& box) {
        if (directory_.count(handle) != 0) {
            update(handle, box);
            return;
        }
        const uint32_t node = findNode(box);
        nodes_[node].objects.insert(handle);
        for (uint32_t n = nodes_[node].parent; n != kNoNode; n = nodes_[n].parent) nodes_[n].subtreeObjects.insert(handle);
        directory_[handle] = node;
    }

    // Re-files a handle after its box changed; a handle the tree does not hold is ignored.
    void update(T handle, const BoundingBox& box) {
        auto entry = directory_.find(handle);
        if (entry == directory_.end()) return;
        const uint32_t oldNode = entry->second;
        const uint32_t newNode = findNode(box);
        if (newNode == oldNode) return;
        nodes_[oldNode].objects.erase(handle);
        nodes_[newNode].objects.insert(handle);
        const uint32_t oldParent = nodes_[oldNode].parent;
        const uint32_t newParent = nodes_[newNode].parent;
        // Siblings share every ancestor; otherwise mend the ancestor sets of both places.
        if (oldParent != newParent) {
            if (oldParent == newNode) {
                nodes_[newNode].subtreeObjects.erase(handle);
            } else if (newParent == oldNode) {
                nodes_[oldNode].subtreeObjects.insert(handle);
            } else {
                for (uint32_t n = oldParent; n != kNoNode; n = nodes_[n].parent) nodes_[n].subtreeObjects.erase(handle);
                for (uint32_t n = newParent; n != kNoNode; n = nodes_[n].parent) nodes_[n].subtreeObjects.insert(handle);
            }
        }
        entry->second = newNode;
    }

    // Takes a handle out; a handle the tree does not hold is ignored.
    void remove(T handle) {
        auto entry = directory_.find(handle);
        if (entry == directory_.end()) return;
        const uint32_t node = entry->second;
        nodes_[node].objects.erase(handle);
        for (uint32_t n = nodes_[node].parent; n != kNoNode; n = nodes_[n].parent) nodes_[n].subtreeObjects.erase(handle);
        directory_.erase(entry);
    }

    // Offers the handles of every node the frustum reaches, each once: a node inside the frustum
    // hands over its whole subtree without testing the nodes below it.
    void queryVisible(const Frustum& frustum, TreeBroadphaseVisibilityUser<T>& visitor) const {
        nodesClassified_ = 0;
        queryVisibleNode(0, frustum, visitor);
    }

    // Offers every handle of the tree, each once, with the query box.
    void select(const BoundingBox& queryBox, TreeBroadphaseSelectionUser<T>& visitor) const {
        for (T handle : nodes_[0].objects) visitor.objectSelected(handle, queryBox);
        for (T handle : nodes_[0].subtreeObjects) visitor.objectSelected(handle, queryBox);
    }

    // Offers the handles of every node the ray enters within the maximum distance, node by node
    // from the root, children in index order. False when a visitor ended the query.
    bool queryRay(const Ray& ray, float maxDistance, TreeBroadphaseIntersectionUser<T>& visitor) const {
        return queryRayNode(0, ray, maxDistance, visitor);
    }

    bool contains(T handle) const { return directory_.count(handle) != 0; }
    size_t objectCount() const { return directory_.size(); }
    float minNodeSize() const { return minNodeSize_; }

    // Read-only view of the structure, for checks and debug drawing: nodes are numbered in pool
    // order, the root is 0 and a node's children are firstChild … firstChild + 7.
    uint32_t nodesUsed() const { return nextFreeNode_; }
    uint32_t nodeOf(T handle) const {
        auto entry = directory_.find(handle);
        return entry == directory_.end() ? kNoNode : entry->second;
    }
    const BoundingBox& nodeBox(uint32_t node) const { return nodes_[node].box; }
    uint32_t nodeParent(uint32_t node) const { return nodes_[node].parent; }
    uint32_t nodeFirstChild(uint32_t node) const { return nodes_[node].firstChild; }
    const std::set<T>& nodeObjects(uint32_t node) const { return nodes_[node].objects; }
    const std::set<T>& nodeSubtreeObjects(uint32_t node) const { return nodes_[node].subtreeObjects; }
    // Nodes the last queryVisible classified against the frustum.
    uint32_t nodesClassified() const { return nodesClassified_; }

private:
    struct Node {
        BoundingBox box;
        std::set<T> objects;         // held here, ascending
        std::set<T> subtreeObjects;  // held by the nodes below, ascending
        uint32_t parent = kNoNode;
        uint32_t firstChild = kNoNode;
    };

    enum Classification { Outside, Intersecting, Inside };

    // The max side is strict; any NaN makes the answer false.
    static bool encloses(const BoundingBox& node, const BoundingBox& box) {
        for (int a = 0; a < 3; ++a)
            if (!(node.min[a] <= box.min[a] && box.max[a] < node.max[a])) return false;
        return true;
    }

    // The smallest node holding the box, splitting leaves on the way; the root when none does.
    uint32_t findNode(const BoundingBox& box) {
        uint32_t node = 0;
        if (!encloses(nodes_[0].box, box)) return 0;
        for (;;) {
            if (nodes_[node].firstChild == kNoNode && !split(node)) return node;
            uint32_t next = kNoNode;
            for (uint32_t k = 0; k < 8; ++k) {
                const uint32_t child = nodes_[node].firstChild + k;
                if (encloses(nodes_[child].box, box)) {
                    next = child;
                    break;
                }
            }
            if (next == kNoNode) return node;
            node = next;
        }
    }

    // Gives a leaf its eight octants; false when it is too small or the pool is short.
    bool split(uint32_t node) {
        const BoundingBox box = nodes_[node].box;
        const Vector3 half = (box.max - box.min) * 0.5f;
        if (half.x < minNodeSize_ || half.y < minNodeSize_ || half.z < minNodeSize_) return false;
        if (kTreeBroadphaseNodeCount - nextFreeNode_ < 8) return false;
        const Vector3 mid = box.min + half;
        const uint32_t first = nextFreeNode_;
        nextFreeNode_ += 8;
        for (uint32_t k = 0; k < 8; ++k) {
            // Bit 0 picks the upper half in y, bit 1 in x, bit 2 in z.
            const bool upperX = (k & 2) != 0, upperY = (k & 1) != 0, upperZ = (k & 4) != 0;
            const Vector3 lo{upperX ? mid.x : box.min.x, upperY ? mid.y : box.min.y, upperZ ? mid.z : box.min.z};
            const Vector3 hi{upperX ? box.max.x : mid.x, upperY ? box.max.y : mid.y, upperZ ? box.max.z : mid.z};
            Node& child = nodes_[first + k];
            child.box = BoundingBox::fromMinMax(lo, hi);
            child.parent = node;
        }
        nodes_[node].firstChild = first;
        return true;
    }

    // As the render objects' box test, with the inside case told apart.
    Classification classify(const BoundingBox& box, const Frustum& frustum) const {
        ++nodesClassified_;
        Classification result = Inside;
        const Vector3& m = box.centre;
        const Vector3& h = box.halfExtents;
        for (uint32_t i = 0; i < kFrustumPlaneCount; ++i) {
            const Plane& plane = frustum.plane(i);
            const Vector3& n = plane.normal;
            const float d = n.x * m.x + n.y * m.y + n.z * m.z + plane.w;
            const float r = std::fabs(n.x) * h.x + std::fabs(n.y) * h.y + std::fabs(n.z) * h.z;
            if (d + r < 0.0f) return Outside;
            if (d - r < 0.0f) result = Intersecting;
        }
        return result;
    }

    void queryVisibleNode(uint32_t index, const Frustum& frustum, TreeBroadphaseVisibilityUser<T>& visitor) const {
        const Node& node = nodes_[index];
        if (node.objects.empty() && node.subtreeObjects.empty()) return;
        const Classification c = classify(node.box, frustum);
        if (c == Outside) return;
        for (T handle : node.objects) visitor.objectVisible(handle);
        if (c == Inside) {
            for (T handle : node.subtreeObjects) visitor.objectVisible(handle);
            return;
        }
        if (node.firstChild == kNoNode) return;
        for (uint32_t k = 0; k < 8; ++k) queryVisibleNode(node.firstChild + k, frustum, visitor);
    }

    bool queryRayNode(uint32_t index, const Ray& ray, float maxDistance,
                      TreeBroadphaseIntersectionUser<T>& visitor) const {
        const Node& node = nodes_[index];
        const Vector3& o = ray.origin;
        const bool originInside = node.box.min.x <= o.x && o.x < node.box.max.x && node.box.min.y <= o.y &&
                                  o.y < node.box.max.y && node.box.min.z <= o.z && o.z < node.box.max.z;
        if (originInside) {
            if (maxDistance < 0.0f) return true;
        } else {
            float t = 0.0f;
            if (!node.box.intersectRay(ray, &t) || t > maxDistance || t < 0.0f) return true;
        }
        for (T handle : node.objects)
            if (!visitor.objectIntersected(handle, ray)) return false;
        if (node.firstChild == kNoNode) return true;
        for (uint32_t k = 0; k < 8; ++k)
            if (!queryRayNode(node.firstChild + k, ray, maxDistance, visitor)) return false;
        return true;
    }

    float minNodeSize_;
    std::unique_ptr<Node[]> nodes_;
    uint32_t nextFreeNode_ = 1;
    std::map<T, uint32_t> directory_;
    mutable uint32_t nodesClassified_ = 0;
};

}  // namespace vell
