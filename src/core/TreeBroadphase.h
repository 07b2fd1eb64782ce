#pragma once
// An octree over a fixed axis-aligned box holding opaque handles (pointers, ordered by address).
// Each handle is filed in the smallest node that wholly contains the box given with it (node
// min <= box min and box max < node max); boxes leaving the tree's box, or with NaN in them, are
// held by the root. Leaves split on demand while half their edge is at least the minimum node
// size and eight nodes remain in the pool; nodes are never merged. Queries visit handles through
// visitor objects that do their own tests. Single-threaded; a visitor must not change the tree
// it is visiting.
//
// A node keeps its own handles in a flat array in ascending address order, and a count of the
// handles in it and below it is kept apart from the nodes, so that queries skip empty children
// without reading them; a query that hands over a whole subtree walks it depth first (a node's own
// handles, then children 0 to 7), so the order is by node, and within a node by address. Handles
// find their node through an open-addressing table. Memory is taken only while filing handles (add,
// update), never by queries or removal.

#include "core/math/BoundingBox.h"
#include "core/math/Frustum.h"
#include "core/math/Ray.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace vell {

// Nodes of one tree at most: the root and 1023 splits. The node tables grow with the splits,
// from room for the root and kTreeBroadphaseInitialSplits splits.
inline constexpr uint32_t kTreeBroadphaseNodeCount = 8192;
inline constexpr uint32_t kTreeBroadphaseInitialSplits = 8;

// Visitor of TreeBroadphase::queryVisible.
template <typename T>
class TreeBroadphaseVisibilityUser {
public:
    virtual ~TreeBroadphaseVisibilityUser() = default;
    // A handle in a node the frustum reaches.
    virtual void objectVisible(T handle) = 0;
    // The handles of one node the frustum reaches, ascending. By default each handle goes to
    // objectVisible.
    virtual void objectsVisible(const T* handles, size_t count) {
        for (size_t i = 0; i < count; ++i) objectVisible(handles[i]);
    }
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
    static_assert(std::is_pointer_v<T>, "handles are addresses; null marks an empty directory slot");

public:
    // Marks a node without children, and a handle the tree does not hold.
    static constexpr uint32_t kNoNode = ~0u;

    // The first node is the root with the given box.
    TreeBroadphase(const BoundingBox& box, float minNodeSize) : minNodeSize_(minNodeSize) {
        growNodes(1 + 8 * kTreeBroadphaseInitialSplits);
        setBox(0, BoundingBox::fromMinMax(box.min, box.max));
    }

    // Files a handle (not null); one the tree holds already is re-filed as by update.
    void add(T handle, const BoundingBox& box) {
        if (directory_.find(handle) != kNoNode) {
            update(handle, box);
            return;
        }
        const uint32_t node = findNode(box);
        insertInto(node, handle);
        for (uint32_t n = node; n != kNoNode; n = nodes_[n].parent) ++held_[n];
        directory_.insert(handle, node);
    }

    // Re-files a handle after its box changed; a handle the tree does not hold is ignored.
    void update(T handle, const BoundingBox& box) {
        uint32_t* entry = directory_.findSlot(handle);
        if (entry == nullptr) return;
        const uint32_t oldNode = *entry;
        const uint32_t newNode = findNode(box);
        if (newNode == oldNode) return;
        eraseFrom(oldNode, handle);
        insertInto(newNode, handle);
        for (uint32_t n = oldNode; n != kNoNode; n = nodes_[n].parent) --held_[n];
        for (uint32_t n = newNode; n != kNoNode; n = nodes_[n].parent) ++held_[n];
        *entry = newNode;
    }

    // Takes a handle out; a handle the tree does not hold is ignored.
    void remove(T handle) {
        const uint32_t node = directory_.find(handle);
        if (node == kNoNode) return;
        eraseFrom(node, handle);
        for (uint32_t n = node; n != kNoNode; n = nodes_[n].parent) --held_[n];
        directory_.erase(handle);
    }

    // Offers the handles of every node the frustum reaches, each once, a node at a time: a node
    // inside the frustum hands over its whole subtree without testing the nodes below it.
    void queryVisible(const Frustum& frustum, TreeBroadphaseVisibilityUser<T>& visitor) const {
        nodesClassified_ = 0;
        if (held_[0] == 0) return;
        queryVisibleNode(0, QueryPlanes(frustum), kAllPlanes, visitor);
    }

    // Offers every handle of the tree, each once, with the query box: the root's own handles
    // first, then those below it.
    void select(const BoundingBox& queryBox, TreeBroadphaseSelectionUser<T>& visitor) const {
        forEachInSubtree(0, [&](T handle) { visitor.objectSelected(handle, queryBox); });
    }

    // Offers the handles of every node the ray enters within the maximum distance, node by node
    // from the root, children in index order. False when a visitor ended the query.
    bool queryRay(const Ray& ray, float maxDistance, TreeBroadphaseIntersectionUser<T>& visitor) const {
        return queryRayNode(0, ray, maxDistance, visitor);
    }

    bool contains(T handle) const { return directory_.find(handle) != kNoNode; }
    size_t objectCount() const { return directory_.size(); }
    float minNodeSize() const { return minNodeSize_; }

    // Read-only view of the structure, for checks and debug drawing: nodes are numbered in pool
    // order, the root is 0 and a node's children are firstChild … firstChild + 7.
    uint32_t nodesUsed() const { return nextFreeNode_; }
    uint32_t nodeOf(T handle) const { return directory_.find(handle); }
    const BoundingBox& nodeBox(uint32_t node) const { return boxes_[node]; }
    uint32_t nodeParent(uint32_t node) const { return nodes_[node].parent; }
    uint32_t nodeFirstChild(uint32_t node) const { return nodes_[node].firstChild; }
    // The node's own handles, ascending.
    const std::vector<T>& nodeObjects(uint32_t node) const { return nodes_[node].objects; }
    // The handles of the nodes below, ascending (gathered for checks, not kept).
    std::vector<T> nodeSubtreeObjects(uint32_t node) const {
        std::vector<T> below;
        if (nodes_[node].firstChild != kNoNode)
            for (uint32_t k = 0; k < 8; ++k)
                forEachInSubtree(nodes_[node].firstChild + k, [&](T handle) { below.push_back(handle); });
        std::sort(below.begin(), below.end());
        return below;
    }
    uint32_t nodeSubtreeCount(uint32_t node) const { return held_[node] - uint32_t(nodes_[node].objects.size()); }
    // Nodes the last queryVisible classified against the frustum.
    uint32_t nodesClassified() const { return nodesClassified_; }

private:
    struct Node {
        std::vector<T> objects;  // held here, ascending
        uint32_t parent = kNoNode;
        uint32_t firstChild = kNoNode;
    };

    // Handle → node, open addressing with linear probing; grows (in add only) to keep at most three
    // quarters of its slots in use, and closes gaps on erase so that no tombstones build up. The
    // handles and nodes are two arrays, 12 bytes a slot: a directory of 10,000 render objects is
    // 192 KiB, not the 512 of 16-byte slots kept half empty.
    class Directory {
    public:
        uint32_t find(T handle) const {
            if (handles_.empty()) return kNoNode;
            for (size_t i = home(handle);; i = (i + 1) & mask()) {
                if (handles_[i] == handle) return nodes_[i];
                if (handles_[i] == T{}) return kNoNode;
            }
        }
        uint32_t* findSlot(T handle) {
            if (handles_.empty()) return nullptr;
            for (size_t i = home(handle);; i = (i + 1) & mask()) {
                if (handles_[i] == handle) return &nodes_[i];
                if (handles_[i] == T{}) return nullptr;
            }
        }
        // The handle is not in the table.
        void insert(T handle, uint32_t node) {
            if ((size_ + 1) * 4 > handles_.size() * 3) grow();
            size_t i = home(handle);
            while (handles_[i] != T{}) i = (i + 1) & mask();
            handles_[i] = handle;
            nodes_[i] = node;
            ++size_;
        }
        void erase(T handle) {
            size_t i = home(handle);
            while (handles_[i] != handle) i = (i + 1) & mask();
            // Backward shift: move later members of the run into the gap when their home allows.
            for (size_t j = (i + 1) & mask(); handles_[j] != T{}; j = (j + 1) & mask()) {
                const size_t h = home(handles_[j]);
                const bool movable = i <= j ? (h <= i || h > j) : (h <= i && h > j);
                if (!movable) continue;
                handles_[i] = handles_[j];
                nodes_[i] = nodes_[j];
                i = j;
            }
            handles_[i] = T{};
            nodes_[i] = kNoNode;
            --size_;
        }
        size_t size() const { return size_; }

    private:
        size_t mask() const { return handles_.size() - 1; }
        size_t home(T handle) const {
            const uint64_t bits = reinterpret_cast<uintptr_t>(handle);
            return static_cast<size_t>((bits * 0x9E3779B97F4A7C15ull) >> 32) & mask();
        }
        void grow() {
            const size_t slots = handles_.empty() ? 64 : handles_.size() * 2;
            std::vector<T> oldHandles(slots);
            std::vector<uint32_t> oldNodes(slots, kNoNode);
            oldHandles.swap(handles_);
            oldNodes.swap(nodes_);
            size_ = 0;
            for (size_t i = 0; i < oldHandles.size(); ++i)
                if (oldHandles[i] != T{}) insert(oldHandles[i], oldNodes[i]);
        }
        std::vector<T> handles_;
        std::vector<uint32_t> nodes_;
        size_t size_ = 0;
    };

    enum Classification { Outside, Intersecting, Inside };

    // What the frustum test reads of a node's box, packed for the query's walk.
    struct NodeBounds {
        Vector3 centre;
        Vector3 halfExtents;
    };

    // The max side is strict; any NaN makes the answer false.
    static bool encloses(const BoundingBox& node, const BoundingBox& box) {
        for (int a = 0; a < 3; ++a)
            if (!(node.min[a] <= box.min[a] && box.max[a] < node.max[a])) return false;
        return true;
    }

    void setBox(uint32_t node, const BoundingBox& box) {
        boxes_[node] = box;
        bounds_[node] = {box.centre, box.halfExtents};
    }

    void insertInto(uint32_t node, T handle) {
        std::vector<T>& objects = nodes_[node].objects;
        objects.insert(std::lower_bound(objects.begin(), objects.end(), handle), handle);
    }
    void eraseFrom(uint32_t node, T handle) {
        std::vector<T>& objects = nodes_[node].objects;
        objects.erase(std::lower_bound(objects.begin(), objects.end(), handle));
    }

    // The smallest node holding the box, splitting leaves on the way; the root when none does.
    uint32_t findNode(const BoundingBox& box) {
        uint32_t node = 0;
        if (!encloses(boxes_[0], box)) return 0;
        for (;;) {
            if (nodes_[node].firstChild == kNoNode && !split(node)) return node;
            uint32_t next = kNoNode;
            for (uint32_t k = 0; k < 8; ++k) {
                const uint32_t child = nodes_[node].firstChild + k;
                if (encloses(boxes_[child], box)) {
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
        const BoundingBox box = boxes_[node];
        const Vector3 half = (box.max - box.min) * 0.5f;
        if (half.x < minNodeSize_ || half.y < minNodeSize_ || half.z < minNodeSize_) return false;
        if (kTreeBroadphaseNodeCount - nextFreeNode_ < 8) return false;
        if (nextFreeNode_ + 8 > nodes_.size()) growNodes(std::max<size_t>(nodes_.size() * 2, nextFreeNode_ + 8));
        const Vector3 mid = box.min + half;
        const uint32_t first = nextFreeNode_;
        nextFreeNode_ += 8;
        for (uint32_t k = 0; k < 8; ++k) {
            // Bit 0 picks the upper half in y, bit 1 in x, bit 2 in z.
            const bool upperX = (k & 2) != 0, upperY = (k & 1) != 0, upperZ = (k & 4) != 0;
            const Vector3 lo{upperX ? mid.x : box.min.x, upperY ? mid.y : box.min.y, upperZ ? mid.z : box.min.z};
            const Vector3 hi{upperX ? box.max.x : mid.x, upperY ? box.max.y : mid.y, upperZ ? box.max.z : mid.z};
            setBox(first + k, BoundingBox::fromMinMax(lo, hi));
            nodes_[first + k].parent = node;
        }
        nodes_[node].firstChild = first;
        return true;
    }

    // Room for count nodes (at most the node limit); new nodes are empty leaves holding nothing.
    void growNodes(size_t count) {
        count = std::min<size_t>(count, kTreeBroadphaseNodeCount);
        nodes_.resize(count);
        boxes_.resize(count);
        bounds_.resize(count);
        held_.resize(count, 0);
    }

    // The frustum's planes with their normals' absolute values, taken once per query.
    struct QueryPlanes {
        float nx[kFrustumPlaneCount], ny[kFrustumPlaneCount], nz[kFrustumPlaneCount], w[kFrustumPlaneCount];
        float ax[kFrustumPlaneCount], ay[kFrustumPlaneCount], az[kFrustumPlaneCount];

        explicit QueryPlanes(const Frustum& frustum) {
            for (uint32_t i = 0; i < kFrustumPlaneCount; ++i) {
                const Plane& plane = frustum.plane(i);
                nx[i] = plane.normal.x;
                ny[i] = plane.normal.y;
                nz[i] = plane.normal.z;
                w[i] = plane.w;
                ax[i] = std::fabs(nx[i]);
                ay[i] = std::fabs(ny[i]);
                az[i] = std::fabs(nz[i]);
            }
        }
    };
    static constexpr uint32_t kAllPlanes = (1u << kFrustumPlaneCount) - 1;

    // As the render objects' box test, with the inside case told apart, over the planes in mask
    // (bit i for plane i). A box wholly inside a plane clears its bit: the nodes below lie inside
    // it too and skip it.
    Classification classify(const NodeBounds& box, const QueryPlanes& planes, uint32_t& mask) const {
        ++nodesClassified_;
        const Vector3& m = box.centre;
        const Vector3& h = box.halfExtents;
        for (uint32_t i = 0; i < kFrustumPlaneCount; ++i) {
            if ((mask & (1u << i)) == 0) continue;
            const float d = planes.nx[i] * m.x + planes.ny[i] * m.y + planes.nz[i] * m.z + planes.w[i];
            const float r = planes.ax[i] * h.x + planes.ay[i] * h.y + planes.az[i] * h.z;
            if (d + r < 0.0f) return Outside;
            if (d - r >= 0.0f) mask &= ~(1u << i);
        }
        return mask == 0 ? Inside : Intersecting;
    }

    // Every handle of the node and below, depth first.
    template <typename Visit>
    void forEachInSubtree(uint32_t index, Visit&& visit) const {
        const Node& node = nodes_[index];
        for (T handle : node.objects) visit(handle);
        if (held_[index] == node.objects.size()) return;
        for (uint32_t child = node.firstChild; child < node.firstChild + 8; ++child)
            if (held_[child] != 0) forEachInSubtree(child, visit);
    }

    // The handles of a node inside the frustum and of the nodes below it, a node at a time.
    void handOverSubtree(uint32_t index, TreeBroadphaseVisibilityUser<T>& visitor) const {
        const Node& node = nodes_[index];
        if (!node.objects.empty()) visitor.objectsVisible(node.objects.data(), node.objects.size());
        if (held_[index] == node.objects.size()) return;
        for (uint32_t child = node.firstChild; child < node.firstChild + 8; ++child)
            if (held_[child] != 0) handOverSubtree(child, visitor);
    }

    void queryVisibleNode(uint32_t index, const QueryPlanes& planes, uint32_t mask,
                          TreeBroadphaseVisibilityUser<T>& visitor) const {
        const Node& node = nodes_[index];
        const Classification c = classify(bounds_[index], planes, mask);
        if (c == Outside) return;
        if (c == Inside) {
            handOverSubtree(index, visitor);
            return;
        }
        if (!node.objects.empty()) visitor.objectsVisible(node.objects.data(), node.objects.size());
        if (held_[index] == node.objects.size()) return;
        // Empty nodes are not even classified.
        for (uint32_t child = node.firstChild; child < node.firstChild + 8; ++child)
            if (held_[child] != 0) queryVisibleNode(child, planes, mask, visitor);
    }

    bool queryRayNode(uint32_t index, const Ray& ray, float maxDistance,
                      TreeBroadphaseIntersectionUser<T>& visitor) const {
        const Node& node = nodes_[index];
        const BoundingBox& box = boxes_[index];
        const Vector3& o = ray.origin;
        const bool originInside = box.min.x <= o.x && o.x < box.max.x && box.min.y <= o.y && o.y < box.max.y &&
                                  box.min.z <= o.z && o.z < box.max.z;
        if (originInside) {
            if (maxDistance < 0.0f) return true;
        } else {
            float t = 0.0f;
            if (!box.intersectRay(ray, &t) || t > maxDistance || t < 0.0f) return true;
        }
        for (T handle : node.objects)
            if (!visitor.objectIntersected(handle, ray)) return false;
        if (node.firstChild == kNoNode) return true;
        for (uint32_t k = 0; k < 8; ++k)
            if (!queryRayNode(node.firstChild + k, ray, maxDistance, visitor)) return false;
        return true;
    }

    float minNodeSize_;
    std::vector<Node> nodes_;
    std::vector<BoundingBox> boxes_;  // beside the nodes: the descent reads only these
    std::vector<NodeBounds> bounds_;  // the same boxes as the frustum test reads them
    std::vector<uint32_t> held_;      // handles in each node and below it
    uint32_t nextFreeNode_ = 1;
    Directory directory_;
    mutable uint32_t nodesClassified_ = 0;
};

}  // namespace vell
