// The world's update walk at 1,000 and 10,000 moved entities: each entity has a spatial component
// under a parent entity with one (as a scene's boxes sit under its start entity), moves in every
// fixed step and has one render listener, as a drawn object's component has. A tick is one fixed
// step of 16 ms; counters:
// - tick_per_entity: the whole tick's seconds over the moved entities (the moves included);
// - allocs_per_tick: operator new calls (goal 0).
// The walk alone (World::walkUpdateList: interpolation, render transforms and the render
// listeners' queued calls) is counted in instructions: run under callgrind with
//   --toggle-collect='vell::World::walkUpdateList(float)'
// and divide the total by the entities and the ticks. The first walk of each run also snaps the
// parent and lists the movers; the steady figure is a later walk's alone: the calls from
// BM_UpdateWalk to World::tick in the callgrind file carry the walk's cost per call site.

#include "AllocationCounter.h"

#include "core/CoreContext.h"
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

constexpr uint64_t kFrameMs = 16;

struct Movers {
    std::vector<vell::SpatialComponent*> spatials;
    uint64_t renderCalls = 0;
};

void moveAll(void* user, const vell::TickEvent* event) {
    auto* movers = static_cast<Movers*>(user);
    for (vell::SpatialComponent* spatial : movers->spatials) {
        vell::Vector3 position = spatial->getLocalPosition();
        position.x += event->seconds;
        spatial->setLocalPosition(position);
    }
}

void onRender(void* user) { ++static_cast<Movers*>(user)->renderCalls; }

void BM_UpdateWalk(benchmark::State& state) {
    const auto count = static_cast<uint32_t>(state.range(0));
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

    const auto addSpatial = [&](vell::Entity* e) {
        auto* spatial = static_cast<vell::SpatialComponent*>(
            components->createComponent(e, vell::SpatialComponent::typeId(), nullptr));
        e->addComponent(spatial);
        return spatial;
    };
    vell::Entity* parent = entities->createEntity("start");
    parent->attachTo(world->getRootEntity());
    addSpatial(parent);
    parent->construct();
    Movers movers;
    for (uint32_t i = 0; i < count; ++i) {
        vell::Entity* e = entities->createEntity("box");
        e->attachTo(parent);
        vell::SpatialComponent* spatial = addSpatial(e);
        spatial->addRenderListener(&movers, &onRender);
        movers.spatials.push_back(spatial);
        e->construct();
        spatial->resetLocalPosition({static_cast<float>(i % 100), static_cast<float>(i / 100), 0.0f});
    }
    world->getUpdateDispatcher()->add(0, vell::TickFixedTick, &movers, &moveAll);
    for (int i = 0; i < 4; ++i) world->tick(kFrameMs);

    const uint64_t allocationsBefore = vell::test::allocationCount();
    for (auto _ : state) {
        world->tick(kFrameMs);
        benchmark::ClobberMemory();
    }
    const double ticks = static_cast<double>(state.iterations());
    state.counters["allocs_per_tick"] =
        static_cast<double>(vell::test::allocationCount() - allocationsBefore) / ticks;
    state.counters["tick_per_entity"] = benchmark::Counter(
        ticks * count, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["listed"] = static_cast<double>(world->getUpdateListSize());
    if (movers.renderCalls == 0) state.SkipWithError("no render listener was called");

    world->shutdown();
    vell::World::free(world);
    vell::EntityContext::destroy(entities);
    vell::ComponentManager::destroy(components);
    vell::CoreContext::destroy(core);
}
BENCHMARK(BM_UpdateWalk)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
