// The core context's pool allocators against glibc malloc/free, and a task manager round trip
// against a raw mutex/condition-variable worker doing the same hand-off.

#include "core/CoreContext.h"
#include "core/TaskManager.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace vell;

constexpr uint32_t kRoundTripTasks = 512;

CoreContext* createCore() {
    // The context's environment makes its document folder: keep it out of the user's home.
    setenv("VELL_DOCUMENTS_DIR", "/tmp/vell-bench-documents", 0);
    return CoreContext::create(CoreContextDesc{}, 0);
}

struct Core {
    CoreContext* context = createCore();
    ~Core() { CoreContext::destroy(context); }
};

void poolPairs(benchmark::State& state, const AllocatorCallbacks& allocator, uint32_t size) {
    for (auto _ : state) {
        void* p = allocateFrom(allocator, size);
        benchmark::DoNotOptimize(p);
        freeTo(allocator, p, size);
        benchmark::ClobberMemory();
    }
}

void mallocPairs(benchmark::State& state, uint32_t size) {
    for (auto _ : state) {
        void* p = std::malloc(size);
        benchmark::DoNotOptimize(p);
        std::free(p);
        benchmark::ClobberMemory();
    }
}

void BM_SmallPoolAllocateFree(benchmark::State& state) {
    Core core;
    poolPairs(state, *core.context->smallAllocator(), static_cast<uint32_t>(state.range(0)));
}
BENCHMARK(BM_SmallPoolAllocateFree)->Arg(64)->Arg(256);

void BM_SmallMallocFreeBaseline(benchmark::State& state) {
    mallocPairs(state, static_cast<uint32_t>(state.range(0)));
}
BENCHMARK(BM_SmallMallocFreeBaseline)->Arg(64)->Arg(256);

void BM_LargePoolAllocateFree(benchmark::State& state) {
    Core core;
    // A few live blocks so that the scan does real work.
    const AllocatorCallbacks& large = *core.context->largeAllocator();
    void* live[3];
    for (void*& p : live) p = allocateFrom(large, 100000);
    poolPairs(state, large, static_cast<uint32_t>(state.range(0)));
    for (void* p : live) freeTo(large, p, 100000);
}
BENCHMARK(BM_LargePoolAllocateFree)->Arg(32768)->Arg(262144);

void BM_LargeMallocFreeBaseline(benchmark::State& state) {
    void* live[3];
    for (void*& p : live) p = std::malloc(100000);
    mallocPairs(state, static_cast<uint32_t>(state.range(0)));
    for (void* p : live) std::free(p);
}
BENCHMARK(BM_LargeMallocFreeBaseline)->Arg(32768)->Arg(262144);

struct RoundTripData {
    uint32_t value;
    uint32_t* delivered;
};

// Heap bytes in use after creating 512 tasks, per task: only the data buffer's chunk is expected
// (32 bytes for the 16-byte data of these tasks).
double heapBytesPerTask(TaskManager& manager) {
    size_t before = mallinfo2().uordblks;
    Task* tasks[kRoundTripTasks];
    for (Task*& task : tasks) task = manager.createTask(sizeof(RoundTripData), nullptr, nullptr);
    size_t after = mallinfo2().uordblks;
    for (Task* task : tasks) manager.cancel(task);
    manager.update();
    return static_cast<double>(after - before) / kRoundTripTasks;
}

// Creates, submits, runs and delivers 512 tasks per iteration, polling like a frame loop.
void BM_TaskManagerRoundTrip(benchmark::State& state) {
    TaskManager manager;
    manager.create(nullptr, "BenchTasks");
    state.counters["heapBytesPerTask"] = heapBytesPerTask(manager);
    uint32_t delivered = 0;
    for (auto _ : state) {
        delivered = 0;
        for (uint32_t i = 0; i < kRoundTripTasks; ++i) {
            Task* task = manager.createTask(
                sizeof(RoundTripData), [](void* data, Task*) { static_cast<RoundTripData*>(data)->value *= 3; },
                [](void* data, Task*, uint32_t) { ++*static_cast<RoundTripData*>(data)->delivered; });
            *static_cast<RoundTripData*>(TaskManager::taskData(task)) = RoundTripData{i, &delivered};
            manager.submit(task);
        }
        while (delivered < kRoundTripTasks) {
            manager.update();
            std::this_thread::yield();
        }
    }
    manager.destroy();
    state.SetItemsProcessed(state.iterations() * kRoundTripTasks);
}
BENCHMARK(BM_TaskManagerRoundTrip)->UseRealTime();

// The same hand-off with a raw worker: a queue under a std::mutex, a condition variable each way.
void BM_TaskRoundTripRawBaseline(benchmark::State& state) {
    struct Item {
        RoundTripData* data;
    };
    std::mutex mutex;
    std::condition_variable work, done;
    std::vector<Item> queue, finished;
    queue.reserve(kRoundTripTasks);
    finished.reserve(kRoundTripTasks);
    bool quit = false;
    std::thread worker([&] {
        std::unique_lock<std::mutex> hold(mutex);
        for (;;) {
            work.wait(hold, [&] { return quit || !queue.empty(); });
            if (quit) return;
            while (!queue.empty()) {
                Item item = queue.back();
                queue.pop_back();
                hold.unlock();
                item.data->value *= 3;
                hold.lock();
                finished.push_back(item);
            }
            done.notify_one();
        }
    });
    uint32_t delivered = 0;
    for (auto _ : state) {
        delivered = 0;
        {
            std::lock_guard<std::mutex> hold(mutex);
            for (uint32_t i = 0; i < kRoundTripTasks; ++i) {
                auto* data = static_cast<RoundTripData*>(std::malloc(sizeof(RoundTripData)));
                *data = RoundTripData{i, &delivered};
                queue.push_back(Item{data});
            }
        }
        work.notify_one();
        std::unique_lock<std::mutex> hold(mutex);
        while (delivered < kRoundTripTasks) {
            done.wait(hold, [&] { return !finished.empty(); });
            for (Item& item : finished) {
                ++*item.data->delivered;
                std::free(item.data);
            }
            finished.clear();
        }
    }
    {
        std::lock_guard<std::mutex> hold(mutex);
        quit = true;
    }
    work.notify_one();
    worker.join();
    state.SetItemsProcessed(state.iterations() * kRoundTripTasks);
}
BENCHMARK(BM_TaskRoundTripRawBaseline)->UseRealTime();

}  // namespace
