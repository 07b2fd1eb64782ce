#pragma once
// A fixed region of 1024 equal granules with a bitmap of the granules in use: first-fit
// allocation of whole granule runs, and release by pointer and size, refused for a pointer that
// starts no granule and for a run with a free granule (a block freed twice).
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
    // Every word below this one is wholly in use, so a search starts here; 0 is always right.
    uint32_t firstFreeWord = 0;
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
    for (uint32_t length = 1; length < n;) {
        uint32_t step = length < n - length ? length : n - length;
        starts &= starts << step;
        length += step;
    }
    return starts;
}

// The search past the first word that is not wholly in use, and of runs longer than a word.
void* poolAllocateSearch(MemoryPool& pool, uint32_t granuleShift, uint32_t size);
// The general first-fit search from bitmap word firstWord on, runs across words included.
void* poolAllocateFrom(MemoryPool& pool, uint32_t granuleShift, uint32_t size, uint32_t firstWord);
// The release of a run that crosses a word, or of a bad pointer or size.
bool poolReleaseRange(MemoryPool& pool, uint32_t granuleShift, uint64_t offset, uint64_t count);

}  // namespace detail

// The lowest-addressed run of free granules that holds size bytes, or null when none does
// (and for 0 bytes).
inline void* poolAllocate(MemoryPool& pool, uint32_t granuleShift, uint32_t size) {
    uint64_t n = poolGranuleCount(size, granuleShift);
    uint32_t word = pool.firstFreeWord;
    // No run starts below the first word with a free granule; in that word, a run inside it comes
    // before one that starts at its end and goes on into the next.
    if (n - 1 < 32 && word < kPoolBitmapWords) {
        uint32_t used = pool.bitmap[word];
        uint32_t starts = detail::runStarts(~used, static_cast<uint32_t>(n));
        if (starts != 0) {
            uint32_t bit = static_cast<uint32_t>(__builtin_clz(starts));
            pool.bitmap[word] = used | (detail::leadingMask(n) >> bit);
            return pool.base + (static_cast<uint64_t>(word * 32 + bit) << granuleShift);
        }
    }
    return detail::poolAllocateSearch(pool, granuleShift, size);
}

namespace detail {

// The release of a run inside one word, every granule of it in use; false, and nothing changed,
// for anything else.
inline bool poolReleaseInWord(MemoryPool& pool, uint32_t granuleShift, const void* pointer, uint32_t size) {
    // Below the base the difference wraps to a huge offset, which the bound refuses.
    uint64_t offset = reinterpret_cast<uintptr_t>(pointer) - reinterpret_cast<uintptr_t>(pool.base);
    uint64_t n = poolGranuleCount(size, granuleShift);
    uint64_t first = offset >> granuleShift;
    uint64_t bit = first & 31;
    bool aligned = (offset & ((uint64_t{1} << granuleShift) - 1)) == 0;
    if (!aligned || first >= kPoolGranules || n - 1 >= 32 - bit) return false;
    uint32_t word = static_cast<uint32_t>(first >> 5);
    uint32_t mask = leadingMask(n) >> bit;
    uint32_t used = pool.bitmap[word];
    if ((used & mask) != mask) return false;
    pool.bitmap[word] = used & ~mask;
    if (word < pool.firstFreeWord) pool.firstFreeWord = word;
    return true;
}

}  // namespace detail

// Frees the granules of an allocation of size bytes at pointer. False, and nothing changed, when
// pointer is not the start of a granule of the pool, the run passes the pool's end, or a granule
// of the run is free already.
inline bool poolRelease(MemoryPool& pool, uint32_t granuleShift, const void* pointer, uint32_t size) {
    if (detail::poolReleaseInWord(pool, granuleShift, pointer, size)) return true;
    uint64_t offset = reinterpret_cast<uintptr_t>(pointer) - reinterpret_cast<uintptr_t>(pool.base);
    return detail::poolReleaseRange(pool, granuleShift, offset, poolGranuleCount(size, granuleShift));
}

}  // namespace vell
