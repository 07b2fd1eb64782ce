// Fixed-tick dispatch of 4096 callbacks spread over every priority, against a raw loop calling
// the same callbacks through an array of function pointers.

#include "AllocationCounter.h"

#include "scene/UpdateDispatcher.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// Times one 16 ms fixed tick through the dispatcher, then through flat arrays, so the gap between
// the two results is the cost of dispatching. Both benchmarks choose callbacks with callbackFor,
// and each callback updates its own Component through the user pointer. Setup stays outside the
// timed loops.
constexpr uint32_t kCallbacks = 4096;

struct Component {
    uint64_t elapsed = 0;
    uint32_t ticks = 0;
};

void tickA(void* user, const vell::TickEvent* event) {
    auto* c = static_cast<Component*>(user);
    c->elapsed += event->milliseconds;
    ++c->ticks;
}

void tickB(void* user, const vell::TickEvent* event) {
    auto* c = static_cast<Component*>(user);
    c->elapsed += event->milliseconds * 2u;
}

// Mixes two call targets: i = 0, 3, 6 get tickB, which adds 32 for a 16 ms event, while i = 1, 2,
// 4 get tickA, which adds 16.
vell::TickCallback callbackFor(uint32_t i) { return i % 3 == 0 ? &tickB : &tickA; }

void BM_DispatchFixedTick(benchmark::State& state) {
    // Sized once, because add receives pointers to the elements and growing the vector would leave
    // them dangling.
    std::vector<Component> components(kCallbacks);
    vell::UpdateDispatcher* dispatcher = vell::UpdateDispatcher::create();
    for (uint32_t i = 0; i < kCallbacks; ++i)
        dispatcher->add(static_cast<int32_t>(i % vell::kTickLevelCount) + vell::kMinTickPriority, vell::TickFixedTick,
                        &components[i], callbackFor(i));

    // Read after registration, so allocations made by add stay out of allocs_per_dispatch.
    const uint64_t allocationsBefore = vell::test::allocationCount();
    for (auto _ : state) {
        dispatcher->dispatchFixedTick(16);
        benchmark::ClobberMemory();
    }
    const uint64_t allocations = vell::test::allocationCount() - allocationsBefore;
    state.counters["allocs_per_dispatch"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
    state.SetItemsProcessed(state.iterations() * kCallbacks);
    vell::UpdateDispatcher::destroy(dispatcher);
}
BENCHMARK(BM_DispatchFixedTick);

void BM_DispatchFixedTickRawBaseline(benchmark::State& state) {
    // The same callbacks in the order the dispatcher calls them, as one flat array.
    std::vector<Component> components(kCallbacks);
    std::vector<vell::TickCallback> callbacks;
    std::vector<void*> users;
    // With L levels, level 0 takes i = 0, L, 2L and so on, the same grouping as the i % L priority
    // passed to add.
    for (uint32_t level = 0; level < vell::kTickLevelCount; ++level)
        for (uint32_t i = level; i < kCallbacks; i += vell::kTickLevelCount) {
            callbacks.push_back(callbackFor(i));
            users.push_back(&components[i]);
        }
    const vell::TickEvent event{vell::TickFixedTick, 16, 0.016f, 0.0f};
    for (auto _ : state) {
        for (uint32_t i = 0; i < kCallbacks; ++i) callbacks[i](users[i], &event);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCallbacks);
}
BENCHMARK(BM_DispatchFixedTickRawBaseline);

}  // namespace
