/*
 * Checks that a StorageMutex can be locked repeatedly by its owner, stays closed to other threads
 * until each lock is matched by an unlock, and then passes to a waiter.
 */
#include "TestSupport.h"

#include "assets/StorageMutex.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace vell;
using namespace std::chrono_literals;

namespace {

// Tries from a thread of its own, because the owner's thread would succeed, and gives back what it
// took before the join.
bool tryLockElsewhere(StorageMutex& mutex) {
    bool taken = false;
    std::thread([&] {
        taken = mutex.tryLock();
        if (taken) mutex.unlock();
    }).join();
    return taken;
}

TEST(StorageMutexTest, RecursiveForItsOwnerOnly) {
    StorageMutex mutex;
    mutex.lock();
    EXPECT_TRUE(mutex.tryLock());
    mutex.lock();
    EXPECT_FALSE(tryLockElsewhere(mutex));
    mutex.unlock();
    mutex.unlock();
    EXPECT_FALSE(tryLockElsewhere(mutex));  // still held once
    mutex.unlock();
    EXPECT_TRUE(tryLockElsewhere(mutex));
}

// A waiter past its spins sleeps and still gets the lock, and sees what the holder wrote.
TEST(StorageMutexTest, WaitersGetTheLockWhenItIsGivenBack) {
    StorageMutex mutex;
    int guarded = 0;
    std::atomic<bool> waiting{false};
    mutex.lock();
    std::thread waiter([&] {
        waiting = true;
        mutex.lock();
        guarded += 1;
        mutex.unlock();
    });
    while (!waiting) std::this_thread::yield();
    std::this_thread::sleep_for(30ms);
    // A plain int: the waiter reaches 42 only if the mutex makes this write visible to it.
    guarded = 41;
    mutex.unlock();
    waiter.join();
    mutex.lock();
    EXPECT_EQ(guarded, 42);
    mutex.unlock();
}

}  // namespace
