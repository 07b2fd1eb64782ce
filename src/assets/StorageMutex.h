#pragma once
// The asset storage's lock: recursive, so that a load may get further assets on its own thread,
// and light on the path every asset hit takes: taking it is one atomic exchange and giving it
// back one store. A thread that finds it taken spins briefly, then sleeps in short steps; the
// lock is held long only by loads, which a waiter has to wait for anyway.

#include <atomic>
#include <cstdint>

namespace vell {

class StorageMutex {
public:
    void lock() {
        const void* self = threadToken();
        if (owner_.load(std::memory_order_relaxed) == self) {
            ++depth_;
            return;
        }
        if (locked_.exchange(true, std::memory_order_acquire)) waitAndLock();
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
        if (locked_.load(std::memory_order_relaxed) || locked_.exchange(true, std::memory_order_acquire)) return false;
        owner_.store(self, std::memory_order_relaxed);
        depth_ = 1;
        return true;
    }
    void unlock() {
        if (--depth_ != 0) return;
        owner_.store(nullptr, std::memory_order_relaxed);
        locked_.store(false, std::memory_order_release);
    }
    // Whether the calling thread holds the lock.
    bool isHeldHere() const { return owner_.load(std::memory_order_relaxed) == threadToken(); }

    // A value no other live thread has: the address of a thread-local byte.
    static const void* threadToken() {
        static thread_local char token;
        return &token;
    }

private:
    void waitAndLock();

    std::atomic<bool> locked_{false};
    // Only the owning thread ever finds its own token here, so a relaxed read decides recursion.
    std::atomic<const void*> owner_{nullptr};
    uint32_t depth_ = 0;  // owner only
};

// Holds a storage mutex for its scope. The storage operations that must run under the lock take
// one as their first argument, so that no caller can forget it.
class StorageLock {
public:
    explicit StorageLock(StorageMutex& mutex) : mutex_(mutex) { mutex_.lock(); }
    ~StorageLock() { mutex_.unlock(); }
    StorageLock(const StorageLock&) = delete;
    StorageLock& operator=(const StorageLock&) = delete;

    const StorageMutex& mutex() const { return mutex_; }

private:
    StorageMutex& mutex_;
};

}  // namespace vell
