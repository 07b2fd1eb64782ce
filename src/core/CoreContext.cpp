/*
 * Lays out one page-aligned block as the 4096-byte header, the small pool and the large pools, and
 * builds the CoreContext inside that block. The three allocators are static functions that get the
 * context back through their user pointer and hand out or take back runs of granules, or go to the
 * system heap. create sets up the pools before the objects that allocate from them, and destroy
 * ends those objects before the block goes. The service table is a plain array searched from the
 * front.
 */
#include "core/CoreContext.h"

#include "core/Environment.h"
#include "core/Log.h"
#include "core/PageBlock.h"
#include "core/TaskManager.h"
#include "core/math/Random.h"

#include <cstdlib>
#include <new>

namespace vell {

static_assert(sizeof(CoreContext) <= kCoreHeaderSize, "the header must fit before the small pool");

namespace {

constexpr uint32_t kSmallPoolOffset = kCoreHeaderSize;
constexpr uint32_t kLargePoolsOffset = kCoreHeaderSize + kSmallPoolSize;  // 69632

// A small free that is not of a run inside one bitmap word: a run across words, or a refusal.
[[gnu::noinline]] void releaseSmallRun(MemoryPool& pool, void* pointer, uint32_t size) {
    // The general release runs first; poolContains is asked after a refusal, to choose which
    // message names the error.
    if (poolRelease(pool, kSmallGranuleShift, pointer, size)) return;
    if (!poolContains(pool, kSmallGranuleShift, pointer)) fatal("CoreContext", "Small free of a pointer outside the pool");
    fatal("CoreContext", "Small free of a block that is not in use");
}

}  // namespace

CoreContext* CoreContext::create(const CoreContextDesc& desc, uint32_t flags) {
    uint32_t poolCount = desc.largePoolCount;
    // This check must come before the size is computed: four pools give 134287360 bytes, which
    // fits in 32 bits, and pools_ and largePools_ have no room for more.
    if (poolCount > kMaxLargePools) fatal("CoreContext", "Too many large pools: %u", poolCount);
    uint32_t size = kLargePoolsOffset + poolCount * kLargePoolSize;
    // Page-aligned, so every granule is aligned to its size up to the page size. The header and
    // the small pool are usable from the start; the large pools as far as an allocation reaches.
    // The engine's managers live in it and own heap blocks, so the leak checker is shown its used part.
    auto* region = new PageBlock("The core context's memory block", size, "the large pool count (largePoolCount)",
                                 /*holdsPointers=*/true);
    // The header and small pool need memory behind them before the placement new below writes at
    // offset 0.
    region->commit(kLargePoolsOffset);
    void* block = region->data();

    CoreContext* context = new (block) CoreContext();
    context->region_ = region;
    context->block_ = static_cast<uint8_t*>(block);
    context->blockSize_ = size;
    context->heapAllocator_ = AllocatorCallbacks{context, &heapAllocate, &heapFree};
    context->largePoolCount_ = poolCount;
    for (uint32_t i = 0; i < poolCount; ++i) {
        MemoryPool& pool = context->pools_[i];
        pool = MemoryPool{};
        pool.base = context->block_ + kLargePoolsOffset + static_cast<uint64_t>(i) * kLargePoolSize;
        context->largePools_[i] = &pool;
    }
    // The small pool's record follows the large ones in use, so with two large pools it is
    // pools_[2]; this is why pools_ has one entry more than kMaxLargePools.
    MemoryPool& small = context->pools_[poolCount];
    small = MemoryPool{};
    small.base = context->block_ + kSmallPoolOffset;
    context->smallPool_ = &small;
    context->largeAllocator_ = AllocatorCallbacks{context, &largeAllocate, &largeFree};
    context->smallAllocator_ = AllocatorCallbacks{context, &smallAllocate, &smallFree};

    context->environment_ = Environment::create();
    // The generator takes its memory from the small allocator, so the small pool must be ready by
    // now, and destroy must return that memory before the block is freed.
    context->random_ = Random::create(kRandomSeed, context->smallAllocator_);
    if (flags & CoreContextWithTaskManager) {
        context->taskManager_ = new TaskManager();
        context->taskManager_->create(context, "CoreTaskManager");
    }
    return context;
}

void CoreContext::destroy(CoreContext* context) {
    if (context == nullptr) return;
    Random::destroy(context->random_, context->smallAllocator_);
    context->random_ = nullptr;
    Environment::destroy(context->environment_);
    context->environment_ = nullptr;
    // The generator and environment are gone by this point, so a completion delivered while the
    // task manager shuts down finds both pointers null.
    if (context->taskManager_ != nullptr) {
        context->taskManager_->destroy();
        delete context->taskManager_;
        context->taskManager_ = nullptr;
    }
    // The context lies inside the region it owns, so the pointer is copied out before the
    // destructor ends the object; deleting the region then takes the pools with it.
    PageBlock* region = context->region_;
    context->~CoreContext();
    delete region;
}

void CoreContext::addService(uint32_t id, void* service) {
    if (serviceCount_ == kMaxServices) fatal("CoreContext", "Service table full: %u services", kMaxServices);
    services_[serviceCount_++] = ServiceEntry{id, service};
}

void CoreContext::removeService(uint32_t id) {
    for (uint32_t i = 0; i < serviceCount_; ++i) {
        if (services_[i].id != id) continue;
        // The last entry fills the gap, so the table does not keep the order of registration:
        // removing the first of A, B, C leaves C, B.
        services_[i] = services_[serviceCount_ - 1];
        --serviceCount_;
        return;
    }
    fatal("CoreContext", "Remove of an unregistered service: %u", id);
}

void* CoreContext::findService(uint32_t id) const {
    for (uint32_t i = 0; i < serviceCount_; ++i)
        if (services_[i].id == id) return services_[i].service;
    return nullptr;
}

void* CoreContext::heapAllocate(void*, uint32_t size) {
    return std::malloc(size);
}

void CoreContext::heapFree(void*, void* pointer, uint32_t) {
    std::free(pointer);
}

void* CoreContext::largeAllocate(void* user, uint32_t size) {
    auto* context = static_cast<CoreContext*>(user);
    uint32_t count = context->largePoolCount_;
    for (uint32_t tried = 0; tried < count; ++tried) {
        // The search starts at the pool that served last and wraps around: with three pools and
        // roundRobin_ at 2 it tries 2, 0, 1. With no large pools the loop body never runs, so
        // there is no division by zero.
        uint32_t index = (context->roundRobin_ + tried) % count;
        if (void* p = poolAllocate(*context->largePools_[index], kLargeGranuleShift, size)) {
            context->roundRobin_ = index;
            // Memory must back the block up to its last byte before the caller gets it. The length
            // counts from the start of the whole region: 100 bytes at the first large pool's base
            // ask for 69632 + 100 = 69732.
            context->region_->commit(static_cast<size_t>(static_cast<uint8_t*>(p) - context->block_) + size);
            return p;
        }
    }
    log("CoreContext", LogError, "Large pool allocate failed: %u bytes", size);
    return nullptr;
}

void CoreContext::largeFree(void* user, void* pointer, uint32_t size) {
    if (pointer == nullptr) return;
    auto* context = static_cast<CoreContext*>(user);
    // The pools are adjacent: the end of one is the start of the next, so the range is half open.
    for (uint32_t i = 0; i < context->largePoolCount_; ++i) {
        MemoryPool& pool = *context->largePools_[i];
        if (poolContains(pool, kLargeGranuleShift, pointer)) {
            if (!poolRelease(pool, kLargeGranuleShift, pointer, size))
                fatal("CoreContext", "Large free of a block that is not in use");
            return;
        }
    }
    fatal("CoreContext", "Large free of a pointer in no pool");
}

void* CoreContext::smallAllocate(void* user, uint32_t size) {
    return poolAllocate(*static_cast<CoreContext*>(user)->smallPool_, kSmallGranuleShift, size);
}

void CoreContext::smallFree(void* user, void* pointer, uint32_t size) {
    if (pointer == nullptr) return;
    MemoryPool& pool = *static_cast<CoreContext*>(user)->smallPool_;
    // False here is not yet an error: the run may span bitmap words, which releaseSmallRun tries
    // before it reports anything.
    if (detail::poolReleaseInWord(pool, kSmallGranuleShift, pointer, size)) [[likely]]
        return;
    releaseSmallRun(pool, pointer, size);
}

}  // namespace vell
