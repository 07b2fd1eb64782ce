#include "render/OctreeRenderManager.h"

#include "render/RenderableObject.h"
#include "core/TreeBroadphase.h"
#include "render/Viewport.h"
#include "gpu/RenderLimits.h"
#include "gpu/Renderer.h"
#include "gpu/RendererShader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

namespace vell {

namespace {

// Ends the bucket list, a group's chain and the group list.
constexpr uint32_t kNone = ~0u;

struct Bucket {
    int32_t sortKey;
    uint32_t firstGroup;  // first batch of the bucket's first shader group
    uint32_t next;
};

// The first batch of a shader group stands for the group.
struct Batch {
    RendererShader* shader;
    uint32_t materialKey;
    uint32_t nextInGroup;
    uint32_t nextGroup;    // read on a group's first batch
    uint32_t count;
    uint32_t backToFront;  // bit k: object k is drawn farthest first
    bool nearerLater;      // an object lies nearer than the one before it
    float firstDepth;      // the first and last object's distance along the view direction
    float lastDepth;
    RenderableObject* objects[kOctreeBatchSize];
};

// One object of a material's run while the run is put in depth order.
struct DepthEntry {
    RenderableObject* object;
    uint32_t key;  // ascending in drawing order, 16 bits
};

}  // namespace

class OctreeRenderManagerImpl final : public TreeBroadphaseVisibilityUser<RenderableObject*> {
public:
    OctreeRenderManagerImpl(const Vector3& halfExtents, float minNodeSize)
        : halfExtents_(halfExtents),
          minNodeSize_(minNodeSize),
          tree_(std::make_unique<Tree>(BoundingBox::fromMinMax(-halfExtents, halfExtents), minNodeSize)),
          buckets_(kOctreeInitialBuckets, Bucket{}),
          batches_(kOctreeInitialBatches, Batch{}),
          slots_(kSlotsPerBatch * kOctreeInitialBatches) {
        sizeSlots();
    }

    void clear() {
        tree_ = std::make_unique<Tree>(BoundingBox::fromMinMax(-halfExtents_, halfExtents_), minNodeSize_);
        unfiled_.clear();
    }

    void add(RenderableObject* object) {
        if (object->box.valid) {
            unfiled_.erase(object);
            tree_->add(object, object->box);
        } else {
            tree_->remove(object);
            unfiled_.insert(object);
        }
    }

    void update(RenderableObject* object) {
        const bool inTree = tree_->contains(object);
        if (!inTree && unfiled_.count(object) == 0) return;
        if (inTree && object->box.valid) {
            tree_->update(object, object->box);
            return;
        }
        add(object);
    }

    void remove(RenderableObject* object) {
        tree_->remove(object);
        unfiled_.erase(object);
    }

    void collect(Renderer& renderer) {
        renderer_ = &renderer;
        view_ = &renderer.getViewport();
        firstBucket_ = kNone;
        bucketsUsed_ = 0;
        batchesUsed_ = 0;
        if (++viewStamp_ == 0) {
            for (Slot& slot : slots_) slot.view = 0;
            viewStamp_ = 1;
        }
        test_ = FrustumBoxTest(view_->frustum);
        const Matrix44& v = view_->view;
        depthRow_ = {v.m[2], v.m[6], v.m[10], v.m[14]};
        for (RenderableObject* object : unfiled_) objectVisible(object);
        tree_->queryVisible(view_->frustum, *this);
        orderByDepth();
    }

    void objectVisible(RenderableObject* object) override {
        if (filter_ != nullptr && !filter_(filterUser_, object)) return;
        if (!test_.isVisible(*object, *view_)) return;
        place(object);
    }

    // A node's objects in one call. Each still passes its own test, even in a node inside the
    // frustum: its box may have moved since it was filed.
    void objectsVisible(RenderableObject* const* objects, size_t count) override {
        for (size_t i = 0; i < count; ++i) objectVisible(objects[i]);
    }

    // Files a visible object into this view's buckets, groups and batches. The common case, a
    // shared key whose open batch has room, is one table lookup.
    void place(RenderableObject* object) {
        const float depth = depthOf(*object);
        // Objects without a shader share batches whatever their material; shaded ones share by
        // material key, and material key 0 shares nothing.
        uint32_t open = kNone;
        if (object->shader == nullptr || object->materialKey != 0) {
            const uint32_t shareKey = object->shader == nullptr ? 0 : object->materialKey;
            open = recall(SlotOpenBatch, object->sortKey, object->shader, shareKey);
            if (open != kNone && batches_[open].count < kOctreeBatchSize) {
                Batch& batch = batches_[open];
                batch.nearerLater |= depth < batch.lastDepth;
                batch.lastDepth = depth;
                batch.backToFront |= uint32_t(object->depthOrder == DepthOrderBackToFront) << batch.count;
                batch.objects[batch.count++] = object;
                return;
            }
        }
        placeInNewBatch(object, depth, open);
    }

    // The rest of place: a new batch for the object, and a new bucket or group where it has none.
    // open is the key's full open batch, or kNone.
    [[gnu::noinline]] void placeInNewBatch(RenderableObject* object, float depth, uint32_t open) {
        const bool shares = object->shader == nullptr || object->materialKey != 0;
        const uint32_t shareKey = object->shader == nullptr ? 0 : object->materialKey;
        const int32_t sortKey = object->sortKey;

        // By index: taking a bucket may move the pool.
        uint32_t before = kNone;
        uint32_t at = firstBucket_;
        while (at != kNone && buckets_[at].sortKey < sortKey) {
            before = at;
            at = buckets_[at].next;
        }
        if (at == kNone || buckets_[at].sortKey != sortKey) {
            const uint32_t bucket = newBucket();
            const uint32_t batch = newBatch(object, depth);
            buckets_[bucket] = {sortKey, batch, at};
            (before == kNone ? firstBucket_ : buckets_[before].next) = bucket;
            remember(SlotGroup, sortKey, object->shader, 0, batch);
            if (shares) remember(SlotOpenBatch, sortKey, object->shader, shareKey, batch);
            return;
        }
        Bucket& bucket = buckets_[at];

        // A group's chain holds at most one batch with room per shared key (a new one is made only
        // when none has room), so the batch remembered for the key is the first with room. One is
        // remembered only in a group that exists, so with an open batch no group lookup is needed.
        const uint32_t group = open != kNone ? kNone : recall(SlotGroup, sortKey, object->shader, 0);
        if (open == kNone && group == kNone) {
            const uint32_t batch = newBatch(object, depth);
            batches_[batch].nextGroup = bucket.firstGroup;
            bucket.firstGroup = batch;
            remember(SlotGroup, sortKey, object->shader, 0, batch);
            if (shares) remember(SlotOpenBatch, sortKey, object->shader, shareKey, batch);
            return;
        }

        // Each key's batches lie one after another in the chain, so that one material's textures
        // are bound once: a further batch of a key follows the key's last one; a key's first
        // batch, or one that shares nothing, follows the batches of the group's first key.
        uint32_t after = open;
        if (after == kNone) {
            const Batch& first = batches_[group];
            after = first.materialKey != 0 ? recall(SlotOpenBatch, sortKey, first.shader, first.materialKey) : kNone;
            if (after == kNone) after = group;
        }
        const uint32_t batch = newBatch(object, depth);
        batches_[batch].nextInGroup = batches_[after].nextInGroup;
        batches_[after].nextInGroup = batch;
        if (shares) remember(SlotOpenBatch, sortKey, object->shader, shareKey, batch);
    }

    // Outside a view (before collect, after endFrame) there is nothing to draw into.
    void draw() {
        if (renderer_ == nullptr) return;
        renderer_->forgetDeviceState();
        for (uint32_t b = firstBucket_; b != kNone; b = buckets_[b].next) {
            for (uint32_t group = buckets_[b].firstGroup; group != kNone; group = batches_[group].nextGroup) {
                RendererShader* shader = batches_[group].shader;
                if (shader != nullptr) shader->bind();
                uint32_t i = group;
                uint32_t k = 0;
                while (i != kNone) {
                    const Batch& batch = batches_[i];
                    RenderableObject* first = batch.objects[0];
                    if (k == 0 && shader != nullptr && first->materialKey != 0 && first->bindMaterialFn != nullptr)
                        first->bindMaterialFn(first);
                    // The batch's objects one by one up to an instanced one, whose span may end
                    // in a later batch.
                    while (k < batch.count) {
                        RenderableObject* object = batch.objects[k];
                        if (shader != nullptr && object->drawInstancesFn != nullptr && object->instanceKey != nullptr) {
                            drawInstances(i, k);
                            break;
                        }
                        if (object->drawFn != nullptr) object->drawFn(object);
                        ++k;
                    }
                    if (k == batches_[i].count) {
                        i = batches_[i].nextInGroup;
                        k = 0;
                    }
                }
                if (shader != nullptr) renderer_->clearCurrentProgram();
            }
        }
    }

    // Draws the objects from object k of batch i on that share its instance key and function, on
    // through the following batches of its material key (which bind the same material), in one
    // call; leaves i and k at the first object after them (k at the end of batch i when the
    // span ends there).
    void drawInstances(uint32_t& i, uint32_t& k) {
        const RenderableObject* first = batches_[i].objects[k];
        const uint32_t materialKey = batches_[i].materialKey;
        uint32_t count = 0;
        for (;;) {
            const Batch& batch = batches_[i];
            while (k < batch.count && batch.objects[k]->instanceKey == first->instanceKey &&
                   batch.objects[k]->drawInstancesFn == first->drawInstancesFn) {
                if (count == span_.size()) span_.resize(std::max<size_t>(2 * span_.size(), kOctreeBatchSize));
                span_[count++] = batch.objects[k++];
            }
            const uint32_t next = batch.nextInGroup;
            if (k < batch.count || next == kNone || batches_[next].materialKey != materialKey) break;
            i = next;
            k = 0;
        }
        first->drawInstancesFn(span_.data(), count);
    }
    // The distance of the box's centre in front of the eye; objects without a box come first.
    float depthOf(const RenderableObject& object) const {
        if (!object.box.valid) return -std::numeric_limits<float>::max();
        const Vector3& c = object.box.centre;
        const float depth = -(depthRow_[0] * c.x + depthRow_[1] * c.y + depthRow_[2] * c.z + depthRow_[3]);
        return std::isnan(depth) ? 0.0f : depth;
    }

    // Puts the objects of each run of batches that bind one material (in a group without shader,
    // of the whole chain) in depth order across the run's batches, each batch keeping its count.
    void orderByDepth() {
        for (uint32_t b = firstBucket_; b != kNone; b = buckets_[b].next) {
            for (uint32_t group = buckets_[b].firstGroup; group != kNone; group = batches_[group].nextGroup) {
                const bool keyed = batches_[group].shader != nullptr;
                for (uint32_t run = group; run != kNone;) run = orderRun(run, keyed);
            }
        }
    }

    // Orders the run that starts at batch first (the batches of its material key when keyed, else
    // the rest of the chain) and returns the batch after it. A stable sort by a 16-bit key:
    // front-to-back objects first, by their depth quantised over the run's range in 32,768 steps,
    // then back-to-front ones likewise reversed. Two byte-wise counting passes, or insertion for a
    // short run: no comparison sort over large views. A run already in order (one depth, or
    // objects met nearest first, as the batches note while they fill) is left as it is without a
    // pass over its objects; one out of order reads their boxes again.
    uint32_t orderRun(uint32_t first, bool keyed) {
        constexpr float kNoBox = -std::numeric_limits<float>::max();
        const uint32_t materialKey = batches_[first].materialKey;
        bool nearerLater = false;
        float previous = kNoBox;
        uint32_t backToFront = 0;
        size_t count = 0;
        uint32_t end = first;
        for (; end != kNone && (!keyed || batches_[end].materialKey == materialKey); end = batches_[end].nextInGroup) {
            const Batch& batch = batches_[end];
            nearerLater |= batch.nearerLater || batch.firstDepth < previous;
            previous = batch.lastDepth;
            backToFront |= batch.backToFront;
            count += batch.count;
        }
        if (count < 2 || (!nearerLater && backToFront == 0)) return end;

        // The depths again, from the objects: only a run out of order needs them all.
        if (depths_.size() < count) depths_.resize(std::max(count, 2 * depths_.size()));
        float* depths = depths_.data();
        float nearest = std::numeric_limits<float>::max();
        float farthest = kNoBox;
        size_t n = 0;
        for (uint32_t i = first; i != end; i = batches_[i].nextInGroup) {
            const Batch& batch = batches_[i];
            for (uint32_t k = 0; k < batch.count; ++k, ++n) {
                const float depth = depthOf(*batch.objects[k]);
                depths[n] = depth;
                if (depth == kNoBox) continue;
                nearest = std::min(nearest, depth);
                farthest = std::max(farthest, depth);
            }
        }

        // The entries with their keys, and both bytes' counts, in one pass.
        if (depthEntries_.size() < 2 * count) depthEntries_.resize(std::max(2 * count, 2 * depthEntries_.size()));
        DepthEntry* entries = depthEntries_.data();
        DepthEntry* spare = entries + count;
        uint32_t starts[2][257] = {};
        const float scale = farthest > nearest ? 32767.0f / (farthest - nearest) : 0.0f;
        uint32_t previousKey = 0;
        bool keysRise = true;
        n = 0;
        for (uint32_t i = first; i != end; i = batches_[i].nextInGroup) {
            const Batch& batch = batches_[i];
            for (uint32_t k = 0; k < batch.count; ++k, ++n) {
                const float depth = depths[n];
                const uint32_t step = depth == kNoBox ? 0u : uint32_t(std::min(32767.0f, (depth - nearest) * scale));
                const uint32_t key = (batch.backToFront >> k & 1u) != 0 ? 65535u - step : step;
                keysRise &= key >= previousKey;
                previousKey = key;
                ++starts[0][(key & 0xFF) + 1];
                ++starts[1][(key >> 8) + 1];
                entries[n] = {batch.objects[k], key};
            }
        }
        if (keysRise) return end;

        if (n <= kOctreeBatchSize) {
            for (size_t e = 1; e < n; ++e) {
                const DepthEntry moving = entries[e];
                size_t at = e;
                for (; at > 0 && entries[at - 1].key > moving.key; --at) entries[at] = entries[at - 1];
                entries[at] = moving;
            }
        } else {
            for (uint32_t pass = 0; pass < 2; ++pass) {
                uint32_t* at = starts[pass];
                for (uint32_t b = 1; b < 257; ++b) at[b] += at[b - 1];
                const uint32_t shift = 8 * pass;
                for (size_t e = 0; e < n; ++e) spare[at[(entries[e].key >> shift) & 0xFF]++] = entries[e];
                std::swap(entries, spare);
            }
        }
        n = 0;
        for (uint32_t i = first; i != end; i = batches_[i].nextInGroup) {
            Batch& batch = batches_[i];
            for (uint32_t k = 0; k < batch.count; ++k) batch.objects[k] = entries[n++].object;
        }
        return end;
    }

    void endFrame() { renderer_ = nullptr; }

    void setFilter(void* user, RenderManager::FilterFn filter) {
        filterUser_ = user;
        filter_ = filter;
    }

    size_t objectCount() const { return tree_->objectCount() + unfiled_.size(); }
    const Vector3& halfExtents() const { return halfExtents_; }
    float minNodeSize() const { return minNodeSize_; }

private:
    using Tree = TreeBroadphase<RenderableObject*>;

    // Each batch made in a view adds at most two slots, so the table stays at most half full.
    static constexpr size_t kSlotsPerBatch = 4;

    enum SlotKind : uint32_t { SlotGroup, SlotOpenBatch };

    // The top bits of one multiplication: the table's size is 2^(64 - slotShift_).
    size_t slotOf(SlotKind kind, int32_t sortKey, const RendererShader* shader, uint32_t key) const {
        const uint64_t bits = reinterpret_cast<uintptr_t>(shader) ^ (uint64_t{key} << 32) ^
                              ((uint64_t{uint32_t(sortKey)} << 1 | kind) * 0xC2B2AE3D27D4EB4Full);
        return static_cast<size_t>((bits * 0x9E3779B97F4A7C15ull) >> slotShift_);
    }

    // The batch noted for this kind, sort key, shader and key in this view, or kNone.
    uint32_t recall(SlotKind kind, int32_t sortKey, const RendererShader* shader, uint32_t key) const {
        for (size_t i = slotOf(kind, sortKey, shader, key);; i = (i + 1) & slotMask_) {
            const Slot& slot = slots_[i];
            if (slot.view != viewStamp_) return kNone;
            if (slot.kind == kind && slot.sortKey == sortKey && slot.shader == shader && slot.key == key)
                return slot.batch;
        }
    }

    void remember(SlotKind kind, int32_t sortKey, const RendererShader* shader, uint32_t key, uint32_t batch) {
        for (size_t i = slotOf(kind, sortKey, shader, key);; i = (i + 1) & slotMask_) {
            Slot& slot = slots_[i];
            if (slot.view != viewStamp_ ||
                (slot.kind == kind && slot.sortKey == sortKey && slot.shader == shader && slot.key == key)) {
                slot = {viewStamp_, kind, sortKey, shader, key, batch};
                return;
            }
        }
    }

    void sizeSlots() {
        slotMask_ = slots_.size() - 1;
        slotShift_ = 64 - uint32_t(std::countr_zero(slots_.size()));
    }

    // The pools double when a view runs out and keep their size, so that views like it allocate
    // nothing.
    uint32_t newBucket() {
        if (bucketsUsed_ == buckets_.size()) buckets_.resize(2 * buckets_.size(), Bucket{});
        return bucketsUsed_++;
    }

    // The slot table grows with the batch pool; this view's slots move to the larger table.
    void growBatches() {
        batches_.resize(2 * batches_.size(), Batch{});
        std::vector<Slot> old(kSlotsPerBatch * batches_.size());
        old.swap(slots_);
        sizeSlots();
        for (const Slot& slot : old) {
            if (slot.view != viewStamp_) continue;
            const SlotKind kind = static_cast<SlotKind>(slot.kind);
            remember(kind, slot.sortKey, slot.shader, slot.key, slot.batch);
        }
    }

    // A batch holding the object alone, in no chain or group list yet.
    uint32_t newBatch(RenderableObject* object, float depth) {
        if (batchesUsed_ == batches_.size()) growBatches();
        const uint32_t index = batchesUsed_++;
        Batch& batch = batches_[index];
        batch.shader = object->shader;
        batch.materialKey = object->materialKey;
        batch.nextInGroup = kNone;
        batch.nextGroup = kNone;
        batch.objects[0] = object;
        batch.firstDepth = depth;
        batch.lastDepth = depth;
        batch.backToFront = uint32_t(object->depthOrder == DepthOrderBackToFront);
        batch.nearerLater = false;
        batch.count = 1;
        return index;
    }

    Vector3 halfExtents_;
    float minNodeSize_;
    std::unique_ptr<Tree> tree_;
    std::set<RenderableObject*> unfiled_;  // objects without a valid box, ascending by address
    uint32_t firstBucket_ = kNone;
    std::vector<Bucket> buckets_;
    uint32_t bucketsUsed_ = 0;
    std::vector<Batch> batches_;
    uint32_t batchesUsed_ = 0;
    // Where this view's objects go: each sort key's group for a shader, and each group's batch with
    // room for a shared key. A slot counts only when stamped with the current view.
    struct Slot {
        uint32_t view = 0;
        uint32_t kind = 0;
        int32_t sortKey = 0;
        const RendererShader* shader = nullptr;
        uint32_t key = 0;
        uint32_t batch = 0;
    };
    std::vector<Slot> slots_;
    size_t slotMask_ = 0;
    uint32_t slotShift_ = 64;
    uint32_t viewStamp_ = 0;
    // Scratch of the depth order and of the instanced draws; they grow and never shrink.
    std::vector<float> depths_;
    std::vector<DepthEntry> depthEntries_;
    std::vector<RenderableObject*> span_;
    void* filterUser_ = nullptr;
    RenderManager::FilterFn filter_ = nullptr;
    Renderer* renderer_ = nullptr;
    const Viewport* view_ = nullptr;  // the renderer's viewport, read once per collect
    std::array<float, 4> depthRow_{};  // the view matrix row whose product with a point is minus its depth
    FrustumBoxTest test_{Frustum{}};  // its planes
};

OctreeRenderManager::OctreeRenderManager(const Vector3& halfExtents, float minNodeSize)
    : impl_(std::make_unique<OctreeRenderManagerImpl>(halfExtents, minNodeSize)) {}

OctreeRenderManager::~OctreeRenderManager() = default;

void OctreeRenderManager::clear() { impl_->clear(); }
void OctreeRenderManager::add(RenderableObject* object) { impl_->add(object); }
void OctreeRenderManager::update(RenderableObject* object) { impl_->update(object); }
void OctreeRenderManager::remove(RenderableObject* object) { impl_->remove(object); }
void OctreeRenderManager::collect(Renderer& renderer) { impl_->collect(renderer); }
void OctreeRenderManager::draw() { impl_->draw(); }
void OctreeRenderManager::endFrame() { impl_->endFrame(); }
void OctreeRenderManager::setFilter(void* user, FilterFn filter) { impl_->setFilter(user, filter); }
size_t OctreeRenderManager::objectCount() const { return impl_->objectCount(); }
const Vector3& OctreeRenderManager::halfExtents() const { return impl_->halfExtents(); }
float OctreeRenderManager::minNodeSize() const { return impl_->minNodeSize(); }

}  // namespace vell
