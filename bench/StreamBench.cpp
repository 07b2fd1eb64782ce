// Writers' streams and the float radix sort, each against the raw library baseline in the same run:
// MutableDataStream appends against std::vector appends, radixSortFloats against std::sort of
// (key, index) pairs.

#include "core/DataStream.h"
#include "core/RadixSort.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace {

// 1 MiB in pieces of 16 bytes makes 65,536 appends per round. The piece size divides the total
// evenly, so the byte count reported is exact.
constexpr uint32_t kStreamBytes = 1 << 20;
constexpr uint32_t kChunk = 16;

void BM_StreamAppend(benchmark::State& state) {
    const uint8_t chunk[kChunk] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (auto _ : state) {
        // A new stream each round puts its growth from empty into the timing, as the vector
        // baseline does by not reserving. The writer is declared after the stream it points to, so
        // it is destroyed first.
        vell::MutableDataStream stream;
        vell::MutableDataStream::WritingIterator writer(&stream);
        for (uint32_t i = 0; i < kStreamBytes / kChunk; ++i) writer.write(chunk, kChunk);
        benchmark::DoNotOptimize(stream.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kStreamBytes);
}
BENCHMARK(BM_StreamAppend);

void BM_StreamAppendVectorBaseline(benchmark::State& state) {
    const uint8_t chunk[kChunk] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (auto _ : state) {
        std::vector<uint8_t> bytes;
        for (uint32_t i = 0; i < kStreamBytes / kChunk; ++i) bytes.insert(bytes.end(), chunk, chunk + kChunk);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kStreamBytes);
}
BENCHMARK(BM_StreamAppendVectorBaseline);

// The fixed seed gives both sorts the same keys for a given n. The range spans zero, so negative
// keys are sorted too.
std::vector<float> sortInput(size_t n) {
    std::mt19937 random(42);
    std::uniform_real_distribution<float> depth(-500.0f, 500.0f);
    std::vector<float> keys(n);
    for (float& k : keys) k = depth(random);
    return keys;
}

void BM_RadixSortFloats(benchmark::State& state) {
    const std::vector<float> input = sortInput(static_cast<size_t>(state.range(0)));
    std::vector<float> keys(input.size()), sorted(input.size());
    std::vector<uint32_t> indices(input.size());
    for (auto _ : state) {
        // Each round starts from unsorted keys, whatever the sort does to its buffers. The copy is
        // timed, as is the refilling of the pairs in the baseline.
        keys = input;
        vell::radixSortFloats(keys.data(), sorted.data(), indices.data(), static_cast<uint32_t>(keys.size()));
        benchmark::DoNotOptimize(indices.data());
    }
}
BENCHMARK(BM_RadixSortFloats)->Arg(256)->Arg(16384);

void BM_RadixSortStdSortBaseline(benchmark::State& state) {
    const std::vector<float> input = sortInput(static_cast<size_t>(state.range(0)));
    std::vector<std::pair<float, uint32_t>> pairs(input.size());
    for (auto _ : state) {
        // Pairs compare by key first and index second, so equal keys keep their input order: (1.5,
        // 3) comes before (1.5, 7).
        for (uint32_t i = 0; i < input.size(); ++i) pairs[i] = {input[i], i};
        std::sort(pairs.begin(), pairs.end());
        benchmark::DoNotOptimize(pairs.data());
    }
}
BENCHMARK(BM_RadixSortStdSortBaseline)->Arg(256)->Arg(16384);

}  // namespace
