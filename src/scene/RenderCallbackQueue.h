#pragma once
// The calls that a frame's render-transform pass collects, made once every render transform of
// the frame is final, in the order they were queued. The world's update walk hands its queue down
// to the spatials it updates, so queueing a render listener costs a few stores rather than a call.
//
// Frame thread only. Grown as needed, so that a steady frame allocates nothing; the room of the
// first burst (a scene's first frame queues every drawn object) goes back as core/BurstRoom.h
// says, down to the room the queue was first given.

#include "core/BurstRoom.h"
#include "scene/EntityWorld.h"

#include <cstddef>
#include <memory>

namespace vell {

class RenderCallbackQueue {
public:
    // Room for capacity calls without growing; never given back below it.
    void reserve(size_t capacity) {
        if (capacity > capacity_) grow(capacity);
        if (capacity > kept_) kept_ = capacity;
    }
    void push(void* user, RenderCallback callback) {
        if (size_ == capacity_) [[unlikely]]
            grow(capacity_ * 2 + 16);
        entries_[size_++] = {user, callback};
    }
    size_t size() const { return size_; }
    size_t capacity() const { return capacity_; }
    // Makes the queued calls, then empties the queue. A call may queue another: it is made in
    // this run too.
    void run();
    void clear() { size_ = 0; }

private:
    struct Entry {
        void* user;
        RenderCallback callback;
    };
    void grow(size_t capacity);

    std::unique_ptr<Entry[]> entries_;
    size_t size_ = 0;
    size_t capacity_ = 0;
    size_t kept_ = 0;  // the room reserve asked for
    BurstRoom burst_;
};

}  // namespace vell
