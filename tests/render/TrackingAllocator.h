#pragma once
// A heap allocator for the tests of managers that take AllocatorCallbacks: it counts the blocks
// in use and checks that each is freed with the size it was allocated with.

#include "core/AllocatorCallbacks.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

namespace vell::test {

class TrackingAllocator {
public:
    TrackingAllocator() {
        callbacks_.user = this;
        callbacks_.allocate = [](void* user, uint32_t size) -> void* {
            auto* self = static_cast<TrackingAllocator*>(user);
            if (self->refuse_) return nullptr;
            void* block = std::malloc(size == 0 ? 1 : size);
            self->blocks_[block] = size;
            return block;
        };
        callbacks_.free = [](void* user, void* pointer, uint32_t size) {
            auto* self = static_cast<TrackingAllocator*>(user);
            auto it = self->blocks_.find(pointer);
            EXPECT_NE(it, self->blocks_.end()) << "freeing a block not allocated here";
            if (it == self->blocks_.end()) return;
            EXPECT_EQ(it->second, size) << "freed with another size";
            self->blocks_.erase(it);
            std::free(pointer);
        };
    }
    ~TrackingAllocator() { EXPECT_TRUE(blocks_.empty()) << blocks_.size() << " blocks still in use"; }
    TrackingAllocator(const TrackingAllocator&) = delete;
    TrackingAllocator& operator=(const TrackingAllocator&) = delete;

    const AllocatorCallbacks& callbacks() const { return callbacks_; }
    size_t blocksInUse() const { return blocks_.size(); }
    // Makes every later allocation fail.
    void refuse() { refuse_ = true; }

private:
    AllocatorCallbacks callbacks_;
    std::map<void*, uint32_t> blocks_;
    bool refuse_ = false;
};

}  // namespace vell::test
