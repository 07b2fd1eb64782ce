// The profiler's per-frame work against a plain loop doing the same, in the same run: one frame of
// 8 sampled channels (trimming the ten-second window, calling each callback, writing each ring)
// and the polylines of all 8 channels over a full window. Allocations per frame are reported.

#include "AllocationCounter.h"

#include "components/ProfilerComponent.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

namespace {

float sampleValue(void* data) { return float(++*static_cast<uint32_t*>(data) & 63u); }

// The profiler of one channel set, filled with a full window of 60-frames-a-second samples.
struct ProfilerRun {
    ProfilerRun() : profiler(nullptr, 1, "profiler") {
        for (uint32_t i = 0; i < vell::kProfilerChannelCount; ++i)
            profiler.addChannel("channel", &counter, &sampleValue, 64.0f);
        profiler.start();
        for (int i = 0; i < 625; ++i) profiler.sample(16);
    }
    uint32_t counter = 0;
    vell::ProfilerComponent profiler;
};

void BM_ProfilerSample(benchmark::State& state) {
    ProfilerRun run;
    const uint64_t before = vell::test::allocationCount();
    for (auto _ : state) run.profiler.sample(16);
    state.counters["allocs/frame"] = benchmark::Counter(
        double(vell::test::allocationCount() - before) / double(state.iterations()));
}
BENCHMARK(BM_ProfilerSample);

// The same rings written by hand: trim one sample, write one sample, per channel.
void BM_ProfilerSampleRaw(benchmark::State& state) {
    struct Ring {
        std::array<int64_t, vell::kProfilerSampleCount> times{};
        std::array<float, vell::kProfilerSampleCount> values{};
        uint32_t read = 0, write = 0;
    };
    std::array<Ring, vell::kProfilerChannelCount> rings;
    uint32_t counter = 0;
    int64_t elapsed = 0;
    for (auto _ : state) {
        elapsed += 16;
        for (Ring& ring : rings) {
            const uint32_t next = (ring.read + 1) % vell::kProfilerSampleCount;
            if (next != ring.write && ring.times[next] < elapsed - vell::kProfilerWindowMilliseconds) ring.read = next;
            ring.times[ring.write] = elapsed;
            ring.values[ring.write] = sampleValue(&counter);
            ring.write = (ring.write + 1) % vell::kProfilerSampleCount;
        }
        benchmark::DoNotOptimize(rings.data());
    }
}
BENCHMARK(BM_ProfilerSampleRaw);

void BM_ProfilerPolylines(benchmark::State& state) {
    ProfilerRun run;
    const uint64_t before = vell::test::allocationCount();
    for (auto _ : state)
        for (uint32_t i = 0; i < vell::kProfilerChannelCount; ++i) benchmark::DoNotOptimize(run.profiler.buildPoints(i));
    state.counters["allocs/frame"] = benchmark::Counter(
        double(vell::test::allocationCount() - before) / double(state.iterations()));
}
BENCHMARK(BM_ProfilerPolylines);

// The same points computed from plain arrays.
void BM_ProfilerPolylinesRaw(benchmark::State& state) {
    constexpr uint32_t kSamples = 626;
    std::array<int64_t, kSamples> times{};
    std::array<float, kSamples> values{};
    for (uint32_t i = 0; i < kSamples; ++i) {
        times[i] = int64_t(i) * 16;
        values[i] = float(i & 63u);
    }
    const double elapsed = double(times[kSamples - 1]);
    std::array<float, kSamples * 2> points{};
    for (auto _ : state)
        for (uint32_t c = 0; c < vell::kProfilerChannelCount; ++c) {
            for (uint32_t i = 0; i < kSamples; ++i) {
                const auto age = float((double(times[i]) - elapsed) / 10000.0 + 1.0);
                points[2 * i] = age * 0.8f - 0.9f;
                points[2 * i + 1] = values[i] / 64.0f * 0.8f - 0.9f;
            }
            benchmark::DoNotOptimize(points.data());
        }
}
BENCHMARK(BM_ProfilerPolylinesRaw);

}  // namespace
