/*
 * Checks both mutex kinds by probing from a second thread, because a failed or successful try on
 * the owning thread alone cannot show whether others are kept out.
 */
#include "TestSupport.h"

#include "core/Mutex.h"

#include <thread>

using namespace vell;

namespace {

// Whether another thread can take the mutex right now.
bool tryLockOnOtherThread(Mutex& mutex) {
    bool taken = false;
    std::thread other([&] {
        taken = mutex.tryLock();
        if (taken) mutex.unlock();
    });
    other.join();
    return taken;
}

}  // namespace

TEST(MutexTest, KindDecidesWhetherTheOwnerMayLockAgain) {
    struct Case {
        int32_t kind;
        bool ownerRelocks;
    } cases[] = {{MutexNormal, false}, {MutexRecursive, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Mutex mutex(c.kind);
        mutex.lock();
        bool again = mutex.tryLock();
        EXPECT_EQ(again, c.ownerRelocks);
        EXPECT_FALSE(tryLockOnOtherThread(mutex));
        // A recursive mutex needs one unlock for each lock, or the last probe would still find it
        // held.
        if (again) mutex.unlock();
        mutex.unlock();
        EXPECT_TRUE(tryLockOnOtherThread(mutex));
    }
}

TEST(MutexTest, UnknownKindIsFatal) {
    EXPECT_FATAL(Mutex mutex(2), "Invalid mutex kind: 2");
}
