/*
 * Reserves address space up front and makes it writable step by step, so that growing data never
 * moves and pointers into it stay valid. PageBlock is one such range; PagedArray chains blocks
 * that double in record count, reserving each when its first record is needed and committing only
 * as far as the records reach. A reservation or commit that fails ends in fatal, so callers get no
 * error to check. In builds with the leak checker, blocks that hold pointers are also registered
 * with it, as it does not search plain mappings by itself.
 */
#include "core/PageBlock.h"

#include "core/Log.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer by this macro, Clang through __has_feature. That test is
// nested, since a preprocessor without __has_feature could not parse the call.
#define VELL_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELL_LEAK_CHECKER 1
#endif
#endif
#ifdef VELL_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

namespace vell {

namespace {

const char* const kModule = "PageBlock";

// The reservation: an inaccessible private mapping takes neither memory nor commit charge (and
// asks for none: MAP_NORESERVE), only address space.
char* reserve(const char* name, size_t bytes, const char* limit) {
    void* block = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED) {
        if (limit != nullptr)
            fatal(kModule, "%s: no address space for %zu bytes (%s); lower %s or raise the address-space limit (ulimit -v)",
                  name, bytes, std::strerror(errno), limit);
        fatal(kModule, "%s: no address space for %zu bytes (%s); raise the address-space limit (ulimit -v)", name,
              bytes, std::strerror(errno));
    }
    return static_cast<char*>(block);
}

}  // namespace

// Writable over its whole size at once, unlike the named form below.
PageBlock::PageBlock(size_t bytes) : size_(bytes) {
    if (bytes == 0) return;
    data_ = reserve(name_, bytes, nullptr);
    commitMore(bytes);
}

// Only reserves: touching the block before a commit covers the place faults.
PageBlock::PageBlock(const char* name, size_t bytes, const char* limit, bool holdsPointers)
    : size_(bytes), name_(name), limit_(limit), holdsPointers_(holdsPointers) {
    if (bytes == 0) return;
    data_ = reserve(name, bytes, limit);
}

PageBlock::~PageBlock() {
#ifdef VELL_LEAK_CHECKER
    // Must come before munmap, or the checker could read a range that is gone, and must name the
    // same start and size as the registration.
    if (shown_ != 0) __lsan_unregister_root_region(data_, shown_);
#endif
    // Gives back the whole reservation, not just the committed part. An empty block has no
    // mapping.
    if (data_ != nullptr) munmap(data_, size_);
}

// A private writable page reads as zeros and takes memory at its first write; making it writable
// is what the system charges against its commit limit.
void PageBlock::commitMore(size_t bytes) {
    // Rounds up to a whole step, but not past the block's end: if the step were 65536, 70000 bytes
    // would give 131072. mprotect needs a page-aligned start, so the step must be a multiple of
    // the page size.
    const size_t target = std::min(size_, (bytes + kPageCommitStep - 1) / kPageCommitStep * kPageCommitStep);
    // Commits only grow; a smaller request changes nothing.
    if (target <= committed_) return;
    if (mprotect(data_ + committed_, target - committed_, PROT_READ | PROT_WRITE) != 0) {
        const int error = errno;
        if (limit_ != nullptr)
            fatal(kModule, "%s: cannot grow to %zu of its %zu bytes (%s); lower %s or raise the memory limit", name_,
                  target, size_, std::strerror(error), limit_);
        fatal(kModule, "%s: cannot grow to %zu of its %zu bytes (%s); raise the memory limit", name_, target, size_,
              std::strerror(error));
    }
    committed_ = target;
    if (holdsPointers_) holdsPointers(committed_);
}

void PageBlock::holdsPointers(size_t bytes) {
#ifdef VELL_LEAK_CHECKER
    // Registering in steps of 1 MiB spares a new registration at every commit: 1.5 MiB registers 2
    // MiB, so the region may reach past the committed part.
    constexpr size_t kShowStep = size_t{1} << 20;
    if (bytes <= shown_ || data_ == nullptr) return;
    const size_t shown = std::min(size_, (bytes + kShowStep - 1) / kShowStep * kShowStep);
    // The old region goes first, so the block is registered just once.
    if (shown_ != 0) __lsan_unregister_root_region(data_, shown_);
    __lsan_register_root_region(data_, shown);
    shown_ = shown;
#else
    (void)bytes;
#endif
}

PagedArray::PagedArray(const char* name, size_t recordSize, uint32_t capacity, uint32_t firstBlockRecords,
                       const char* limit, bool holdsPointers)
    : name_(name),
      limit_(limit),
      recordSize_(recordSize),
      capacity_(capacity),
      firstShift_(static_cast<uint32_t>(__builtin_ctz(firstBlockRecords | 1u))),
      holdsPointers_(holdsPointers) {
    if (recordSize == 0 || firstBlockRecords == 0 || (firstBlockRecords & (firstBlockRecords - 1)) != 0)
        fatal(kModule, "%s: records of %zu bytes in first blocks of %u: the size must not be 0, the count a power of two",
              name, recordSize, firstBlockRecords);
}

PagedArray::~PagedArray() = default;

// Grows only: a count at or below size_ does nothing. Each turn of the loop fills one block, up to
// count or the block's end.
void PagedArray::growTo(uint32_t count) {
    if (count > capacity_)
        fatal(kModule, "%s: %u records asked of at most %u; lower the use or raise %s", name_, count, capacity_,
              limit_ != nullptr ? limit_ : "its capacity");
    while (size_ < count) {
        // The block that holds record size_, reserved at its first record.
        const uint32_t unit = (size_ >> firstShift_) + 1;
        // The block number is the position of unit's highest set bit. With firstShift_ 0 and size_
        // 5, unit is 6, block 2 and first 3, and the block holds records 3 to 6.
        const uint32_t block = 31u - static_cast<uint32_t>(__builtin_clz(unit));
        const uint64_t first = ((uint64_t{1} << block) - 1) << firstShift_;
        // The last block is cut to the capacity. first is at most size_, which is below capacity_
        // here, so the subtraction cannot wrap.
        const uint64_t records = std::min<uint64_t>(uint64_t{1} << (block + firstShift_), capacity_ - first);
        if (block == blockCount_) {
            blocks_[block] = std::make_unique<PageBlock>(name_, records * recordSize_, limit_, holdsPointers_);
            bases_[block] = blocks_[block]->data();
            ++blockCount_;
        }
        const uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(count, first + records));
        // Measured from the block's start, not from what it already has: growing to 6 records in a
        // block whose first is 3 commits 3 records.
        blocks_[block]->commit((end - first) * recordSize_);
        size_ = end;
    }
}

// Finds the record that starts at pointer; index is set only when the result is true.
bool PagedArray::indexOf(const void* pointer, uint32_t& index) const {
    const auto address = reinterpret_cast<uintptr_t>(pointer);
    for (uint32_t block = 0; block < blockCount_; ++block) {
        const auto begin = reinterpret_cast<uintptr_t>(blocks_[block]->data());
        const uint64_t first = ((uint64_t{1} << block) - 1) << firstShift_;
        if (first >= size_) break;
        // Counts only records in use, so an address in the reserved rest of a block is not found.
        const uint64_t usable = std::min<uint64_t>(size_ - first, blocks_[block]->size() / recordSize_);
        // Testing against begin first keeps the subtraction from wrapping.
        if (address < begin || address - begin >= usable * recordSize_) continue;
        // Inside this block but not at a record's start: no other block can hold the address, so
        // the search ends.
        if ((address - begin) % recordSize_ != 0) return false;
        index = static_cast<uint32_t>(first + (address - begin) / recordSize_);
        return true;
    }
    return false;
}

size_t PagedArray::reservedBytes() const {
    size_t bytes = 0;
    for (uint32_t block = 0; block < blockCount_; ++block) bytes += blocks_[block]->size();
    return bytes;
}

// An upper bound for the memory in use, as a committed page takes none until it is written.
size_t PagedArray::committedBytes() const {
    size_t bytes = 0;
    for (uint32_t block = 0; block < blockCount_; ++block) bytes += blocks_[block]->committed();
    return bytes;
}

}  // namespace vell
