#pragma once
// A fixed region of 1024 equal granules with a bitmap of the granules in use: first-fit
// allocation of whole granule runs, and release by pointer and size.
//
// Granule g is bit (31 - g % 32) of word g / 32, so scanning a word from its most significant bit
// walks up the addresses.

#include <cstdint>

namespace vell {

inline constexpr uint32_t kPoolGranules = 1024;
inline constexpr uint32_t kPoolBitmapWords = kPoolGranules / 32;

struct MemoryPool {
    uint8_t* base = nullptr;
    uint32_t bitmap[kPoolBitmapWords] = {};  // a set bit marks a granule in use
};

// Granules a request takes: the size brought up to 8 bytes, then to whole granules.
uint64_t poolGranuleCount(uint32_t size, uint32_t granuleShift);
// The lowest-addressed run of free granules that holds size bytes, or null when none does
// (and for 0 bytes).
void* poolAllocate(MemoryPool& pool, uint32_t granuleShift, uint32_t size);
// Frees the granules of an allocation of size bytes at pointer, whatever their state.
void poolRelease(MemoryPool& pool, uint32_t granuleShift, void* pointer, uint32_t size);
// base <= pointer < base + the pool's size.
bool poolContains(const MemoryPool& pool, uint32_t granuleShift, const void* pointer);

}  // namespace vell
