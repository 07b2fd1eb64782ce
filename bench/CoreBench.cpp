// The core context's pool allocators against glibc malloc/free, and a task manager round trip
// against the same protocol written directly on std::mutex and std::condition_variable.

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

// The same hand-off built on std::mutex and std::condition_variable, step for step: each task
// takes the lock to be created (its data from malloc) and again to be submitted; the polling loop
// takes it to deliver finished tasks (completion call, data freed, record back to the free stack)
// and wakes the worker when tasks wait; the worker, once woken, runs the most recent task first,
// dropping the lock around each run.
void BM_TaskRoundTripRawBaseline(benchmark::State& state) {
    using Run = void (*)(void*);
    using Complete = void (*)(void*);
    struct Record {
        void* data;
        Run run;
        Complete complete;
    };
    Record records[kRoundTripTasks];
    Record* freeRecords[kRoundTripTasks];
    Record* pending[kRoundTripTasks];
    Record* completed[kRoundTripTasks];
    uint32_t freeCount = 0, pendingCount = 0, completedCount = 0;
    for (Record& record : records) freeRecords[freeCount++] = &record;
    std::mutex mutex;
    std::condition_variable wake;
    bool wakeRequested = false, quit = false;
    std::thread worker([&] {
        std::unique_lock<std::mutex> hold(mutex);
        for (;;) {
            wake.wait(hold, [&] { return wakeRequested || quit; });
            while (pendingCount > 0) {
                Record* record = pending[--pendingCount];
                hold.unlock();
                record->run(record->data);
                hold.lock();
                completed[completedCount++] = record;
            }
            if (quit) return;
            wakeRequested = false;
        }
    });
    uint32_t delivered = 0;
    for (auto _ : state) {
        delivered = 0;
        for (uint32_t i = 0; i < kRoundTripTasks; ++i) {
            Record* record;
            {
                std::lock_guard<std::mutex> hold(mutex);
                record = freeRecords[--freeCount];
                record->data = std::malloc(sizeof(RoundTripData));
                record->run = [](void* data) { static_cast<RoundTripData*>(data)->value *= 3; };
                record->complete = [](void* data) { ++*static_cast<RoundTripData*>(data)->delivered; };
            }
            *static_cast<RoundTripData*>(record->data) = RoundTripData{i, &delivered};
            std::lock_guard<std::mutex> hold(mutex);
            pending[pendingCount++] = record;
        }
        while (delivered < kRoundTripTasks) {
            {
                std::lock_guard<std::mutex> hold(mutex);
                for (uint32_t i = 0; i < completedCount; ++i) {
                    Record* record = completed[i];
                    record->complete(record->data);
                    std::free(record->data);
                    freeRecords[freeCount++] = record;
                }
                completedCount = 0;
                if (pendingCount != 0) {
                    wakeRequested = true;
                    wake.notify_one();
                }
            }
            std::this_thread::yield();
        }
    }
    {
        std::lock_guard<std::mutex> hold(mutex);
        quit = true;
        wake.notify_one();
    }
    worker.join();
    state.SetItemsProcessed(state.iterations() * kRoundTripTasks);
}
BENCHMARK(BM_TaskRoundTripRawBaseline)->UseRealTime();

}  // namespace
