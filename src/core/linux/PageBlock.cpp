#include "core/PageBlock.h"

#include "core/Log.h"

#include <sys/mman.h>

#include <algorithm>

#if defined(__SANITIZE_ADDRESS__)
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


// A private anonymous mapping reads as zeros and gets a page of memory at its first write.
PageBlock::PageBlock(size_t bytes) : size_(bytes) {
    if (bytes == 0) return;
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) fatal("PageBlock", "No address space for %zu bytes", bytes);
    data_ = static_cast<char*>(block);
}

PageBlock::~PageBlock() {
#ifdef VELL_LEAK_CHECKER
    if (shown_ != 0) __lsan_unregister_root_region(data_, shown_);
#endif
    if (data_ != nullptr) munmap(data_, size_);
}

void PageBlock::holdsPointers(size_t bytes) {
#ifdef VELL_LEAK_CHECKER
    constexpr size_t kShowStep = size_t{1} << 20;
    if (bytes <= shown_ || data_ == nullptr) return;
    const size_t shown = std::min(size_, (bytes + kShowStep - 1) / kShowStep * kShowStep);
    if (shown_ != 0) __lsan_unregister_root_region(data_, shown_);
    __lsan_register_root_region(data_, shown);
    shown_ = shown;
#else
    (void)bytes;
#endif
}

}  // namespace vell
