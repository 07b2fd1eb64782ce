// The asset service's synchronous hit (getAsset, then release) against a raw std::map find with
// an atomic increment and decrement ("vs_raw_map"), and against the same with an uncontended
// lock taken around the find and increment, as the storage lock is ("vs_raw_map_locked"); and
// the latency of a release on the frame thread while the loader decodes a large file.

#include "assets/Asset.h"
#include "assets/AssetCreator.h"
#include "assets/AssetKey.h"
#include "assets/AssetStorage.h"
#include "assets/AssetTypeData.h"
#include "assets/Collective.h"
#include "assets/CollectiveWorker.h"
#include "core/CoreContext.h"
#include "core/Environment.h"
#include "core/FilePath.h"
#include "core/FileStream.h"
#include "core/Hash.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vell;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kKeys = 256;
const uint32_t kBitmap = hashName("Bitmap");
const uint32_t kBlob = hashName("Blob");

// An asset with nothing to read.
class MemoryAsset : public Asset {
public:
    MemoryAsset(Collective* collective, const HashId& key, uint32_t type) : Asset(collective, key), type_(type) {}
    uint32_t assetType() const override { return type_; }
    uint32_t formatType() const override { return type_; }
    bool load() override { return true; }

private:
    uint32_t type_;
};

class MemoryCreator : public AssetCreator {
public:
    uint32_t assetType() const override { return kBitmap; }
    Asset* create(Collective* collective, const HashId& key) override { return new MemoryAsset(collective, key, kBitmap); }
};

// Reads its whole source file and checksums it a few times, standing in for a decoder.
class BlobAsset : public Asset {
public:
    BlobAsset(Collective* collective, const HashId& key, std::atomic<int>& loading)
        : Asset(collective, key), loading_(loading) {}
    uint32_t assetType() const override { return kBlob; }
    uint32_t formatType() const override { return kBlob; }
    bool load() override {
        loading_ = 1;
        std::unique_ptr<FileStream> stream = openStream(AssetFileBinary, nullptr);
        uint32_t sum = 0;
        for (int pass = 0; stream != nullptr && pass < 4; ++pass) sum += hashMurmur2(stream->data(), stream->size());
        benchmark::DoNotOptimize(sum);
        loading_ = 2;
        return stream != nullptr;
    }

private:
    std::atomic<int>& loading_;
};

class BlobCreator : public AssetCreator {
public:
    uint32_t assetType() const override { return kBlob; }
    Asset* create(Collective* collective, const HashId& key) override {
        auto asset = std::make_unique<BlobAsset>(collective, key, loading);
        return asset->load() ? asset.release() : nullptr;
    }
    std::atomic<int> loading{0};  // 1 while a load runs, 2 when it is over
};

struct Service {
    CoreContext* context;
    std::unique_ptr<Collective> collective;
    std::vector<HashId> keys;

    Service() {
        setenv("VELL_DOCUMENTS_DIR", "/tmp/vell-bench-documents", 0);
        context = CoreContext::create(CoreContextDesc{}, 0);
        context->environment()->setBasePath(FilePath("/tmp"));
        collective = std::make_unique<Collective>(context);
        collective->storage()->addAssetType("Bitmap");
        collective->registerCreator(std::make_shared<MemoryCreator>());
        for (uint32_t i = 0; i < kKeys; ++i) {
            keys.push_back(makeAssetKey(("textures/tile" + std::to_string(i)).c_str()));
            collective->getAsset(kBitmap, keys.back())->release();
        }
    }
    ~Service() {
        collective.reset();
        CoreContext::destroy(context);
    }
};

struct RawObject {
    std::atomic<int32_t> count{1};
};

// Nanoseconds per hit of the raw baseline (a std::map find, then the count moved up and down)
// and of getAsset with release, each the best of several alternating rounds so that a busy
// machine disturbs both alike.
struct HitTimes {
    double raw = 1e9;
    double rawLocked = 1e9;
    double ours = 1e9;
};

HitTimes hitTimes(Service& service) {
    std::map<uint32_t, RawObject*> map;
    std::vector<RawObject> objects(kKeys);
    for (uint32_t i = 0; i < kKeys; ++i) map.emplace(service.keys[i].hash, &objects[i]);
    constexpr uint32_t kRounds = 1 << 14;
    std::atomic<bool> locked{false};
    HitTimes best;
    for (int repeat = 0; repeat < 8; ++repeat) {
        auto start = Clock::now();
        for (uint32_t i = 0; i < kRounds; ++i) {
            RawObject* object = map.find(service.keys[i % kKeys].hash)->second;
            object->count.fetch_add(1, std::memory_order_relaxed);
            benchmark::DoNotOptimize(object);
            object->count.fetch_sub(1, std::memory_order_acq_rel);
        }
        best.raw = std::min(best.raw, std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kRounds);
        start = Clock::now();
        for (uint32_t i = 0; i < kRounds; ++i) {
            while (locked.exchange(true, std::memory_order_acquire)) {
            }
            RawObject* object = map.find(service.keys[i % kKeys].hash)->second;
            object->count.fetch_add(1, std::memory_order_relaxed);
            locked.store(false, std::memory_order_release);
            benchmark::DoNotOptimize(object);
            object->count.fetch_sub(1, std::memory_order_acq_rel);
        }
        best.rawLocked =
            std::min(best.rawLocked, std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kRounds);
        start = Clock::now();
        for (uint32_t i = 0; i < kRounds; ++i) {
            Asset* asset = service.collective->getAsset(kBitmap, service.keys[i % kKeys]);
            benchmark::DoNotOptimize(asset);
            asset->release();
        }
        best.ours = std::min(best.ours, std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kRounds);
    }
    return best;
}

void BM_RawMapFindAndCount(benchmark::State& state) {
    Service service;
    std::map<uint32_t, RawObject*> map;
    std::vector<RawObject> objects(kKeys);
    for (uint32_t i = 0; i < kKeys; ++i) map.emplace(service.keys[i].hash, &objects[i]);
    uint32_t i = 0;
    for (auto _ : state) {
        RawObject* object = map.find(service.keys[i++ % kKeys].hash)->second;
        object->count.fetch_add(1, std::memory_order_relaxed);
        benchmark::DoNotOptimize(object);
        object->count.fetch_sub(1, std::memory_order_acq_rel);
    }
}
BENCHMARK(BM_RawMapFindAndCount);

// getAsset of an asset somebody else holds (it stays live), then release. The counter
// "vs_raw_map" is the time per hit over the raw baseline's, measured in the same run.
void BM_GetAssetLiveHit(benchmark::State& state) {
    Service service;
    std::vector<Asset*> holders;
    for (const HashId& key : service.keys) holders.push_back(service.collective->getAsset(kBitmap, key));
    uint32_t i = 0;
    for (auto _ : state) {
        Asset* asset = service.collective->getAsset(kBitmap, service.keys[i++ % kKeys]);
        benchmark::DoNotOptimize(asset);
        asset->release();
    }
    HitTimes times = hitTimes(service);
    state.counters["vs_raw_map"] = times.ours / times.raw;
    state.counters["vs_raw_map_locked"] = times.ours / times.rawLocked;
    for (Asset* asset : holders) asset->release();
}
BENCHMARK(BM_GetAssetLiveHit);

// getAsset of a cached asset (cache to live), then its last user's release (live to cache).
void BM_GetAssetCacheHit(benchmark::State& state) {
    Service service;
    uint32_t i = 0;
    for (auto _ : state) {
        Asset* asset = service.collective->getAsset(kBitmap, service.keys[i++ % kKeys]);
        benchmark::DoNotOptimize(asset);
        asset->release();
    }
    HitTimes times = hitTimes(service);
    state.counters["vs_raw_map"] = times.ours / times.raw;
    state.counters["vs_raw_map_locked"] = times.ours / times.rawLocked;
}
BENCHMARK(BM_GetAssetCacheHit);

double percentile(std::vector<double>& samples, double fraction) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, static_cast<size_t>(fraction * samples.size()))];
}

// Releases, one by one, assets whose last user is the frame thread (each release hands its asset
// back to the storage), first with the loader idle, then while it decodes a 32 MB file holding
// the storage lock. Reports the 99th percentile of both (ns) and their ratio.
void BM_ReleaseDuringLargeLoad(benchmark::State& state) {
    constexpr uint32_t kFileSize = 32u << 20;
    constexpr uint32_t kHeld = 4096;
    const std::string file = "/tmp/vell-bench-large-" + std::to_string(getpid()) + ".bin";
    {
        // 1 MB of noise, repeated.
        std::vector<uint32_t> block((1u << 20) / 4);
        std::mt19937 random(1);
        for (uint32_t& word : block) word = random();
        std::ofstream out(file, std::ios::binary);
        for (uint32_t written = 0; written < kFileSize; written += 1u << 20) {
            out.write(reinterpret_cast<const char*>(block.data()), 1u << 20);
        }
    }
    Service service;
    service.collective->storage()->addAssetType("Blob")->addPath(AssetFileBinary, AssetFileSource, FilePath("/tmp"),
                                                                 ".bin");
    auto blobs = std::make_shared<BlobCreator>();
    service.collective->registerCreator(blobs);
    std::vector<HashId> keys;
    for (uint32_t i = 0; i < kHeld; ++i) keys.push_back(makeAssetKey(("held" + std::to_string(i)).c_str()));
    const HashId blobKey = makeAssetKey(file.substr(5, file.size() - 9).c_str());

    std::vector<double> idle, loading;
    for (auto _ : state) {
        for (int phase = 0; phase < 2; ++phase) {
            std::vector<Asset*> held;
            for (const HashId& key : keys) held.push_back(service.collective->getAsset(kBitmap, key));
            if (phase == 1) {
                blobs->loading = 0;
                service.collective->orderAsset(kBlob, blobKey, nullptr);
                service.collective->update();
                while (blobs->loading == 0) std::this_thread::yield();
            }
            std::vector<double>& samples = phase == 0 ? idle : loading;
            size_t released = 0;
            for (; released < held.size(); ++released) {
                if (phase == 1 && blobs->loading != 1) break;  // only releases that met the load count
                auto start = Clock::now();
                held[released]->release();
                samples.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
            }
            for (size_t rest = released; rest < held.size(); ++rest) held[rest]->release();
            if (phase == 1) {
                while (!service.collective->worker()->isIdle()) std::this_thread::yield();
                service.collective->update();
            }
            service.collective->flushDeferredReleases();
            service.collective->releaseCachedAssets();
        }
    }
    std::remove(file.c_str());
    state.counters["released_during_load"] = static_cast<double>(loading.size());
    double idleP99 = percentile(idle, 0.99);
    double loadingP99 = percentile(loading, 0.99);
    state.counters["p99_idle_ns"] = idleP99;
    state.counters["p99_loading_ns"] = loadingP99;
    state.counters["max_loading_ns"] = loading.empty() ? 0 : loading.back();
    state.counters["p99_ratio"] = idleP99 > 0 ? loadingP99 / idleP99 : 0;
}
BENCHMARK(BM_ReleaseDuringLargeLoad)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
