#pragma once
// Small records that live as long as the objects a scene loads (components, their extra records),
// taken from blocks of many records of one size and kept for reuse. Made one by one with
// operator new, each small record of a scene of 10,000 objects took its own place among the free
// blocks the loading left, and the heap grew many times what the records hold; records of one
// size side by side in a block take their size and nothing more.
//
// Sizes are brought up to 8 bytes; a record larger than kMaxBlockRecordBytes comes from operator
// new. A record whose size is a multiple of 16 is aligned to 16, any other to 8: a type aligned to
// 16 has a size that is a multiple of 16, so each gets the alignment it needs and no record takes
// 8 bytes more than its size. Blocks are never given back: a freed record waits for the next of its size. Any thread may
// take and free records.
//
// Under the address sanitizer every record comes from operator new and goes back to it, so that
// the sanitizer's quarantine still reports an object used after its deletion (a kept record would
// be given again at once).

#include <cstddef>

namespace vell {

inline constexpr size_t kMaxBlockRecordBytes = 1024;

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kBlockRecordsKept = false;
#else
inline constexpr bool kBlockRecordsKept = true;
#endif

// A record of at least bytes bytes, aligned to 16 when bytes is a multiple of 16 (else to 8);
// bytes above kMaxBlockRecordBytes go to operator new.
void* takeBlockRecord(size_t bytes);
// Returns a record takeBlockRecord gave for the same bytes; null does nothing.
void freeBlockRecord(void* record, size_t bytes);

}  // namespace vell
