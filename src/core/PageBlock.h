#pragma once
// A zero-filled block of fixed size whose pages take memory only once they are written: for
// tables and staging storage sized for the worst case, of which most runs touch a small part.
// The size stays the bound; only the memory behind the untouched part is not taken.

#include <cstddef>

namespace vell {

class PageBlock {
public:
    // Fatal when the address space cannot be had.
    explicit PageBlock(size_t bytes);
    ~PageBlock();
    PageBlock(const PageBlock&) = delete;
    PageBlock& operator=(const PageBlock&) = delete;

    // Page-aligned.
    char* data() const { return data_; }
    size_t size() const { return size_; }

    // Says that the first bytes of the block hold the only pointers to heap blocks (a pool of
    // objects that own others). The leak checker of a sanitized build looks for pointers in the
    // heap, stacks and static data, not in a mapping of our own, so it is shown the part in use;
    // elsewhere this does nothing. Cheap to call at every growth: it moves in steps of a MiB.
    void holdsPointers(size_t bytes);

private:
    char* data_ = nullptr;
    size_t size_ = 0;
    size_t shown_ = 0;  // the part the leak checker has been shown
};

}  // namespace vell
