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

private:
    char* data_ = nullptr;
    size_t size_ = 0;
};

}  // namespace vell
