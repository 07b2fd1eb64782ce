#include "render/OctreeRenderManager.h"

#include "render/RenderableObject.h"
#include "core/TreeBroadphase.h"
#include "render/Viewport.h"
#include "render/device/RenderLimits.h"
#include "render/device/Renderer.h"
#include "render/device/RendererShader.h"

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
    uint32_t nextGroup;  // read on a group's first batch
    RenderableObject* objects[kOctreeBatchSize];
    uint32_t count;
};

}  // namespace

class OctreeRenderManagerImpl : public TreeBroadphaseVisibilityUser<RenderableObject*> {
public:
    OctreeRenderManagerImpl(const Vector3& halfExtents, float minNodeSize)
        : halfExtents_(halfExtents),
          minNodeSize_(minNodeSize),
          tree_(std::make_unique<Tree>(BoundingBox::fromMinMax(-halfExtents, halfExtents), minNodeSize)),
          buckets_(kOctreeInitialBuckets, Bucket{}),
          batches_(kOctreeInitialBatches, Batch{}) {}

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
        reserveFor(objectCount());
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
        firstBucket_ = kNone;
        bucketsUsed_ = 0;
        batchesUsed_ = 0;
        for (RenderableObject* object : unfiled_) objectVisible(object);
        tree_->queryVisible(renderer.getViewport().frustum, *this);
    }

    void objectVisible(RenderableObject* object) override {
        if (filter_ != nullptr && !filter_(filterUser_, object)) return;
        if (!object->isVisible(renderer_->getViewport())) return;

        uint32_t* link = &firstBucket_;
        while (*link != kNone && buckets_[*link].sortKey < object->sortKey) link = &buckets_[*link].next;
        if (*link == kNone || buckets_[*link].sortKey != object->sortKey) {
            const uint32_t bucket = bucketsUsed_++;
            buckets_[bucket] = {object->sortKey, newBatch(object), *link};
            *link = bucket;
            return;
        }
        Bucket& bucket = buckets_[*link];

        uint32_t group = bucket.firstGroup;
        while (group != kNone && batches_[group].shader != object->shader) group = batches_[group].nextGroup;
        if (group == kNone) {
            const uint32_t batch = newBatch(object);
            batches_[batch].nextGroup = bucket.firstGroup;
            bucket.firstGroup = batch;
            return;
        }

        // Objects without a shader share batches whatever their material; shaded ones share by
        // material key, and material key 0 shares nothing.
        if (object->shader == nullptr || object->materialKey != 0) {
            for (uint32_t b = group; b != kNone; b = batches_[b].nextInGroup) {
                Batch& batch = batches_[b];
                if (batch.count == kOctreeBatchSize) continue;
                if (object->shader != nullptr && batch.materialKey != object->materialKey) continue;
                batch.objects[batch.count++] = object;
                return;
            }
        }
        const uint32_t batch = newBatch(object);
        batches_[batch].nextInGroup = batches_[group].nextInGroup;
        batches_[group].nextInGroup = batch;
    }

    // Outside a view (before collect, after endFrame) there is nothing to draw into.
    void draw() {
        if (renderer_ == nullptr) return;
        for (uint32_t b = firstBucket_; b != kNone; b = buckets_[b].next) {
            for (uint32_t group = buckets_[b].firstGroup; group != kNone; group = batches_[group].nextGroup) {
                RendererShader* shader = batches_[group].shader;
                if (shader != nullptr) shader->bind();
                for (uint32_t i = group; i != kNone; i = batches_[i].nextInGroup) {
                    const Batch& batch = batches_[i];
                    RenderableObject* first = batch.objects[0];
                    if (shader != nullptr && first->materialKey != 0 && first->bindMaterialFn != nullptr)
                        first->bindMaterialFn(first);
                    for (uint32_t k = 0; k < batch.count; ++k)
                        if (batch.objects[k]->drawFn != nullptr) batch.objects[k]->drawFn(batch.objects[k]);
                }
                if (shader != nullptr) renderer_->clearCurrentProgram();
            }
        }
    }

    void endFrame() { renderer_ = nullptr; }

    void setFilter(void* user, RenderManager::FilterFn filter) {
        filterUser_ = user;
        filter_ = filter;
    }

    size_t objectCount() const { return tree_->objectCount() + unfiled_.size(); }

private:
    using Tree = TreeBroadphase<RenderableObject*>;

    // Each visible object takes at most one bucket and one batch, so pools as large as the
    // number of objects held never run out during collect.
    void reserveFor(size_t objects) {
        size_t buckets = buckets_.size();
        while (buckets < objects) buckets *= 2;
        if (buckets != buckets_.size()) buckets_.resize(buckets, Bucket{});
        size_t batches = batches_.size();
        while (batches < objects) batches *= 2;
        if (batches != batches_.size()) batches_.resize(batches, Batch{});
    }

    // A batch holding the object alone, in no chain or group list yet.
    uint32_t newBatch(RenderableObject* object) {
        const uint32_t index = batchesUsed_++;
        Batch& batch = batches_[index];
        batch.shader = object->shader;
        batch.materialKey = object->materialKey;
        batch.nextInGroup = kNone;
        batch.nextGroup = kNone;
        batch.objects[0] = object;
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
    void* filterUser_ = nullptr;
    RenderManager::FilterFn filter_ = nullptr;
    Renderer* renderer_ = nullptr;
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

}  // namespace vell
