/*
 * Files boxes in a tree of cubes, where each node heads a singly linked list of the objects it
 * holds. insert takes an object record, walk turns the box into a level and then one octant per
 * level, and link puts the object at the head of that node's list. update and remove start from
 * object->node instead of a fresh walk, so that field and the lists must change together. create
 * cuts each pool out of one block, and destroy frees the blocks with the byte counts kept in the
 * tree.
 */
#include "render/PooledLooseOctree.h"

#include "core/CoreContext.h"
#include "core/Log.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace vell {

namespace {

constexpr const char* kModule = "PooledLooseOctree";

// Grid coordinates are kept within ±2^40, far beyond any half size a uint32 can give, so that
// boxes from anywhere (infinite or NaN ones among them) convert without overflow.
constexpr double kGridLimit = 1099511627776.0;

int64_t toGrid(double value) {
    // std::clamp passes NaN through, and converting NaN to an integer is undefined, so it becomes
    // 0 first.
    if (std::isnan(value)) return 0;
    return static_cast<int64_t>(std::clamp(value, -kGridLimit, kGridLimit));
}

struct GridCentre {
    int64_t x, y, z;
};

GridCentre gridCentre(const BoundingBox& box) {
    // Halves away from zero.
    return {toGrid(std::round(static_cast<double>(box.centre.x))), toGrid(std::round(static_cast<double>(box.centre.y))),
            toGrid(std::round(static_cast<double>(box.centre.z)))};
}

// max truncated toward zero, plus 1 when it is not whole.
int64_t gridCeiling(float max) {
    const double value = max;
    // 2.3 gives 3, 2.0 stays 2 and -2.3 gives -1. Infinity equals its own truncation, so nothing
    // is added and it ends at the grid limit.
    const double truncated = std::trunc(value);
    return toGrid(truncated) + (truncated != value && !std::isnan(value) ? 1 : 0);
}

template <class T>
uint32_t poolBytes(uint32_t count) {
    // One block holds the records, their slots and one byte per record, in that order. initPool
    // divides it the same way, so the two must change together.
    return count * static_cast<uint32_t>(sizeof(T) + sizeof(typename SlotPool<T>::Slot) + 1);
}

template <class T>
void initPool(SlotPool<T>& pool, void* memory, uint32_t count) {
    auto* records = static_cast<T*>(memory);
    for (uint32_t i = 0; i < count; ++i) new (&records[i]) T();
    auto* slots = reinterpret_cast<typename SlotPool<T>::Slot*>(records + count);
    for (uint32_t i = 0; i < count; ++i) new (&slots[i]) typename SlotPool<T>::Slot();
    pool.init(records, slots, reinterpret_cast<uint8_t*>(slots + count), count);
}

}  // namespace

PooledLooseOctree* PooledLooseOctree::create(CoreContext& core, const PooledLooseOctreeSettings& settings) {
    if (settings.maxNodes == 0) {
        log(kModule, LogError, "A tree needs at least its root node");
        return nullptr;
    }
    static_assert(alignof(Object) <= 8 && alignof(Node) <= 8);
    void* memory = allocateFrom(*core.smallAllocator(), sizeof(PooledLooseOctree));
    if (memory == nullptr) {
        log(kModule, LogError, "No room for the tree record");
        return nullptr;
    }
    auto* tree = new (memory) PooledLooseOctree();
    tree->halfSize_ = settings.halfSize;
    tree->fourthSetting_ = settings.fourthSetting;
    // The byte counts are set before the blocks are asked for, because destroy frees with them
    // when only one of the two allocations succeeds.
    tree->objectPoolBytes_ = poolBytes<Object>(settings.maxObjects);
    tree->nodePoolBytes_ = poolBytes<Node>(settings.maxNodes);
    tree->objectPool_ =
        tree->objectPoolBytes_ > 0 ? allocateFrom(*core.largeAllocator(), tree->objectPoolBytes_) : nullptr;
    tree->nodePool_ = allocateFrom(*core.largeAllocator(), tree->nodePoolBytes_);
    // With maxObjects 0 no object block is asked for, so a null object pool is a failure only when
    // its byte count is above 0.
    if ((tree->objectPool_ == nullptr && tree->objectPoolBytes_ > 0) || tree->nodePool_ == nullptr) {
        log(kModule, LogError, "No room for pools of %u objects and %u nodes", settings.maxObjects, settings.maxNodes);
        destroy(tree, core);
        return nullptr;
    }
    initPool(tree->objects_, tree->objectPool_, settings.maxObjects);
    initPool(tree->nodes_, tree->nodePool_, settings.maxNodes);
    tree->root_ = tree->nodes_.take();
    const float h = static_cast<float>(settings.halfSize);
    tree->root_->box = BoundingBox::fromMinMax(Vector3{-h, -h, -h}, Vector3{h, h, h});
    return tree;
}

void PooledLooseOctree::destroy(PooledLooseOctree* tree, CoreContext& core) {
    if (tree == nullptr) return;
    // The nodes live inside nodePool_, so they go back before that block is freed. root_ is still
    // null when create gives up for want of a pool.
    if (tree->root_ != nullptr) tree->returnNodes(tree->root_);
    if (tree->nodePool_ != nullptr) freeTo(*core.largeAllocator(), tree->nodePool_, tree->nodePoolBytes_);
    if (tree->objectPool_ != nullptr) freeTo(*core.largeAllocator(), tree->objectPool_, tree->objectPoolBytes_);
    tree->~PooledLooseOctree();
    freeTo(*core.smallAllocator(), tree, sizeof(PooledLooseOctree));
}

// Works depth first, since a node's child pointers are needed to reach its children. Objects still
// listed are merely dropped from the list; their records are not given back.
void PooledLooseOctree::returnNodes(Node* node) {
    for (Node*& child : node->children) {
        if (child == nullptr) continue;
        returnNodes(child);
        child = nullptr;
    }
    node->first = nullptr;
    nodes_.give(node);
}

// e is the largest distance, over the axes, from the rounded centre to the ceiling of max: a
// centre of 2.5 and a max of 4.2 give 5 - 3 = 2. H is halved until 3H/2 falls below e or H is 1.
// With halfSize 1024 and e = 100 the halvings give 512, 256, 128 and 64; 96 is the first product
// below 100, so the level is 4.
uint32_t PooledLooseOctree::levelOf(const BoundingBox& box, uint32_t halfSize) {
    const GridCentre q = gridCentre(box);
    const int64_t e = std::max({gridCeiling(box.max.x) - q.x, gridCeiling(box.max.y) - q.y,
                                gridCeiling(box.max.z) - q.z});
    // Held in 64 bits because 3 * h can pass the uint32 range.
    uint64_t h = halfSize;
    if (static_cast<int64_t>((3 * h) / 2) < e) return 0;
    // Halving stops where H reaches 1: a point box (e ≤ 0) would otherwise halve for ever.
    uint32_t level = 0;
    while (h > 1) {
        h >>= 1;
        ++level;
        if (static_cast<int64_t>((3 * h) / 2) < e) break;
    }
    return level;
}

PooledLooseOctree::Node* PooledLooseOctree::walk(const BoundingBox& box, bool take) {
    const uint32_t level = levelOf(box, halfSize_);
    const GridCentre q = gridCentre(box);
    Node* node = root_;
    for (uint32_t l = 0; l < level; ++l) {
        // The octant of q against the node's centre (bits x, y, z), always 0 to 7.
        const Vector3& c = node->box.centre;
        // With the centre at 0, q = (300, -5, 0) gives 1 + 0 + 4 = 5. A coordinate equal to the
        // centre counts as the upper side.
        const uint32_t index = (static_cast<double>(q.x) >= c.x ? 1u : 0u) |
                               (static_cast<double>(q.y) >= c.y ? 2u : 0u) |
                               (static_cast<double>(q.z) >= c.z ? 4u : 0u);
        Node* child = node->children[index];
        if (child == nullptr) {
            if (take) child = nodes_.take();
            // Reached when nothing may be taken or the pool is empty; either way the deepest
            // existing node is the answer. The warning is logged once per tree.
            if (child == nullptr) {
                if (take && !nodePoolFullReported_) {
                    log(kModule, LogWarning, "Node pool empty; objects stay in shallower nodes");
                    nodePoolFullReported_ = true;
                }
                return node;
            }
            // Under a root of half extent 1024 the children have 512: octant 5 is centred on (512,
            // -512, 512) and spans 0 to 1024 in x.
            const Vector3 half = node->box.halfExtents * 0.5f;
            const Vector3 centre{c.x + ((index & 1) != 0 ? half.x : -half.x), c.y + ((index & 2) != 0 ? half.y : -half.y),
                                 c.z + ((index & 4) != 0 ? half.z : -half.z)};
            *child = Node{};
            child->box = BoundingBox::fromMinMax(centre - half, centre + half);
            node->children[index] = child;
        }
        node = child;
    }
    return node;
}

const PooledLooseOctree::Node* PooledLooseOctree::nodeFor(const BoundingBox& box) const {
    // With take false walk changes no member, so the const_cast leaves the tree as it was.
    return const_cast<PooledLooseOctree*>(this)->walk(box, false);
}

PooledLooseOctree::Object* PooledLooseOctree::insert(uint64_t user, const BoundingBox& box) {
    // Taken before the walk, so that an empty object pool does not use up nodes as well.
    Object* object = objects_.take();
    if (object == nullptr) {
        log(kModule, LogError, "Object pool empty; object %llu not filed", static_cast<unsigned long long>(user));
        return nullptr;
    }
    object->box = box;
    object->user = user;
    link(walk(box, true), object);
    return object;
}

void PooledLooseOctree::link(Node* node, Object* object) {
    object->next = node->first;
    object->node = node;
    node->first = object;
}

void PooledLooseOctree::unlink(Node* node, Object* object) {
    // link is the address of the pointer that leads to the object, so the head and later entries
    // are removed alike. The search takes time in proportion to the list.
    for (Object** link = &node->first; *link != nullptr; link = &(*link)->next) {
        if (*link == object) {
            *link = object->next;
            object->next = nullptr;
            return;
        }
    }
    fatal(kModule, "Object %p is not in the node its box chooses", static_cast<void*>(object));
}

void PooledLooseOctree::update(Object* object, const BoundingBox& box) {
    Node* old = object->node;
    object->box = box;
    const BoundingBox& nodeBox = old->box;
    // The minimum is inclusive and the maximum is not: in a node spanning 0 to 512, a box ending
    // at 511 stays and one ending at 512 is filed again. A box that shrinks inside its node also
    // stays, even if a walk would now lead deeper.
    if (nodeBox.min.x <= box.min.x && nodeBox.min.y <= box.min.y && nodeBox.min.z <= box.min.z &&
        box.max.x < nodeBox.max.x && box.max.y < nodeBox.max.y && box.max.z < nodeBox.max.z)
        return;
    // Must come before link, which overwrites the next pointer that unlink needs to close the gap
    // in the old list.
    unlink(old, object);
    link(walk(box, true), object);
}

void PooledLooseOctree::remove(Object* object) {
    unlink(object->node, object);
    object->node = nullptr;
    object->user = 0;
    // A later insert may be handed this record again, so the caller's pointer must not be used
    // after this.
    objects_.give(object);
}

}  // namespace vell
