// The frame's render-transform update of 8192 moving entities (512 trees of depth 3: one root, 3
// children, 12 grandchildren, all with a spatial component), against a raw loop that composes
// the same matrices from flat arrays in the same parent-first order.

#include "AllocationCounter.h"

#include "core/CoreContext.h"
#include "core/math/Rotation.h"
#include "core/math/Transform.h"
#include "scene/ComponentManager.h"
#include "scene/Entity.h"
#include "scene/EntityContext.h"
#include "scene/EntityDestroyList.h"
#include "scene/EntityWorld.h"
#include "scene/SpatialComponent.h"
#include "scene/UpdateDispatcher.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr uint32_t kTrees = 512;
constexpr uint32_t kChildren = 3;
constexpr uint32_t kGrandchildren = 4;  // per child
// 1 + 3 + 3 * 4 = 16 entities per tree, so tree t fills indices 16 * t to 16 * t + 15 and has its
// root at 16 * t.
constexpr uint32_t kPerTree = 1 + kChildren + kChildren * kGrandchildren;
constexpr uint32_t kEntities = kTrees * kPerTree;  // 8192

// The world's part of the frame: the update list walked parent first, then the queued callbacks.
class BenchWorld : public vell::EntityWorld {
public:
    // The world owns the dispatcher. Reserving both lists up front lets them grow to kEntities
    // entries without an allocation, which the benchmark would count.
    BenchWorld() : dispatcher_(vell::UpdateDispatcher::create()) {
        updateList_.reserve(kEntities);
        pending_.reserve(kEntities);
    }
    ~BenchWorld() override { vell::UpdateDispatcher::destroy(dispatcher_); }

    vell::UpdateDispatcher* getUpdateDispatcher() override { return dispatcher_; }
    vell::EntityDestroyList* getDestroyList() override { return &destroyList_; }
    vell::ScriptContext* getScriptContext() override { return nullptr; }
    vell::VellContext* getContext() override { return nullptr; }
    void beginEntityLoad() override {}
    void endEntityLoad() override {}
    // While renderPass walks updateList_, a push_back could move its storage and invalidate the
    // loop's iterators, so an entity added during the walk waits in pending_.
    void addToUpdateList(vell::Entity* entity) override {
        (walking_ ? pending_ : updateList_).push_back(entity);
    }
    // The last entry takes the freed slot, so nothing is shifted: removing b from a, b, c, d
    // leaves a, d, c. An entity that is not listed is ignored.
    void removeFromUpdateList(vell::Entity* entity) override {
        auto it = std::find(updateList_.begin(), updateList_.end(), entity);
        if (it == updateList_.end()) return;
        *it = updateList_.back();
        updateList_.pop_back();
    }
    void queueRenderCallback(void*, vell::RenderCallback) override {}
    void stopOnFatalError() override {}
    bool hasFatalError() const override { return false; }
    uint32_t getRunFlags() const override { return 0; }
    uint64_t getFixedTickCount() const override { return 0; }
    void forgetViewportCamera(const vell::ViewportCamera*) override {}
    vell::ScreenMetrics getScreenMetrics() const override { return {}; }

    // Entities that join during the walk are appended afterwards in the order they came, so this
    // pass does not update them but the next one does.
    void renderPass(float alpha) {
        walking_ = true;
        for (vell::Entity* entity : updateList_) entity->updateRenderTransforms(alpha);
        walking_ = false;
        for (vell::Entity* entity : pending_) updateList_.push_back(entity);
        pending_.clear();
    }
    size_t listed() const { return updateList_.size(); }

private:
    vell::UpdateDispatcher* dispatcher_;
    vell::EntityDestroyList destroyList_;
    std::vector<vell::Entity*> updateList_;
    std::vector<vell::Entity*> pending_;
    bool walking_ = false;
};

// Computed from the index and not random, so the engine and the raw loop work on equal inputs.
// positionOf(0, 0) is (0, 0.5, 0) and positionOf(0, 1) is about (0.84, 0.27, 0).
vell::Vector3 positionOf(uint32_t i, uint32_t step) {
    const float t = static_cast<float>(i) * 0.37f + static_cast<float>(step);
    return {std::sin(t), std::cos(t) * 0.5f, static_cast<float>(i % 7) * 0.1f};
}

// A unit quaternion about the y axis with w last, built from half the angle. For i = 5 and step =
// 1 the angle is 1.1 radians, its half 0.55, and the result about (0, 0.52, 0, 0.85).
vell::Quaternion rotationOf(uint32_t i, uint32_t step) {
    const float half = (static_cast<float>(i % 11) * 0.2f + static_cast<float>(step) * 0.1f) * 0.5f;
    return {0.0f, std::sin(half), 0.0f, std::cos(half)};
}

vell::Vector3 scaleOf(uint32_t i) {
    const float s = 1.0f + static_cast<float>(i % 3) * 0.25f;
    return {s, s, s};
}

// Runs from 0 to 15/16 and starts again, so it never reaches 1; frame 17 gives 0.0625. Two frames
// in a row never use the same blend.
float alphaOf(uint64_t frame) { return static_cast<float>(frame % 16) / 16.0f; }

void BM_SpatialRenderUpdate(benchmark::State& state) {
    vell::CoreContext* core = vell::CoreContext::create(vell::CoreContextDesc{}, 0);
    vell::ComponentManager* components = vell::ComponentManager::create(core);
    vell::SpatialComponent::registerType(*components);
    vell::EntityContext* entities = vell::EntityContext::create(core, nullptr, components);
    BenchWorld world;
    vell::Entity* root = entities->createRootEntity(&world);
    root->retain();

    std::vector<vell::SpatialComponent*> spatials;
    spatials.reserve(kEntities);
    // The components are stored in creation order, each parent before its children, so spatials[i]
    // takes the same values as nodes[i] of the raw baseline. The world's root entity is not among
    // them.
    auto add = [&](vell::Entity* parent) {
        vell::Entity* e = entities->createEntity("e");
        e->attachTo(parent);
        vell::Component* c = components->createComponent(e, vell::SpatialComponent::typeId(), nullptr);
        auto* s = static_cast<vell::SpatialComponent*>(c);
        e->addComponent(s);
        spatials.push_back(s);
        return e;
    };
    for (uint32_t t = 0; t < kTrees; ++t) {
        vell::Entity* tree = add(root);
        for (uint32_t c = 0; c < kChildren; ++c) {
            vell::Entity* kid = add(tree);
            for (uint32_t g = 0; g < kGrandchildren; ++g) add(kid);
        }
    }
    root->construct();
    world.renderPass(0.0f);  // the snaps of the construction
    // Two steps of movement: every entity interpolates from now on.
    for (uint32_t step = 0; step < 2; ++step)
        for (uint32_t i = 0; i < kEntities; ++i)
            spatials[i]->setLocalPositionRotationScale(positionOf(i, step), rotationOf(i, step), scaleOf(i));
    // Runs before the allocation count is read, so one-time work that follows the moves stays out
    // of the timing and the count.
    world.renderPass(0.0f);

    uint64_t frame = 0;
    const uint64_t allocationsBefore = vell::test::allocationCount();
    for (auto _ : state) {
        world.renderPass(alphaOf(frame++));
        benchmark::DoNotOptimize(spatials[kEntities - 1]->getRenderMatrix());
        benchmark::ClobberMemory();
    }
    const uint64_t allocations = vell::test::allocationCount() - allocationsBefore;
    // Divided as doubles so that rare allocations still show: 5 in 1000 frames read as 0.005 and
    // not as 0.
    state.counters["allocs_per_frame"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
    state.counters["listed"] = static_cast<double>(world.listed());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEntities);

    // Balances the retain above while the entity context still exists; the contexts then go in the
    // reverse order of their creation. The world is a local object, so its dispatcher and update
    // list outlast all of this.
    root->release();
    vell::EntityContext::destroy(entities);
    vell::ComponentManager::destroy(components);
    vell::CoreContext::destroy(core);
}
BENCHMARK(BM_SpatialRenderUpdate);

void BM_SpatialRenderUpdateRawBaseline(benchmark::State& state) {
    // The same values in flat arrays, parents before their children; parent -1 for a tree's root.
    struct Node {
        vell::Vector3 previousPosition, position, previousScale, scale;
        vell::Quaternion previousRotation, rotation;
        int32_t parent;
    };
    std::vector<Node> nodes;
    nodes.reserve(kEntities);
    // The index is the size before the push, and children pass it on as their parent. In the first
    // tree the root is 0, the children are 1, 6 and 11, and the grandchildren fill the places
    // between and up to 15.
    auto add = [&](int32_t parent) {
        const uint32_t i = static_cast<uint32_t>(nodes.size());
        nodes.push_back({positionOf(i, 0), positionOf(i, 1), scaleOf(i), scaleOf(i), rotationOf(i, 0), rotationOf(i, 1),
                         parent});
        return static_cast<int32_t>(i);
    };
    for (uint32_t t = 0; t < kTrees; ++t) {
        int32_t tree = add(-1);
        for (uint32_t c = 0; c < kChildren; ++c) {
            int32_t kid = add(tree);
            for (uint32_t g = 0; g < kGrandchildren; ++g) add(kid);
        }
    }
    std::vector<vell::Matrix44> render(kEntities);
    std::vector<vell::Matrix33> normal(kEntities);

    uint64_t frame = 0;
    for (auto _ : state) {
        const float alpha = alphaOf(frame++);
        const float keep = 1.0f - alpha;
        for (uint32_t i = 0; i < kEntities; ++i) {
            const Node& n = nodes[i];
            vell::Matrix44 m;
            vell::Matrix33 m33;
            vell::transformMatrixFromTRSWith33(n.previousPosition * keep + n.position * alpha,
                                               vell::quaternionNlerp(n.previousRotation, n.rotation, alpha),
                                               n.previousScale * keep + n.scale * alpha, m, m33);
            if (n.parent >= 0) {
                // The parent has a lower index, so its entry already holds this frame's matrix.
                // With a child ahead of its parent, the product would use the matrix of the frame
                // before.
                render[i] = render[n.parent] * m;
                normal[i] = normal[n.parent] * m33;
            } else {
                render[i] = m;
                normal[i] = m33;
            }
        }
        benchmark::DoNotOptimize(render.back());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kEntities);
}
BENCHMARK(BM_SpatialRenderUpdateRawBaseline);

}  // namespace
