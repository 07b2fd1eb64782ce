// hashName against a raw inline one-at-a-time loop over the same names.

#include "core/Hash.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

// Both benchmarks walk all six names in every iteration, so a reported time covers six hashes, and
// DoNotOptimize keeps each result from being discarded.
const char* const kNames[] = {"Collective", "SystemDefaultDB", "spatial", "ComponentDataLoaded",
                              "textures/environment/rock-wall-albedo", "a"};

inline uint32_t rawOneAtATime(const char* s) {
    uint32_t h = 0;
    for (; *s; ++s) {
        // The byte is sign-extended even where plain char is unsigned: 0x80 adds 0xFFFFFF80, not
        // 0x80. ASCII names are unaffected.
        h += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*s)));
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

void BM_HashName(benchmark::State& state) {
    for (auto _ : state)
        for (const char* n : kNames) benchmark::DoNotOptimize(vell::hashName(n));
}
BENCHMARK(BM_HashName);

void BM_HashNameRawBaseline(benchmark::State& state) {
    for (auto _ : state)
        for (const char* n : kNames) benchmark::DoNotOptimize(rawOneAtATime(n));
}
BENCHMARK(BM_HashNameRawBaseline);

}  // namespace
