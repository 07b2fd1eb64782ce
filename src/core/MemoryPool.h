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

// Granules a request takes: the size brought up to 8 bytes, then to whole granules. Counted in
// 64 bits, so sizes near 4 GB do not wrap to a small count.
inline uint64_t poolGranuleCount(uint32_t size, uint32_t granuleShift) {
    uint64_t rounded = (static_cast<uint64_t>(size) + 7) & ~uint64_t{7};
    return (rounded + (uint64_t{1} << granuleShift) - 1) >> granuleShift;
}

// base <= pointer < base + the pool's size.
inline bool poolContains(const MemoryPool& pool, uint32_t granuleShift, const void* pointer) {
    auto p = reinterpret_cast<uintptr_t>(pointer);
    auto base = reinterpret_cast<uintptr_t>(pool.base);
    return p >= base && p - base < (uintptr_t{kPoolGranules} << granuleShift);
}

namespace detail {

// The n most significant bits set (1 <= n <= 32).
inline uint32_t leadingMask(uint64_t n) {
    return static_cast<uint32_t>(0xFFFFFFFF00000000ull >> n);
}

// Bit s is set when the n bits s, s-1, ..., s-n+1 of free are all set (1 <= n <= 32).
inline uint32_t runStarts(uint32_t free, uint32_t n) {
    uint32_t starts = free;
    uint32_t length = 1;
    while (length < n && starts != 0) {
        uint32_t step = length < n - length ? length : n - length;
        starts &= starts << step;
        length += step;
    }
    return starts;
}

// The general first-fit search from bitmap word firstWord on, runs across words included.
void* poolAllocateFrom(MemoryPool& pool, uint32_t granuleShift, uint32_t size, uint32_t firstWord);
void poolReleaseRange(MemoryPool& pool, uint64_t firstGranule, uint64_t count);

}  // namespace detail

// The lowest-addressed run of free granules that holds size bytes, or null when none does
// (and for 0 bytes).
inline void* poolAllocate(MemoryPool& pool, uint32_t granuleShift, uint32_t size) {
    uint64_t n = poolGranuleCount(size, granuleShift);
    if (n - 1 >= 32) return detail::poolAllocateFrom(pool, granuleShift, size, 0);
    // Runs inside one word; a word whose last granule is free may start a longer run, which the
    // general search handles.
    for (uint32_t word = 0; word < kPoolBitmapWords; ++word) {
        uint32_t used = pool.bitmap[word];
        if (used == 0xFFFFFFFFu) continue;
        uint32_t starts = detail::runStarts(~used, static_cast<uint32_t>(n));
        if (starts != 0) {
            uint32_t bit = static_cast<uint32_t>(__builtin_clz(starts));
            pool.bitmap[word] = used | (detail::leadingMask(n) >> bit);
            return pool.base + (static_cast<uint64_t>(word * 32 + bit) << granuleShift);
        }
        if ((used & 1u) == 0) return detail::poolAllocateFrom(pool, granuleShift, size, word);
    }
    return nullptr;
}

// Frees the granules of an allocation of size bytes at pointer, whatever their state.
inline void poolRelease(MemoryPool& pool, uint32_t granuleShift, void* pointer, uint32_t size) {
    uint64_t n = poolGranuleCount(size, granuleShift);
    uint64_t first = static_cast<uint64_t>(static_cast<uint8_t*>(pointer) - pool.base) >> granuleShift;
    uint64_t bit = first & 31;
    if (first < kPoolGranules && n != 0 && bit + n <= 32) {
        pool.bitmap[first >> 5] &= ~(detail::leadingMask(n) >> bit);
        return;
    }
    detail::poolReleaseRange(pool, first, n);
}

}  // namespace vell
