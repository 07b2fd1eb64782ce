#pragma once
// A loose octree over integer grid coordinates whose object and node records come from fixed
// pools, so that inserting, moving and removing objects never touches the general heap. An object
// is filed by its centre and size: its level follows from its extent with a looseness of 1.5, and
// at each level the octant holding its rounded centre is taken. Child nodes are taken from the node
// pool when a walk first needs them; with the node pool empty an object stays in the deepest node
// reached. Frame thread only.

#include "core/math/BoundingBox.h"
#include "render/SlotPool.h"

#include <cstdint>

namespace vell {

class CoreContext;

struct PooledLooseOctreeSettings {
    uint32_t maxObjects = 0;
    uint32_t maxNodes = 0;
    uint32_t halfSize = 0;       // the root spans −halfSize … halfSize on every axis
    uint32_t fourthSetting = 0;  // stored, read by no operation
};

class PooledLooseOctree {
public:
    struct Node;
    struct Object {
        BoundingBox box;
        uint64_t user = 0;
        Object* next = nullptr;  // next object of the same node
        // The node whose list holds the object. An object that stays put in update may no longer
        // be where a walk for its box leads, so update and remove start from here.
        Node* node = nullptr;
    };
    struct Node {
        BoundingBox box;
        Object* first = nullptr;
        Node* children[8] = {};
    };

    // Null, logged, when the tree record or a pool cannot be had, or maxNodes is 0.
    static PooledLooseOctree* create(CoreContext& core, const PooledLooseOctreeSettings& settings);
    // Returns every node to the pool, then frees both pools and the record; null is ignored.
    static void destroy(PooledLooseOctree* tree, CoreContext& core);

    // Files a new object; null, logged, when the object pool is empty.
    Object* insert(uint64_t user, const BoundingBox& box);
    // The object takes the box; it moves to another node unless the box lies inside its node's box.
    void update(Object* object, const BoundingBox& box);
    // Unlinks the object and gives its record back.
    void remove(Object* object);

    // How many levels below the root a box is filed (0: the root).
    static uint32_t levelOf(const BoundingBox& box, uint32_t halfSize);
    // The node a box is filed in now (no node is taken); for inspection.
    const Node* nodeFor(const BoundingBox& box) const;
    static const Node* nodeOf(const Object* object) { return object->node; }
    const Node* root() const { return root_; }
    uint32_t halfSize() const { return halfSize_; }
    uint32_t fourthSetting() const { return fourthSetting_; }
    uint32_t freeObjectCount() const { return objects_.freeCount(); }
    uint32_t freeNodeCount() const { return nodes_.freeCount(); }

    PooledLooseOctree(const PooledLooseOctree&) = delete;
    PooledLooseOctree& operator=(const PooledLooseOctree&) = delete;

private:
    PooledLooseOctree() = default;
    ~PooledLooseOctree() = default;
    // Walks from the root to the box's level; with take set, missing children come from the pool.
    Node* walk(const BoundingBox& box, bool take);
    void returnNodes(Node* node);
    static void link(Node* node, Object* object);
    static void unlink(Node* node, Object* object);

    void* objectPool_ = nullptr;
    uint32_t objectPoolBytes_ = 0;
    SlotPool<Object> objects_;
    void* nodePool_ = nullptr;
    uint32_t nodePoolBytes_ = 0;
    SlotPool<Node> nodes_;
    Node* root_ = nullptr;
    uint32_t halfSize_ = 0;
    uint32_t fourthSetting_ = 0;
    bool nodePoolFullReported_ = false;
};

}  // namespace vell
