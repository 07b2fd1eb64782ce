#pragma once
// A named worker thread that runs tasks submitted from its owner's thread and hands their
// results back on the owner's thread when the owner polls it.
//
// Every operation is called on the owner's thread. Queued work does not start until the owner's
// next update (or wake, or stop) wakes the worker; a busy worker picks the next task as soon as it is done,
// the most recently submitted first. Completions run on the owner's thread inside update, in the
// order the tasks finished, with the manager's lock held: a completion must not call the same
// manager.
//
// In lockstep the owner alone sets the pace, for runs that must end the same on any machine (a
// headless scripted run): update and wake start nothing, the worker takes up the queue only at
// advance, and an owner that waits for isIdle after advance gets every task submitted before it
// delivered by its next update, the newest first, however fast the worker or the machine is.

#include <cstdint>

namespace vell {

class CoreContext;
class TaskManagerImpl;
struct Task;

inline constexpr uint32_t kTaskManagerTaskCount = 512;
inline constexpr uint32_t kTaskManagerNameSize = 32;

enum TaskState : uint32_t {
    TaskNew = 0,
    TaskQueued = 1,
    TaskCancelled = 2,
    TaskDone = 3,
};

// Runs on the worker thread, without the manager's lock.
using TaskRunFunction = void (*)(void* data, Task* task);
// Runs on the owner's thread with the task's final state (TaskDone or TaskCancelled).
using TaskCompleteFunction = void (*)(void* data, Task* task, uint32_t state);

class TaskManager {
public:
    TaskManager() = default;
    TaskManager(const TaskManager&) = delete;
    TaskManager& operator=(const TaskManager&) = delete;

    // Starts the worker at once. The name is cut to 31 bytes; null gives "TaskManager".
    // The core context is not used.
    void create(CoreContext* core, const char* name);
    // Stops the manager (finishing and delivering everything) and frees it.
    void destroy();

    // Takes a record from the pool with a data buffer of dataSize bytes (not cleared).
    // All records being in use is fatal.
    Task* createTask(uint32_t dataSize, TaskRunFunction run, TaskCompleteFunction complete);
    // The task's data buffer, filled by the creator before submit.
    static void* taskData(Task* task);
    // Queues a new task. It does not wake the worker. A cancelled task stays cancelled; a task
    // that is queued or done already is fatal.
    void submit(Task* task);
    // Cancels a task that has not been delivered: a queued task never runs, a running one runs
    // to its end; either way it completes with TaskCancelled. A delivered task is fatal.
    void cancel(Task* task);
    // The poll: delivers every finished task, then wakes the worker when work is pending.
    void update();
    // Wakes the worker for the work queued so far, delivering nothing: for a result the owner
    // waits for with finish before its next poll. Nothing in lockstep.
    void wake();
    // Lockstep on or off (off at creation).
    void setLockstep(bool lockstep);
    bool isLockstep() const;
    // Sets the worker going on every queued task, in lockstep too; delivers nothing.
    void advance();
    // Brings a submitted task to its end and delivers it, and only it: one the worker has not
    // started runs here, on the owner's thread; one it runs is waited for. The task's record is
    // gone afterwards. A task that was never submitted, or was delivered, is fatal.
    void finish(Task* task);
    // Starts the worker again after stop.
    void start();
    // Runs every pending task to its end, joins the worker and delivers all completions.
    void stop();
    // For an end that cannot wait for the worker any longer (a task held up in the file system):
    // the tasks it has not started are taken off its queue, newest first, into notStarted (at most
    // capacity; the count is returned), none of them run or delivered; the task it runs is left to
    // its end on the worker, which then ends too. The worker's state is never freed nor joined:
    // what that task reaches must outlive the manager. The manager is empty afterwards.
    uint32_t abandon(Task** notStarted, uint32_t capacity);

    bool isRunning() const;
    // True while the worker runs a task or has tasks it was woken for (submitted before the last
    // update); tasks submitted since then wait for the next update and do not count.
    bool isBusy() const;
    // Nothing queued and nothing running: every submitted task waits for its delivery or is gone.
    bool isIdle() const;
    // The full name, as given to create.
    const char* name() const;

private:
    TaskManagerImpl* impl_ = nullptr;
};

}  // namespace vell
