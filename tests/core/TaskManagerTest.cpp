#include "TestSupport.h"
#include "WaitFor.h"

#include "core/TaskManager.h"
#include "core/Thread.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace vell;

namespace {

// What the tasks of one test record, shared between the worker and the owner.
struct Journal {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> ran;  // task numbers in the order their run functions ended
    struct Delivery {
        int number;
        uint32_t state;
        uint32_t threadId;
        int result;
    };
    std::vector<Delivery> delivered;
    // A task with gated = true waits in its run until the gate opens.
    bool gateOpen = true;
    int running = -1;

    void waitUntil(const std::function<bool()>& ready) {
        std::unique_lock<std::mutex> hold(mutex);
        ASSERT_TRUE(changed.wait_for(hold, test::kWaitLimit, ready)) << "the worker never got there";
    }
    void openGate() {
        std::lock_guard<std::mutex> hold(mutex);
        gateOpen = true;
        changed.notify_all();
    }
};

struct TaskData {
    Journal* journal;
    int number;
    bool gated;
    int result;
};

void runTask(void* data, Task*) {
    auto& d = *static_cast<TaskData*>(data);
    std::unique_lock<std::mutex> hold(d.journal->mutex);
    d.journal->running = d.number;
    d.journal->changed.notify_all();
    if (d.gated) d.journal->changed.wait(hold, [&] { return d.journal->gateOpen; });
    d.result = d.number * 10;
    d.journal->ran.push_back(d.number);
    d.journal->running = -1;
    d.journal->changed.notify_all();
}

void completeTask(void* data, Task*, uint32_t state) {
    auto& d = *static_cast<TaskData*>(data);
    std::lock_guard<std::mutex> hold(d.journal->mutex);
    d.journal->delivered.push_back({d.number, state, currentThreadId(), d.result});
}

class TaskManagerTest : public testing::Test {
protected:
    void SetUp() override { manager_.create(nullptr, "TestTasks"); }
    void TearDown() override { manager_.destroy(); }

    Task* make(int number, bool gated = false) {
        Task* task = manager_.createTask(sizeof(TaskData), &runTask, &completeTask);
        *static_cast<TaskData*>(TaskManager::taskData(task)) = TaskData{&journal_, number, gated, -1};
        return task;
    }
    size_t deliveredCount() {
        std::lock_guard<std::mutex> hold(journal_.mutex);
        return journal_.delivered.size();
    }
    // Polls like a frame loop until count tasks have been delivered.
    void pollUntilDelivered(size_t count) {
        EXPECT_TRUE(test::pollUntil([&] { return deliveredCount() >= count; }, [&] { manager_.update(); }))
            << "only " << deliveredCount() << " of " << count << " tasks were delivered";
        ASSERT_EQ(deliveredCount(), count);
    }
    void waitUntilRan(size_t count) {
        journal_.waitUntil([&] { return journal_.ran.size() >= count; });
    }
    void waitUntilRunning(int number) {
        journal_.waitUntil([&] { return journal_.running == number; });
    }
    std::vector<int> deliveredNumbers() {
        std::vector<int> numbers;
        for (auto& d : journal_.delivered) numbers.push_back(d.number);
        return numbers;
    }

    Journal journal_;
    TaskManager manager_;
};

}  // namespace

TEST_F(TaskManagerTest, QueuedWorkWaitsForThePollThenRunsNewestFirst) {
    for (int i = 0; i < 3; ++i) manager_.submit(make(i));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // room for a worker that wrongly starts
    {
        std::lock_guard<std::mutex> hold(journal_.mutex);
        EXPECT_TRUE(journal_.ran.empty()) << "an idle worker starts only when polled";
    }
    manager_.update();
    waitUntilRan(3);
    EXPECT_EQ(journal_.ran, (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(deliveredCount(), 0u) << "completions wait for the owner's poll";

    pollUntilDelivered(3);
    EXPECT_EQ(deliveredNumbers(), (std::vector<int>{2, 1, 0}));
    for (auto& d : journal_.delivered) {
        EXPECT_EQ(d.state, TaskDone);
        EXPECT_EQ(d.threadId, currentThreadId());
        EXPECT_EQ(d.result, d.number * 10);
    }
}

TEST_F(TaskManagerTest, BusyWorkerTakesTheNewestPendingTaskNext) {
    journal_.gateOpen = false;
    manager_.submit(make(0, true));
    manager_.update();
    waitUntilRunning(0);
    for (int i = 1; i <= 3; ++i) manager_.submit(make(i));
    journal_.openGate();
    waitUntilRan(4);
    EXPECT_EQ(journal_.ran, (std::vector<int>{0, 3, 2, 1}));
    pollUntilDelivered(4);
    EXPECT_EQ(deliveredNumbers(), (std::vector<int>{0, 3, 2, 1}));
}

TEST_F(TaskManagerTest, BusyMeansWorkTheWorkerWasWokenFor) {
    journal_.gateOpen = false;
    manager_.submit(make(0, true));
    EXPECT_FALSE(manager_.isBusy()) << "submitted work waits for the next poll";
    manager_.update();
    waitUntilRunning(0);
    EXPECT_TRUE(manager_.isBusy());
    journal_.openGate();
    waitUntilRan(1);
    EXPECT_TRUE(test::waitUntil([&] { return !manager_.isBusy(); })) << "the worker never went idle";
    EXPECT_EQ(deliveredCount(), 0u) << "finished but undelivered work is not busy";
    pollUntilDelivered(1);
}

// Lockstep: neither the poll nor wake starts the worker, only advance; once idle after it, one
// poll delivers everything submitted before advance, newest first, however fast the worker was.
TEST_F(TaskManagerTest, InLockstepOnlyAdvanceStartsTheWorkerAndOnePollDeliversItAll) {
    manager_.setLockstep(true);
    EXPECT_TRUE(manager_.isLockstep());
    EXPECT_TRUE(manager_.isIdle());
    for (int i = 0; i < 3; ++i) manager_.submit(make(i));
    manager_.update();
    manager_.wake();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // room for a worker that wrongly starts
    {
        std::lock_guard<std::mutex> hold(journal_.mutex);
        EXPECT_TRUE(journal_.ran.empty()) << "a worker in lockstep starts only at advance";
    }
    EXPECT_FALSE(manager_.isBusy()) << "nothing was woken for";
    EXPECT_FALSE(manager_.isIdle()) << "queued work is not idle";

    manager_.advance();
    EXPECT_TRUE(test::waitUntil([&] { return manager_.isIdle(); })) << "the worker never went idle";
    EXPECT_EQ(journal_.ran, (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(deliveredCount(), 0u) << "completions wait for the owner's poll";
    manager_.update();
    EXPECT_EQ(deliveredNumbers(), (std::vector<int>{2, 1, 0}));

    // Out of lockstep the poll wakes the worker again.
    manager_.setLockstep(false);
    manager_.submit(make(3));
    manager_.update();
    pollUntilDelivered(4);
}

TEST_F(TaskManagerTest, WakeStartsQueuedWorkAndDeliversNothing) {
    manager_.submit(make(0));
    manager_.wake();
    waitUntilRan(1);
    EXPECT_EQ(deliveredCount(), 0u) << "completions wait for the owner's poll";
    pollUntilDelivered(1);
}

// A result wanted before the next poll: a task the busy worker has not started runs on the owner's
// thread, one it runs is waited for; only that task is delivered.
TEST_F(TaskManagerTest, FinishBringsOneTaskToItsEndAndDeliversItAlone) {
    journal_.gateOpen = false;
    Task* running = make(0, true);
    manager_.submit(running);
    manager_.update();
    waitUntilRunning(0);
    Task* queued = make(1);
    manager_.submit(queued);
    manager_.finish(queued);
    ASSERT_EQ(deliveredCount(), 1u);
    EXPECT_EQ(journal_.delivered[0].number, 1);
    EXPECT_EQ(journal_.delivered[0].state, TaskDone);
    EXPECT_EQ(journal_.delivered[0].result, 10);
    {
        std::lock_guard<std::mutex> hold(journal_.mutex);
        EXPECT_EQ(journal_.ran, (std::vector<int>{1})) << "the worker's task is still held at its gate";
    }

    std::thread opener([this] { journal_.openGate(); });
    manager_.finish(running);
    opener.join();
    ASSERT_EQ(deliveredCount(), 2u);
    EXPECT_EQ(journal_.delivered[1].number, 0);
    EXPECT_EQ(journal_.delivered[1].state, TaskDone);
    EXPECT_EQ(journal_.delivered[1].result, 0);

    // A task cancelled before it ran finishes cancelled, without running.
    Task* cancelled = make(2);
    manager_.submit(cancelled);
    manager_.cancel(cancelled);
    manager_.finish(cancelled);
    ASSERT_EQ(deliveredCount(), 3u);
    EXPECT_EQ(journal_.delivered[2].state, TaskCancelled);
    EXPECT_EQ(journal_.ran, (std::vector<int>{1, 0}));
    manager_.update();
    EXPECT_EQ(deliveredCount(), 3u) << "nothing is delivered twice";
}

TEST_F(TaskManagerTest, CancelNewTaskDeliversItAtTheNextPoll) {
    Task* task = make(7);
    manager_.cancel(task);
    EXPECT_EQ(deliveredCount(), 0u);
    manager_.update();
    ASSERT_EQ(deliveredCount(), 1u);
    EXPECT_EQ(journal_.delivered[0].state, TaskCancelled);
    EXPECT_TRUE(journal_.ran.empty());
}

TEST_F(TaskManagerTest, CancelQueuedTaskNeverRunsIt) {
    Task* cancelled = make(1);
    manager_.submit(make(0));
    manager_.submit(cancelled);
    manager_.cancel(cancelled);
    manager_.cancel(cancelled);  // a second cancel changes nothing
    pollUntilDelivered(2);
    EXPECT_EQ(journal_.ran, (std::vector<int>{0}));
    EXPECT_EQ(journal_.delivered[0].number, 1);
    EXPECT_EQ(journal_.delivered[0].state, TaskCancelled);
    EXPECT_EQ(journal_.delivered[1].state, TaskDone);
}

TEST_F(TaskManagerTest, CancelRunningTaskLetsItFinishAndReportsCancelled) {
    journal_.gateOpen = false;
    Task* task = make(0, true);
    manager_.submit(task);
    manager_.update();
    waitUntilRunning(0);
    manager_.cancel(task);
    journal_.openGate();
    pollUntilDelivered(1);
    EXPECT_EQ(journal_.ran, (std::vector<int>{0}));
    EXPECT_EQ(journal_.delivered[0].state, TaskCancelled);
    EXPECT_EQ(journal_.delivered[0].result, 0) << "its run went to the end";
}

TEST_F(TaskManagerTest, CancelDoneTaskBeforeDeliveryReportsCancelled) {
    journal_.gateOpen = false;
    manager_.submit(make(1, true));
    Task* done = make(0);
    manager_.submit(done);
    manager_.update();
    // Task 0 is newest, so it has finished by the time task 1 is running.
    waitUntilRunning(1);
    manager_.cancel(done);
    journal_.openGate();
    pollUntilDelivered(2);
    EXPECT_EQ(journal_.ran, (std::vector<int>{0, 1}));
    EXPECT_EQ(journal_.delivered[0].number, 0);
    EXPECT_EQ(journal_.delivered[0].state, TaskCancelled);
    EXPECT_EQ(journal_.delivered[1].state, TaskDone);
}

TEST_F(TaskManagerTest, CancelOfADeliveredTaskIsFatal) {
    Task* task = make(0);
    manager_.cancel(task);
    manager_.update();
    EXPECT_FATAL(manager_.cancel(task), "Cancel of a task in state 4294967295");
}

// When everything pending has been cancelled the worker has nothing to run and must go back to
// waiting, ready for later work.
TEST_F(TaskManagerTest, WorkerSurvivesWhenEveryPendingTaskIsCancelled) {
    Task* a = make(0);
    Task* b = make(1);
    manager_.submit(a);
    manager_.submit(b);
    manager_.cancel(a);
    manager_.cancel(b);
    pollUntilDelivered(2);
    EXPECT_TRUE(journal_.ran.empty());
    manager_.submit(make(2));
    pollUntilDelivered(3);
    EXPECT_EQ(journal_.ran, (std::vector<int>{2}));
    EXPECT_EQ(journal_.delivered[2].state, TaskDone);
}

TEST_F(TaskManagerTest, StopFinishesAndDeliversEverythingThenStartResumes) {
    for (int i = 0; i < 5; ++i) manager_.submit(make(i));
    manager_.stop();
    EXPECT_FALSE(manager_.isRunning());
    EXPECT_EQ(journal_.ran, (std::vector<int>{4, 3, 2, 1, 0}));
    ASSERT_EQ(deliveredCount(), 5u);
    for (auto& d : journal_.delivered) EXPECT_EQ(d.threadId, currentThreadId());

    manager_.start();
    EXPECT_TRUE(manager_.isRunning());
    manager_.submit(make(5));
    pollUntilDelivered(6);
}

TEST_F(TaskManagerTest, SubmitOfAQueuedTaskIsFatal) {
    Task* task = make(0);
    manager_.submit(task);
    EXPECT_FATAL(manager_.submit(task), "Submit of a task in state 1");
}

TEST_F(TaskManagerTest, PoolOf512RecordsIsFatalWhenExhaustedAndReusesTheLastReturned) {
    std::vector<Task*> tasks;
    for (uint32_t i = 0; i < kTaskManagerTaskCount; ++i) tasks.push_back(make(static_cast<int>(i)));
    EXPECT_FATAL(make(-1), "All 512 tasks of 'TestTasks' are in use");
    for (Task* task : tasks) manager_.cancel(task);
    manager_.update();
    EXPECT_EQ(deliveredCount(), kTaskManagerTaskCount);
    // The record delivered last comes back first.
    EXPECT_EQ(make(0), tasks.back());
}

TEST(TaskManagerNameTest, WorkerRunsUnderTheManagersName) {
    struct Case {
        const char* given;
        const char* name;
        const char* system;
    } cases[] = {
        {nullptr, "TaskManager", "TaskManager"},
        {"CollectiveWorker", "CollectiveWorker", "CollectiveWorke"},
        {"0123456789012345678901234567890123456789", "0123456789012345678901234567890", "012345678901234"},
    };
    for (const Case& c : cases) {
        TaskManager manager;
        manager.create(nullptr, c.given);
        EXPECT_STREQ(manager.name(), c.name);
        struct Names {
            std::string kept, system;
        };
        Task* task = manager.createTask(
            sizeof(Names*),
            [](void* data, Task*) {
                Names* names = *static_cast<Names**>(data);
                names->kept = currentThreadName();
                char buffer[64] = {};
                pthread_getname_np(pthread_self(), buffer, sizeof(buffer));
                names->system = buffer;
            },
            nullptr);
        Names names;
        *static_cast<Names**>(TaskManager::taskData(task)) = &names;
        manager.submit(task);
        manager.destroy();
        EXPECT_EQ(names.kept, c.name);
        EXPECT_EQ(names.system, c.system);
    }
}

TEST(TaskManagerLifetimeTest, DestroyFreesTasksThatWereNeverDelivered) {
    TaskManager manager;
    manager.create(nullptr, "Leaky");
    manager.createTask(100, nullptr, nullptr);  // never submitted: its buffer goes with the manager
    manager.destroy();
    EXPECT_FALSE(manager.isRunning());
}
