#include "core/PageBlock.h"

#include "core/Log.h"

#include <sys/mman.h>

namespace vell {

// A private anonymous mapping reads as zeros and gets a page of memory at its first write.
PageBlock::PageBlock(size_t bytes) : size_(bytes) {
    if (bytes == 0) return;
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) fatal("PageBlock", "No address space for %zu bytes", bytes);
    data_ = static_cast<char*>(block);
}

PageBlock::~PageBlock() {
    if (data_ != nullptr) munmap(data_, size_);
}

}  // namespace vell
