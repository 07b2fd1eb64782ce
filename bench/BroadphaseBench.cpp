// The octree's visibility query over 4096 small boxes in the 512 cube, against a raw loop that
// tests every box of a flat array against the six planes; with about 10 % and 100 % of the boxes
// in view; the tree's query is meant to cost at most 0.3 of the loop at 10 % and 1.5 at 100 %
// (counter "vs_raw"). And 1000 boxes moved a frame through TreeBroadphase::update, with allocations per
// update.

#include "AllocationCounter.h"

#include "core/math/BoundingBox.h"
#include "core/math/Frustum.h"
#include "core/TreeBroadphase.h"
#include "render/Viewport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kObjects = 4096;
constexpr uint32_t kMovers = 1000;

struct Scene {
    Scene() : handles(kObjects) {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> position(-250.0f, 248.0f);
        for (uint32_t i = 0; i < kObjects; ++i) {
            const vell::Vector3 p{position(rng), position(rng), position(rng)};
            boxes.push_back(vell::BoundingBox::fromMinMax(p, p + vell::Vector3(1.5f, 1.5f, 1.5f)));
        }
    }
    std::vector<int> handles;
    std::vector<vell::BoundingBox> boxes;
};

// Looking along +y from below the cube: a narrow view sees about a tenth of it, the wide view
// from far away all of it.
vell::Frustum viewFrustum(bool all) {
    vell::Viewport view;
    view.init({800, 800}, 1, 1.0f);
    view.perspective(all ? 1.0f : 0.45f, 0.5f, all ? 5000.0f : 700.0f);
    const vell::Vector3 eye = all ? vell::Vector3(0, -1500, 0) : vell::Vector3(0, -300, 0);
    view.setLookAt(eye, {0, 0, 0}, {0, 0, 1});
    return view.frustum;
}

struct Counter : vell::TreeBroadphaseVisibilityUser<int*> {
    void objectVisible(int* h) override {
        sum += static_cast<uint64_t>(*h) + 1;
        ++offered;
    }
    uint64_t sum = 0;
    uint64_t offered = 0;
};

bool boxVisible(const vell::BoundingBox& b, const vell::Frustum& frustum) {
    for (uint32_t i = 0; i < vell::kFrustumPlaneCount; ++i) {
        const vell::Plane& p = frustum.plane(i);
        const float d = vell::dot(p.normal, b.centre) + p.w;
        const float r = std::fabs(p.normal.x) * b.halfExtents.x + std::fabs(p.normal.y) * b.halfExtents.y +
                        std::fabs(p.normal.z) * b.halfExtents.z;
        if (d + r < 0.0f) return false;
    }
    return true;
}

uint64_t rawPlaneLoop(const Scene& scene, const vell::Frustum& frustum) {
    uint64_t sum = 0;
    for (uint32_t i = 0; i < kObjects; ++i)
        if (boxVisible(scene.boxes[i], frustum)) sum += static_cast<uint64_t>(scene.handles[i]) + 1;
    return sum;
}

// The time of a tree query over one raw loop, each the best of alternating rounds so that a busy
// machine disturbs both alike.
double visibilityRatio(const vell::TreeBroadphase<int*>& tree, const Scene& scene, const vell::Frustum& frustum) {
    using Clock = std::chrono::steady_clock;
    constexpr int kPasses = 16;
    double raw = 1e9, ours = 1e9;
    Counter counter;
    for (int round = 0; round < 16; ++round) {
        auto start = Clock::now();
        for (int pass = 0; pass < kPasses; ++pass) benchmark::DoNotOptimize(rawPlaneLoop(scene, frustum));
        raw = std::min(raw, std::chrono::duration<double>(Clock::now() - start).count());
        start = Clock::now();
        for (int pass = 0; pass < kPasses; ++pass) {
            tree.queryVisible(frustum, counter);
            benchmark::DoNotOptimize(counter.sum);
        }
        ours = std::min(ours, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return ours / raw;
}

// The counter "vs_raw" is visibilityRatio, measured in the same run.
void BM_TreeVisibility(benchmark::State& state) {
    Scene scene;
    vell::TreeBroadphase<int*> tree(vell::BoundingBox::fromMinMax({-256, -256, -256}, {256, 256, 256}), 4.0f);
    for (uint32_t i = 0; i < kObjects; ++i) tree.add(&scene.handles[i], scene.boxes[i]);
    const vell::Frustum frustum = viewFrustum(state.range(0) != 0);
    Counter counter;
    for (auto _ : state) {
        tree.queryVisible(frustum, counter);
        benchmark::DoNotOptimize(counter.sum);
    }
    uint32_t visible = 0;
    for (const vell::BoundingBox& b : scene.boxes) visible += boxVisible(b, frustum) ? 1u : 0u;
    state.counters["visible"] = visible;
    state.counters["nodes"] = tree.nodesClassified();
    state.counters["offered"] = static_cast<double>(counter.offered) / static_cast<double>(state.iterations());
    state.counters["vs_raw"] = visibilityRatio(tree, scene, frustum);
}
BENCHMARK(BM_TreeVisibility)->Arg(0)->Arg(1);

void BM_RawPlaneLoop(benchmark::State& state) {
    Scene scene;
    const vell::Frustum frustum = viewFrustum(state.range(0) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(rawPlaneLoop(scene, frustum));
}
BENCHMARK(BM_RawPlaneLoop)->Arg(0)->Arg(1);

void BM_TreeMovers(benchmark::State& state) {
    Scene scene;
    vell::TreeBroadphase<int*> tree(vell::BoundingBox::fromMinMax({-256, -256, -256}, {256, 256, 256}), 4.0f);
    for (uint32_t i = 0; i < kObjects; ++i) tree.add(&scene.handles[i], scene.boxes[i]);
    float step = 0.0f;
    uint64_t allocations = 0;
    for (auto _ : state) {
        step = step > 20.0f ? -20.0f : step + 0.75f;
        const uint64_t before = vell::test::allocationCount();
        for (uint32_t i = 0; i < kMovers; ++i) {
            const vell::Vector3 shift{step, 0.5f * step, 0};
            tree.update(&scene.handles[i], vell::BoundingBox::fromMinMax(scene.boxes[i].min + shift,
                                                                          scene.boxes[i].max + shift));
        }
        allocations += vell::test::allocationCount() - before;
    }
    state.SetItemsProcessed(state.iterations() * kMovers);
    state.counters["allocs/update"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations() * kMovers);
}
BENCHMARK(BM_TreeMovers);

}  // namespace
