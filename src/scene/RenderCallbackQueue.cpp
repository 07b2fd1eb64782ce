#include "scene/RenderCallbackQueue.h"

#include <algorithm>

namespace vell {

void RenderCallbackQueue::run() {
    // By index, with the size read again after each call: a call may queue another, and growing
    // moves the entries.
    for (size_t i = 0; i < size_; ++i) {
        const Entry entry = entries_[i];
        entry.callback(entry.user);
    }
    const size_t used = size_;
    size_ = 0;
    if (!burst_.giveBack(used, capacity_, kept_)) return;
    entries_.reset(kept_ != 0 ? new Entry[kept_] : nullptr);
    capacity_ = kept_;
}

void RenderCallbackQueue::grow(size_t capacity) {
    std::unique_ptr<Entry[]> grown(new Entry[capacity]);
    std::copy(entries_.get(), entries_.get() + size_, grown.get());
    entries_ = std::move(grown);
    capacity_ = capacity;
}

}  // namespace vell
