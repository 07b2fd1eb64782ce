// One world tick (one fixed step of 16 ms) with 8192 entities under the root, each with a spatial
// component, of which 1000 move in every fixed step and are interpolated for drawing; against
// plain transform records doing the same moves and interpolations.

#include "AllocationCounter.h"

#include "core/CoreContext.h"
#include "core/math/Rotation.h"
#include "core/math/Transform.h"
#include "scene/ComponentManager.h"
#include "scene/Entity.h"
#include "scene/EntityContext.h"
#include "scene/EntityTagTable.h"
#include "scene/SceneServices.h"
#include "scene/SpatialComponent.h"
#include "scene/UpdateDispatcher.h"
#include "scene/World.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kEntities = 8192;
constexpr uint32_t kMoving = 1000;
constexpr uint64_t kFrameMs = 16;

vell::Vector3 startOf(uint32_t i) {
    return {static_cast<float>(i % 64), static_cast<float>(i / 64), 0.0f};
}

struct Movers {
    std::vector<vell::SpatialComponent*> spatials;
    float step = 0.0f;
};

// The game's part of the fixed step: every mover takes one step along x.
void moveAll(void* user, const vell::TickEvent* event) {
    auto* movers = static_cast<Movers*>(user);
    movers->step += event->seconds;
    for (vell::SpatialComponent* spatial : movers->spatials) {
        vell::Vector3 position = spatial->getLocalPosition();
        position.x += event->seconds;
        spatial->setLocalPosition(position);
    }
}

void BM_WorldTick(benchmark::State& state) {
    vell::CoreContext* core = vell::CoreContext::create(vell::CoreContextDesc{}, 0);
    vell::ComponentManager* components = vell::ComponentManager::create(core);
    vell::SpatialComponent::registerType(*components);
    vell::EntityContext* entities = vell::EntityContext::create(core, nullptr, components);
    vell::EntityTagTable tags;
    vell::SceneServices services;
    services.core = core;
    services.entities = entities;
    services.tags = &tags;

    vell::World* world = vell::World::create();
    vell::WorldSetup setup;
    setup.services = &services;
    world->init(setup);

    Movers movers;
    for (uint32_t i = 0; i < kEntities; ++i) {
        vell::Entity* e = entities->createEntity("e");
        e->attachTo(world->getRootEntity());
        auto* spatial = static_cast<vell::SpatialComponent*>(
            components->createComponent(e, vell::SpatialComponent::typeId(), nullptr));
        e->addComponent(spatial);
        spatial->resetLocalPosition(startOf(i));
        if (i % (kEntities / kMoving) == 0 && movers.spatials.size() < kMoving) movers.spatials.push_back(spatial);
        e->construct();
    }
    world->getUpdateDispatcher()->add(0, vell::TickFixedTick, &movers, &moveAll);
    // Warm-up: the construction's snaps, then the movers start interpolating.
    for (int i = 0; i < 4; ++i) world->tick(kFrameMs);

    const uint64_t allocationsBefore = vell::test::allocationCount();
    for (auto _ : state) {
        world->tick(kFrameMs);
        benchmark::ClobberMemory();
    }
    const uint64_t allocations = vell::test::allocationCount() - allocationsBefore;
    state.counters["allocs_per_tick"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
    state.counters["listed"] = static_cast<double>(world->getUpdateListSize());

    world->shutdown();
    vell::World::free(world);
    vell::EntityContext::destroy(entities);
    vell::ComponentManager::destroy(components);
    vell::CoreContext::destroy(core);
}
BENCHMARK(BM_WorldTick)->Unit(benchmark::kMicrosecond);

// The same work on plain records: 8192 transforms, each allocated on its own as the components
// are; per tick one fixed step moves every eighth one (the previous values kept for
// interpolation), then the moved ones are interpolated (position and scale blended, rotation
// normalised-lerped at the frame's alpha) and their render matrices, normal matrices and render
// positions composed.
void BM_WorldTickRawBaseline(benchmark::State& state) {
    struct Transform {
        vell::Vector3 position, scale, previousPosition, previousScale;
        vell::Quaternion rotation, previousRotation;
        vell::Matrix44 render;
        vell::Matrix33 normal;
        vell::Vector3 renderPosition;
    };
    const vell::Quaternion identity{0.0f, 0.0f, 0.0f, 1.0f};
    const vell::Vector3 one{1.0f, 1.0f, 1.0f};
    std::vector<std::unique_ptr<Transform>> all;
    std::vector<Transform*> movers;
    for (uint32_t i = 0; i < kEntities; ++i) {
        const vell::Vector3 start = startOf(i);
        all.push_back(std::make_unique<Transform>(Transform{start, one, start, one, identity, identity, {}, {}, start}));
        if (i % (kEntities / kMoving) == 0 && movers.size() < kMoving) movers.push_back(all.back().get());
    }
    const uint64_t fixedStep = kFrameMs;  // the world's default fixed step: one step a tick
    const float seconds = static_cast<float>(fixedStep) / 1000.0f;
    uint64_t accumulator = 0;
    for (auto _ : state) {
        accumulator += kFrameMs;
        for (; accumulator >= fixedStep; accumulator -= fixedStep) {
            for (Transform* t : movers) {
                t->previousPosition = t->position;
                t->position.x += seconds;
            }
        }
        const float alpha = static_cast<float>(accumulator) / static_cast<float>(fixedStep);
        const float keep = 1.0f - alpha;
        for (Transform* t : movers) {
            const vell::Vector3 position = t->previousPosition * keep + t->position * alpha;
            const vell::Vector3 scale = t->previousScale * keep + t->scale * alpha;
            const vell::Quaternion rotation = vell::quaternionNlerp(t->previousRotation, t->rotation, alpha);
            vell::transformMatrixFromTRSWith33(position, rotation, scale, t->render, t->normal);
            t->renderPosition = t->render.translation();
        }
        benchmark::DoNotOptimize(movers.back()->render);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WorldTickRawBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace
