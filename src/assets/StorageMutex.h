#pragma once
// The asset storage's lock: recursive, so that a load may get further assets on its own thread,
// and cheaper than a system recursive mutex on the path every asset hit takes.

#include <atomic>
#include <cstdint>
#include <mutex>

namespace vell {

class StorageMutex {
public:
    void lock() {
        const void* self = threadToken();
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++depth_;
            return;
        }
        mutex_.lock();
        owner_.store(self, std::memory_order_relaxed);
        depth_ = 1;
    }
    // True when the lock was taken (or is already this thread's).
    bool tryLock() {
        const void* self = threadToken();
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++depth_;
            return true;
        }
        if (!mutex_.try_lock()) return false;
        owner_.store(self, std::memory_order_relaxed);
        depth_ = 1;
        return true;
    }
    void unlock() {
        if (--depth_ != 0) return;
        owner_.store(nullptr, std::memory_order_relaxed);
        mutex_.unlock();
    }

private:
    // A value no other live thread has: the address of a thread-local byte.
    static const void* threadToken() {
        static thread_local char token;
        return &token;
    }

    std::mutex mutex_;
    // Only the owning thread ever finds its own token here, so a relaxed read decides recursion.
    std::atomic<const void*> owner_{nullptr};
    uint32_t depth_ = 0;  // owner only
};

}  // namespace vell
