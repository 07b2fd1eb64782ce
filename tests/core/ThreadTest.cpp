#include "TestSupport.h"

#include "core/Thread.h"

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

}  // namespace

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
