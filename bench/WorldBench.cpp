// One world tick (one fixed step of 16 ms) with 8192 entities under the root, each with a spatial
// component, of which 1000 move in every fixed step and are interpolated for drawing; against a
// raw loop that moves the same 1000 positions and composes their interpolated matrices.

#include "AllocationCounter.h"

#include "core/CoreContext.h"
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

void BM_WorldTickRawBaseline(benchmark::State& state) {
    struct Mover {
        vell::Vector3 previous, position;
    };
    std::vector<Mover> movers(kMoving);
    for (uint32_t i = 0; i < kMoving; ++i) movers[i].previous = movers[i].position = startOf(i * (kEntities / kMoving));
    std::vector<vell::Matrix44> render(kMoving);
    std::vector<vell::Matrix33> normal(kMoving);
    const vell::Quaternion identity{0.0f, 0.0f, 0.0f, 1.0f};
    const vell::Vector3 one{1.0f, 1.0f, 1.0f};
    const float seconds = static_cast<float>(kFrameMs) / 1000.0f;
    for (auto _ : state) {
        for (Mover& m : movers) {
            m.previous = m.position;
            m.position.x += seconds;
        }
        for (uint32_t i = 0; i < kMoving; ++i)
            vell::transformMatrixFromTRSWith33(movers[i].position, identity, one, render[i], normal[i]);
        benchmark::DoNotOptimize(render.back());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_WorldTickRawBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace
