#pragma once
// Address space for tables and pools sized for the worst case, of which most runs use a small
// part. A PageBlock reserves its range without memory or commit charge (an inaccessible mapping)
// and makes a leading part usable as its owner grows into it; a PagedArray holds records of one
// size in PageBlocks reserved one after another as it grows, so that its address space, too, is
// taken only as it is used. Neither moves what it holds.
//
// A block that cannot be had or cannot grow is fatal, naming the block, the size asked and the
// limit to lower.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace vell {

// The step in which a block's usable part grows, in bytes.
inline constexpr size_t kPageCommitStep = size_t{64} << 10;

class PageBlock {
public:
    // A block usable whole from the start: its pages take memory once written.
    explicit PageBlock(size_t bytes);
    // A block of which nothing is usable until commit. name and limit appear in the fatal
    // reports: what the block is ("the entity pool") and the constant that bounds its size
    // ("kEntityPoolSize"). holdsPointers as below, for the usable part.
    PageBlock(const char* name, size_t bytes, const char* limit, bool holdsPointers = false);
    ~PageBlock();
    PageBlock(const PageBlock&) = delete;
    PageBlock& operator=(const PageBlock&) = delete;

    // Page-aligned.
    char* data() const { return data_; }
    size_t size() const { return size_; }
    // The usable part, from the start: zero-filled until written.
    size_t committed() const { return committed_; }

    // Makes the first bytes of the block usable, in steps of kPageCommitStep (never past its
    // size). Fatal when the system refuses the memory.
    void commit(size_t bytes) {
        if (bytes > committed_) commitMore(bytes);
    }

    // Says that the first bytes of the block hold the only pointers to heap blocks (a pool of
    // objects that own others). The leak checker of a sanitized build looks for pointers in the
    // heap, stacks and static data, not in a mapping of our own, so it is shown the part in use;
    // elsewhere this does nothing. Cheap to call at every growth: it moves in steps of a MiB.
    void holdsPointers(size_t bytes);

private:
    void commitMore(size_t bytes);

    char* data_ = nullptr;
    size_t size_ = 0;
    size_t committed_ = 0;
    size_t shown_ = 0;  // the part the leak checker has been shown
    const char* name_ = "a page block";
    const char* limit_ = nullptr;
    bool holdsPointers_ = false;
};

// Records of one size, index 0 up, in blocks reserved as the array grows: block b holds
// firstBlockRecords << b records (the last one no more than the capacity leaves), so the address
// space reserved stays within twice the records in use, and within the capacity. Records never
// move; a record's bytes are zero until first written. Not thread-safe.
class PagedArray {
public:
    // firstBlockRecords is a power of two. name and limit as for PageBlock.
    PagedArray(const char* name, size_t recordSize, uint32_t capacity, uint32_t firstBlockRecords,
               const char* limit, bool holdsPointers = false);
    ~PagedArray();
    PagedArray(const PagedArray&) = delete;
    PagedArray& operator=(const PagedArray&) = delete;

    // Makes records 0 to count - 1 usable (count at most the capacity): reserves the blocks and
    // commits the pages they need. Fatal, naming the array, when the system refuses either.
    void grow(uint32_t count) {
        if (count > size_) growTo(count);
    }
    // Record index, below size().
    char* at(uint32_t index) const {
        const uint64_t unit = (uint64_t{index} >> firstShift_) + 1;
        const uint32_t block = 63u - static_cast<uint32_t>(__builtin_clzll(unit));
        const uint64_t first = ((uint64_t{1} << block) - 1) << firstShift_;
        return bases_[block] + (index - first) * recordSize_;
    }
    // The index of the usable record that starts at pointer; false for any other address. Reads
    // no record.
    bool indexOf(const void* pointer, uint32_t& index) const;

    uint32_t size() const { return size_; }
    uint32_t capacity() const { return capacity_; }
    size_t recordSize() const { return recordSize_; }
    // Bytes of address space reserved and of memory made usable, over every block.
    size_t reservedBytes() const;
    size_t committedBytes() const;

private:
    static constexpr uint32_t kMaxBlocks = 32;
    void growTo(uint32_t count);

    const char* name_;
    const char* limit_;
    size_t recordSize_;
    uint32_t capacity_;
    uint32_t firstShift_;
    bool holdsPointers_;
    uint32_t size_ = 0;
    uint32_t blockCount_ = 0;
    std::unique_ptr<PageBlock> blocks_[kMaxBlocks];
    char* bases_[kMaxBlocks] = {};
};

}  // namespace vell
