#include "core/MemoryPool.h"

#include <algorithm>

namespace vell {

namespace {

constexpr uint32_t kFullWord = 0xFFFFFFFFu;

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

void* detail::poolAllocateSearch(MemoryPool& pool, uint32_t granuleShift, uint32_t size) {
    uint64_t n = poolGranuleCount(size, granuleShift);
    uint32_t word = pool.firstFreeWord;
    while (word < kPoolBitmapWords && pool.bitmap[word] == kFullWord) ++word;
    pool.firstFreeWord = word;
    if (n - 1 >= 32) return poolAllocateFrom(pool, granuleShift, size, word);
    // Runs inside one word; a word whose last granule is free may start a longer run, which the
    // general search handles.
    for (; word < kPoolBitmapWords; ++word) {
        uint32_t used = pool.bitmap[word];
        if (used == kFullWord) continue;
        uint32_t starts = runStarts(~used, static_cast<uint32_t>(n));
        if (starts != 0) {
            uint32_t bit = static_cast<uint32_t>(__builtin_clz(starts));
            pool.bitmap[word] = used | (leadingMask(n) >> bit);
            return pool.base + (static_cast<uint64_t>(word * 32 + bit) << granuleShift);
        }
        if ((used & 1u) == 0) return poolAllocateFrom(pool, granuleShift, size, word);
    }
    return nullptr;
}

void* detail::poolAllocateFrom(MemoryPool& pool, uint32_t granuleShift, uint32_t size, uint32_t firstWord) {
    uint64_t count = poolGranuleCount(size, granuleShift);
    if (count == 0 || count > kPoolGranules) return nullptr;
    const uint32_t n = static_cast<uint32_t>(count);
    uint32_t* bitmap = pool.bitmap;

    uint32_t word = firstWord;
    while (word < kPoolBitmapWords) {
        uint32_t used = bitmap[word];
        if (used == kFullWord) {
            ++word;
            continue;
        }
        if (n <= 32) {
            uint32_t starts = detail::runStarts(~used, n);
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

bool detail::poolReleaseRange(MemoryPool& pool, uint32_t granuleShift, uint64_t offset, uint64_t count) {
    uint64_t first = offset >> granuleShift;
    if ((offset & ((uint64_t{1} << granuleShift) - 1)) != 0 || first >= kPoolGranules || count == 0 ||
        count > kPoolGranules - first)
        return false;
    for (uint64_t g = first; g < first + count; ++g)
        if ((pool.bitmap[g >> 5] & (0x80000000u >> (g & 31))) == 0) return false;
    markRange(pool.bitmap, static_cast<uint32_t>(first), static_cast<uint32_t>(count), false);
    pool.firstFreeWord = std::min(pool.firstFreeWord, static_cast<uint32_t>(first >> 5));
    return true;
}

}  // namespace vell
