#include "TestSupport.h"

#include "core/Clock.h"
#include "core/Mutex.h"
#include "core/Thread.h"
#include "core/TimeInfo.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

using namespace vell;

namespace {

// Runs a function object as the thread's body.
template <typename F>
class FunctionThread : public Thread {
public:
    explicit FunctionThread(F body) : body_(body) {}
    ~FunctionThread() override { join(); }

protected:
    void run() override { body_(); }

private:
    F body_;
};

bool tryLockOnOtherThread(Mutex& mutex) {
    bool taken = false;
    auto body = [&] {
        taken = mutex.tryLock();
        if (taken) mutex.unlock();
    };
    FunctionThread<decltype(body)> thread(body);
    thread.start();
    thread.join();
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
        if (again) mutex.unlock();
        mutex.unlock();
        EXPECT_TRUE(tryLockOnOtherThread(mutex));
    }
}

TEST(MutexTest, UnknownKindIsFatal) {
    EXPECT_FATAL(Mutex mutex(2), "Invalid mutex kind: 2");
}

TEST(ThreadTest, RunsItsBodyAndJoins) {
    std::atomic<uint32_t> workerId{0};
    auto body = [&] { workerId = currentThreadId(); };
    FunctionThread<decltype(body)> thread(body);
    EXPECT_FALSE(thread.started());
    thread.start();
    thread.join();
    EXPECT_NE(workerId.load(), 0u);
    EXPECT_NE(workerId.load(), currentThreadId());
}

// A body that runs on for a while after it is told to stop, in a thread that leaves the join to
// the base destructor. Only these globals are touched: the object may be gone meanwhile.
std::atomic<bool> gLateRunning{false};
std::atomic<bool> gLateStop{false};
std::atomic<bool> gLateDone{false};

class LateThread : public Thread {
protected:
    void run() override {
        gLateRunning = true;
        while (!gLateStop) std::this_thread::yield();
        for (int i = 0; i < 1000; ++i) std::this_thread::yield();
        gLateDone = true;
    }
};

TEST(ThreadTest, DestroyingAStartedThreadJoinsIt) {
    gLateRunning = gLateStop = gLateDone = false;
    auto* thread = new LateThread();
    thread->start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!gLateRunning && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_TRUE(gLateRunning) << "the thread did not start within 60 s";
    gLateStop = true;
    delete thread;
    EXPECT_TRUE(gLateDone) << "the object went while its thread was still running";

    // A thread joined by its owner, and one never started, are left alone.
    LateThread joined;
    gLateDone = false;
    joined.start();
    joined.join();
    EXPECT_TRUE(gLateDone);
    { LateThread idle; }
}

// Linux keeps 15 bytes of a thread name; the engine keeps up to 31.
TEST(ThreadTest, LongNamesAreCutOnlyForTheSystem) {
    struct Case {
        const char* name;
        const char* kept;
        const char* system;
    } cases[] = {
        {"CoreTaskManager", "CoreTaskManager", "CoreTaskManager"},
        {"CollectiveWorker", "CollectiveWorker", "CollectiveWorke"},
        {"ContainerManager", "ContainerManager", "ContainerManage"},
        {"0123456789012345678901234567890123456789", "0123456789012345678901234567890", "012345678901234"},
    };
    for (const Case& c : cases) {
        std::string kept, system;
        auto body = [&] {
            Thread::setName(c.name);
            kept = currentThreadName();
            char buffer[64] = {};
            pthread_getname_np(pthread_self(), buffer, sizeof(buffer));
            system = buffer;
        };
        FunctionThread<decltype(body)> thread(body);
        thread.start();
        thread.join();
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(system, c.system);
    }
}

TEST(ClockTest, ConvertsBetweenTicksAndMilliseconds) {
    EXPECT_EQ(ticksToMilliseconds(millisecondsToTicks(1234)), 1234u);
    EXPECT_EQ(ticksToMilliseconds(millisecondsToTicks(1) - 1), 0u);
    EXPECT_DOUBLE_EQ(ticksToMillisecondsF(millisecondsToTicks(3) / 2), 1.5);
    uint64_t a = getTimeTicks();
    uint64_t b = getTimeTicks();
    EXPECT_LE(a, b);
}

TEST(TimeInfoTest, IsBeforeComparesFromTheYearDown) {
    auto at = [](int32_t y, int32_t mo, int32_t d, int32_t h, int32_t mi, int32_t s) {
        TimeInfo t;
        t.year = y, t.month = mo, t.day = d, t.hour = h, t.minute = mi, t.second = s;
        return t;
    };
    struct Case {
        TimeInfo a, b;
        bool before;
    } cases[] = {
        {at(2013, 5, 10, 12, 30, 15), at(2013, 5, 10, 12, 30, 15), true},  // equal counts as before
        {at(2013, 11, 31, 23, 59, 59), at(2014, 0, 1, 0, 0, 0), true},
        {at(2014, 0, 1, 0, 0, 0), at(2013, 11, 31, 23, 59, 59), false},
        {at(2013, 5, 10, 12, 30, 16), at(2013, 5, 10, 12, 30, 15), false},
        {at(2013, 5, 10, 12, 29, 59), at(2013, 5, 10, 12, 30, 0), true},
        {at(2013, 5, 11, 0, 0, 0), at(2013, 5, 10, 23, 59, 59), false},
        {at(2013, 4, 31, 0, 0, 0), at(2013, 5, 1, 0, 0, 0), true},
    };
    for (const Case& c : cases) EXPECT_EQ(TimeInfo::isBefore(c.a, c.b), c.before);
}

TEST(TimeInfoTest, NowIsAPlausibleLocalTime) {
    TimeInfo t;
    TimeInfo::now(t);
    EXPECT_GE(t.year, 2020);
    EXPECT_LE(t.month, 11);
    EXPECT_GE(t.day, 1);
    EXPECT_LE(t.day, 31);
    EXPECT_LE(t.hour, 23);
    EXPECT_LE(t.weekday, 6);
}
