#include "core/MemoryPool.h"

#include <algorithm>

namespace vell {

namespace {

constexpr uint32_t kFullWord = 0xFFFFFFFFu;

// Bit s is set when the n bits s, s-1, ..., s-n+1 of free are all set (1 <= n <= 32).
uint32_t runStarts(uint32_t free, uint32_t n) {
    uint32_t starts = free;
    uint32_t length = 1;
    while (length < n && starts != 0) {
        uint32_t step = std::min(length, n - length);
        starts &= starts << step;
        length += step;
    }
    return starts;
}

// Sets or clears n bits from granule first on, across words; stops at the bitmap's end.
void markRange(uint32_t* bitmap, uint32_t first, uint32_t n, bool inUse) {
    uint32_t word = first >> 5;
    uint32_t bit = first & 31;
    while (n > 0 && word < kPoolBitmapWords) {
        uint32_t count = std::min(n, 32 - bit);
        uint32_t mask = count == 32 ? kFullWord : ((1u << count) - 1) << (32 - bit - count);
        if (inUse)
            bitmap[word] |= mask;
        else
            bitmap[word] &= ~mask;
        n -= count;
        bit = 0;
        ++word;
    }
}

}  // namespace

uint64_t poolGranuleCount(uint32_t size, uint32_t granuleShift) {
    // In 64 bits: sizes near 4 GB must not wrap to a small count.
    uint64_t rounded = (static_cast<uint64_t>(size) + 7) & ~uint64_t{7};
    uint64_t granule = uint64_t{1} << granuleShift;
    return (rounded + granule - 1) >> granuleShift;
}

void* poolAllocate(MemoryPool& pool, uint32_t granuleShift, uint32_t size) {
    uint64_t count = poolGranuleCount(size, granuleShift);
    if (count == 0 || count > kPoolGranules) return nullptr;
    const uint32_t n = static_cast<uint32_t>(count);
    uint32_t* bitmap = pool.bitmap;

    uint32_t word = 0;
    while (word < kPoolBitmapWords) {
        uint32_t used = bitmap[word];
        if (used == kFullWord) {
            ++word;
            continue;
        }
        if (n <= 32) {
            uint32_t starts = runStarts(~used, n);
            if (starts != 0) {
                uint32_t first = word * 32 + static_cast<uint32_t>(__builtin_clz(starts));
                markRange(bitmap, first, n, true);
                return pool.base + (static_cast<uint64_t>(first) << granuleShift);
            }
        }
        // A run that starts in this word must take its free granules at the word's end and go on
        // through wholly free words into the leading bits of a following word.
        uint32_t tail = used == 0 ? 32 : static_cast<uint32_t>(__builtin_ctz(used));
        if (tail == 0) {
            ++word;
            continue;
        }
        uint32_t first = word * 32 + 32 - tail;
        uint32_t need = n - tail;
        uint32_t next = word + 1;
        bool fits = true;
        while (need >= 32) {
            if (next >= kPoolBitmapWords || bitmap[next] != 0) {
                fits = false;
                break;
            }
            need -= 32;
            ++next;
        }
        if (fits && need > 0 && (next >= kPoolBitmapWords || (bitmap[next] & (kFullWord << (32 - need))) != 0))
            fits = false;
        if (fits) {
            markRange(bitmap, first, n, true);
            return pool.base + (static_cast<uint64_t>(first) << granuleShift);
        }
        // No start before the word that broke the run can succeed.
        word = next;
    }
    return nullptr;
}

void poolRelease(MemoryPool& pool, uint32_t granuleShift, void* pointer, uint32_t size) {
    uint64_t count = poolGranuleCount(size, granuleShift);
    uint64_t offset = static_cast<uint64_t>(static_cast<uint8_t*>(pointer) - pool.base);
    uint64_t first = offset >> granuleShift;
    if (first >= kPoolGranules) return;
    count = std::min<uint64_t>(count, kPoolGranules - first);
    markRange(pool.bitmap, static_cast<uint32_t>(first), static_cast<uint32_t>(count), false);
}

bool poolContains(const MemoryPool& pool, uint32_t granuleShift, const void* pointer) {
    auto p = reinterpret_cast<uintptr_t>(pointer);
    auto base = reinterpret_cast<uintptr_t>(pool.base);
    return p >= base && p - base < (uintptr_t{kPoolGranules} << granuleShift);
}

}  // namespace vell
