#pragma once
// The process's core: one memory block holding this header, a small-block pool and the large-block
// pools (reserved as address space, its memory taken as far as the pools have been used), the
// three allocators over them, the table of services found by name hash, the
// environment, the random generator and, on request, the core task manager "CoreTaskManager".
//
// The context takes no lock: its allocators and services are used on the engine's thread only.

#include "core/AllocatorCallbacks.h"
#include "core/MemoryPool.h"

#include <cstdint>

namespace vell {

class Environment;
class PageBlock;
class Random;
class TaskManager;
class VellContext;

inline constexpr uint32_t kCoreHeaderSize = 4096;
inline constexpr uint32_t kMaxServices = 32;
inline constexpr uint32_t kMaxLargePools = 4;
inline constexpr uint32_t kSmallGranuleShift = 6;   // 64-byte granules
inline constexpr uint32_t kLargeGranuleShift = 15;  // 32768-byte granules
inline constexpr uint32_t kSmallPoolSize = kPoolGranules << kSmallGranuleShift;  // 65536
inline constexpr uint32_t kLargePoolSize = kPoolGranules << kLargeGranuleShift;  // 33554432
inline constexpr uint32_t kRandomSeed = 132736923u;

struct CoreContextDesc {
    uint32_t largePoolCount = 1;  // at most kMaxLargePools
};

enum CoreContextFlags : uint32_t {
    CoreContextWithTaskManager = 1,  // create "CoreTaskManager"
};

class CoreContext {
public:
    // Fatal when the block cannot be had or more than kMaxLargePools pools are asked for.
    static CoreContext* create(const CoreContextDesc& desc, uint32_t flags);
    // Destroys the generator, the environment and the task manager (delivering its outstanding
    // completions), then frees the block. Services are their owners' to destroy.
    static void destroy(CoreContext* context);

    void setVellContext(VellContext* engine) { vellContext_ = engine; }
    VellContext* vellContext() const { return vellContext_; }
    Environment* environment() const { return environment_; }
    Random* random() const { return random_; }
    // Null unless asked for at creation.
    TaskManager* coreTaskManager() const { return taskManager_; }

    // The system heap; the size given to free is ignored.
    const AllocatorCallbacks* heapAllocator() const { return &heapAllocator_; }
    // 64-byte granules from the 64 KB pool; null without a message when it is full. Freeing a
    // pointer outside the pool, or a block not in use (freed twice), is fatal.
    const AllocatorCallbacks* smallAllocator() const { return &smallAllocator_; }
    // 32 KB granules from the 32 MB pools, tried round robin; a request no pool can serve logs
    // "Large pool allocate failed" and gives null. Freeing a pointer in no pool, or a block not in
    // use, is fatal.
    const AllocatorCallbacks* largeAllocator() const { return &largeAllocator_; }

    // Appends a service; ids are hashName of the service's name. Fatal when the table is full.
    void addService(uint32_t id, void* service);
    // Removes the first registration of id; an id not registered is fatal.
    void removeService(uint32_t id);
    // The first registration of id, or null.
    void* findService(uint32_t id) const;
    uint32_t serviceCount() const { return serviceCount_; }

    uint32_t blockSize() const { return blockSize_; }
    uint32_t largePoolCount() const { return largePoolCount_; }
    const MemoryPool& largePool(uint32_t index) const { return *largePools_[index]; }
    const MemoryPool& smallPool() const { return *smallPool_; }

private:
    struct ServiceEntry {
        uint32_t id;
        void* service;
    };

    CoreContext() = default;
    ~CoreContext() = default;

    static void* heapAllocate(void* user, uint32_t size);
    static void heapFree(void* user, void* pointer, uint32_t size);
    static void* largeAllocate(void* user, uint32_t size);
    static void largeFree(void* user, void* pointer, uint32_t size);
    static void* smallAllocate(void* user, uint32_t size);
    static void smallFree(void* user, void* pointer, uint32_t size);

    PageBlock* region_ = nullptr;  // the block's mapping
    uint8_t* block_ = nullptr;
    uint32_t blockSize_ = 0;
    VellContext* vellContext_ = nullptr;
    ServiceEntry services_[kMaxServices] = {};
    uint32_t serviceCount_ = 0;
    AllocatorCallbacks heapAllocator_;
    uint32_t largePoolCount_ = 0;
    MemoryPool* largePools_[kMaxLargePools] = {};
    uint32_t roundRobin_ = 0;  // the large pool that served the last successful allocation
    AllocatorCallbacks largeAllocator_;
    MemoryPool* smallPool_ = nullptr;
    AllocatorCallbacks smallAllocator_;
    Environment* environment_ = nullptr;
    Random* random_ = nullptr;
    TaskManager* taskManager_ = nullptr;
    MemoryPool pools_[kMaxLargePools + 1];  // the large pools' records, then the small pool's
};

}  // namespace vell
