// A hit in the material cache (acquireMaterial of a live entry, then its release) with 16 and
// with 255 live material entries, against std::unordered_map find plus a reference count up and
// down over the same keys. The cache is meant to cost at most 1.0 of the map with 16 live entries
// (counter "vs_raw", measured in the same run); 255 is reported as it comes.

#include "RecordingRenderer.h"

#include "core/CoreContext.h"
#include "render/MaterialCache.h"
#include "gpu/RenderLimits.h"
#include "gpu/RendererShader.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace {

using namespace vell;

struct RawEntry {
    int32_t references = 1;
    void* material = nullptr;
};

// A cache with live material entries under 4 draw styles, and a map keyed like them.
struct CacheScene {
    explicit CacheScene(uint32_t live) : core(CoreContext::create(CoreContextDesc{}, 0)) {
        cache = MaterialCache::create(core, &renderer);
        bool created = false;
        ShaderProgramDesc desc;
        for (int32_t style = 0; style < 4; ++style) shaders.push_back(cache->acquireShader(style + 1, desc, created));
        for (uint32_t i = 0; i < live; ++i) {
            const int32_t key = static_cast<int32_t>(1000 + i);
            ShaderCacheEntry* shader = shaders[i % shaders.size()];
            held.push_back(cache->acquireMaterial(key, shader, created));
            keys.push_back({key, shader});
            map[(static_cast<uint64_t>(static_cast<uint32_t>(key)) << 32) | (i % shaders.size())] = RawEntry{};
            rawKeys.push_back((static_cast<uint64_t>(static_cast<uint32_t>(key)) << 32) | (i % shaders.size()));
        }
    }
    ~CacheScene() {
        for (MaterialCacheEntry* entry : held) cache->releaseMaterial(entry);
        for (ShaderCacheEntry* entry : shaders) cache->releaseShader(entry);
        MaterialCache::destroy(cache);
        CoreContext::destroy(core);
    }

    // One hit per live key, in key order.
    int32_t cachePass() {
        int32_t sum = 0;
        bool created = false;
        for (const auto& [key, shader] : keys) {
            MaterialCacheEntry* entry = cache->acquireMaterial(key, shader, created);
            sum += entry->references;
            cache->releaseMaterial(entry);
        }
        return sum;
    }
    int32_t rawPass() {
        int32_t sum = 0;
        for (uint64_t key : rawKeys) {
            auto found = map.find(key);
            if (found == map.end()) continue;
            sum += ++found->second.references;
            --found->second.references;
        }
        return sum;
    }

    test::RecordingRenderer renderer;  // the hit path never calls it
    CoreContext* core;
    MaterialCache* cache = nullptr;
    std::vector<ShaderCacheEntry*> shaders;
    std::vector<MaterialCacheEntry*> held;
    std::vector<std::pair<int32_t, ShaderCacheEntry*>> keys;
    std::unordered_map<uint64_t, RawEntry> map;
    std::vector<uint64_t> rawKeys;
};

// The cache's time over the map's, each the best of alternating rounds.
double cacheRatio(CacheScene& scene) {
    using Clock = std::chrono::steady_clock;
    constexpr int kPasses = 2000;
    double raw = 1e9, ours = 1e9;
    for (int round = 0; round < 16; ++round) {
        auto start = Clock::now();
        for (int pass = 0; pass < kPasses; ++pass) benchmark::DoNotOptimize(scene.rawPass());
        raw = std::min(raw, std::chrono::duration<double>(Clock::now() - start).count());
        start = Clock::now();
        for (int pass = 0; pass < kPasses; ++pass) benchmark::DoNotOptimize(scene.cachePass());
        ours = std::min(ours, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return ours / raw;
}

void BM_MaterialCacheHit(benchmark::State& state) {
    CacheScene scene(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(scene.cachePass());
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["vs_raw"] = cacheRatio(scene);
}
BENCHMARK(BM_MaterialCacheHit)->Arg(16)->Arg(kMaterialCacheMaterialEntries);

void BM_MaterialCacheHitRaw(benchmark::State& state) {
    CacheScene scene(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(scene.rawPass());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MaterialCacheHitRaw)->Arg(16)->Arg(kMaterialCacheMaterialEntries);

}  // namespace
