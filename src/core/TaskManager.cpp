#include "core/TaskManager.h"

#include "core/CString.h"
#include "core/Condition.h"
#include "core/Log.h"
#include "core/Mutex.h"
#include "core/Thread.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace vell {

namespace {

// State of a record that is in the pool, not in any task's hands.
constexpr uint32_t kTaskFree = 0xFFFFFFFFu;

}  // namespace

struct Task {
    void* data = nullptr;
    uint32_t state = kTaskFree;
    TaskRunFunction run = nullptr;
    TaskCompleteFunction complete = nullptr;
};

class TaskManagerImpl : public Thread {
public:
    TaskManagerImpl();
    ~TaskManagerImpl() override;

    void run() override;
    // Delivers every completed task and returns its record; the lock is held.
    void deliverCompleted();
    // Delivers one task and returns its record; the lock is held.
    void deliver(Task* task);

    bool running = false;
    Mutex lock{MutexNormal};
    Condition wake;
    // Signalled by the worker whenever a task it ran is done.
    Condition taskDone;
    bool quit = false;
    // Set by the owner's poll, advance or stop; the idle worker sleeps until it is.
    bool wakeRequested = false;
    // Only advance (and stop) wake the worker.
    bool lockstep = false;
    Task* pending[kTaskManagerTaskCount];  // in submission order
    uint32_t pendingCount = 0;
    Task* completed[kTaskManagerTaskCount];  // in completion order
    uint32_t completedCount = 0;
    Task tasks[kTaskManagerTaskCount];
    // Free records as a stack: the record given back last is handed out next.
    Task* freeRecords[kTaskManagerTaskCount];
    uint32_t freeCount = 0;
    Task* current = nullptr;
    bool cancelCurrent = false;
    char name[kTaskManagerNameSize] = {};
};

TaskManagerImpl::TaskManagerImpl() {
    initCondition(wake);
    initCondition(taskDone);
    for (uint32_t i = 0; i < kTaskManagerTaskCount; ++i) freeRecords[i] = &tasks[kTaskManagerTaskCount - 1 - i];
    freeCount = kTaskManagerTaskCount;
}

TaskManagerImpl::~TaskManagerImpl() {
    // Tasks created or submitted and never delivered give their buffers back without a completion.
    for (Task& task : tasks)
        if (task.state != kTaskFree) std::free(task.data);
    destroyCondition(wake);
    destroyCondition(taskDone);
}

void TaskManagerImpl::run() {
    Thread::setName(name);
    lock.lock();
    for (;;) {
        // Idle until the owner's poll or stop, even when work was queued before this thread began.
        while (!wakeRequested && !quit) waitCondition(wake, lock);
        while (pendingCount > 0) {
            // The most recently submitted first; cancelled tasks go to completed without running.
            Task* task = pending[--pendingCount];
            if (task->state == TaskCancelled) {
                completed[completedCount++] = task;
                continue;
            }
            current = task;
            lock.unlock();
            if (task->run != nullptr) task->run(task->data, task);
            lock.lock();
            task->state = cancelCurrent ? TaskCancelled : TaskDone;
            cancelCurrent = false;
            completed[completedCount++] = task;
            current = nullptr;
            signalCondition(taskDone);
        }
        // Nothing left (or everything left was cancelled): back to waiting, or out when stopping.
        if (quit) break;
        wakeRequested = false;
    }
    lock.unlock();
}

void TaskManagerImpl::deliverCompleted() {
    for (uint32_t i = 0; i < completedCount; ++i) deliver(completed[i]);
    completedCount = 0;
}

void TaskManagerImpl::deliver(Task* task) {
    if (task->complete != nullptr) task->complete(task->data, task, task->state);
    std::free(task->data);
    *task = Task{};
    freeRecords[freeCount++] = task;
}

void TaskManager::create(CoreContext*, const char* name) {
    if (impl_ != nullptr) fatal("TaskManager", "Task manager '%s' created twice", impl_->name);
    impl_ = new TaskManagerImpl();
    copyBounded(impl_->name, name != nullptr ? name : "TaskManager", kTaskManagerNameSize);
    impl_->quit = false;
    impl_->running = true;
    impl_->start();
}

void TaskManager::destroy() {
    if (impl_ == nullptr) return;
    stop();
    delete impl_;
    impl_ = nullptr;
}

Task* TaskManager::createTask(uint32_t dataSize, TaskRunFunction run, TaskCompleteFunction complete) {
    TaskManagerImpl& m = *impl_;
    MutexLock hold(m.lock);
    if (m.freeCount == 0) fatal("TaskManager", "All %u tasks of '%s' are in use", kTaskManagerTaskCount, m.name);
    void* data = std::malloc(dataSize != 0 ? dataSize : 1);
    if (data == nullptr) fatal("TaskManager", "Task data allocation failed: %u bytes", dataSize);
    Task* task = m.freeRecords[--m.freeCount];
    task->data = data;
    task->state = TaskNew;
    task->run = run;
    task->complete = complete;
    return task;
}

void* TaskManager::taskData(Task* task) {
    return task->data;
}

void TaskManager::submit(Task* task) {
    TaskManagerImpl& m = *impl_;
    MutexLock hold(m.lock);
    if (task->state == TaskCancelled) return;  // already on its way to a cancelled completion
    if (task->state != TaskNew) fatal("TaskManager", "Submit of a task in state %u", task->state);
    task->state = TaskQueued;
    m.pending[m.pendingCount++] = task;
}

void TaskManager::cancel(Task* task) {
    TaskManagerImpl& m = *impl_;
    MutexLock hold(m.lock);
    if (task == m.current) {
        m.cancelCurrent = true;
        return;
    }
    switch (task->state) {
    case TaskNew:
        task->state = TaskCancelled;
        m.completed[m.completedCount++] = task;
        break;
    case TaskQueued:
    case TaskDone:
        task->state = TaskCancelled;
        break;
    case TaskCancelled:
        break;
    default:
        fatal("TaskManager", "Cancel of a task in state %u", task->state);
    }
}

void TaskManager::update() {
    TaskManagerImpl& m = *impl_;
    MutexLock hold(m.lock);
    m.deliverCompleted();
    if (m.pendingCount != 0 && !m.lockstep) {
        m.wakeRequested = true;
        signalCondition(m.wake);
    }
}

void TaskManager::wake() {
    TaskManagerImpl& m = *impl_;
    MutexLock hold(m.lock);
    if (m.pendingCount != 0 && !m.lockstep) {
        m.wakeRequested = true;
        signalCondition(m.wake);
    }
}

void TaskManager::setLockstep(bool lockstep) {
    TaskManagerImpl& m = *impl_;
    MutexLock hold(m.lock);
    m.lockstep = lockstep;
}

bool TaskManager::isLockstep() const {
    if (impl_ == nullptr) return false;
    MutexLock hold(impl_->lock);
    return impl_->lockstep;
}

void TaskManager::advance() {
    TaskManagerImpl& m = *impl_;
    MutexLock hold(m.lock);
    if (m.pendingCount != 0) {
        m.wakeRequested = true;
        signalCondition(m.wake);
    }
}

void TaskManager::finish(Task* task) {
    TaskManagerImpl& m = *impl_;
    MutexLock hold(m.lock);
    if (task->state == TaskNew || task->state == kTaskFree)
        fatal("TaskManager", "Finish of a task in state %u", task->state);
    // Not started: taken off the queue and run here, unless it was cancelled.
    Task** const pendingEnd = m.pending + m.pendingCount;
    Task** const queued = std::find(m.pending, pendingEnd, task);
    if (queued != pendingEnd) {
        std::copy(queued + 1, pendingEnd, queued);
        --m.pendingCount;
        if (task->state == TaskQueued) {
            m.lock.unlock();
            if (task->run != nullptr) task->run(task->data, task);
            m.lock.lock();
            task->state = TaskDone;
        }
        m.deliver(task);
        return;
    }
    while (task == m.current) waitCondition(m.taskDone, m.lock);
    Task** const completedEnd = m.completed + m.completedCount;
    Task** const done = std::find(m.completed, completedEnd, task);
    if (done == completedEnd) fatal("TaskManager", "Finish of a task that is neither queued nor done");
    std::copy(done + 1, completedEnd, done);
    --m.completedCount;
    m.deliver(task);
}

void TaskManager::start() {
    TaskManagerImpl& m = *impl_;
    if (m.running) return;
    m.quit = false;
    m.wakeRequested = false;
    m.running = true;
    m.start();
}

void TaskManager::stop() {
    TaskManagerImpl& m = *impl_;
    if (!m.running) return;
    {
        MutexLock hold(m.lock);
        m.quit = true;
        signalCondition(m.wake);
    }
    m.join();
    {
        MutexLock hold(m.lock);
        m.deliverCompleted();
    }
    m.running = false;
}

namespace {

// The states of the workers left to their end, kept where the leak checker sees them.
TaskManagerImpl* gAbandoned[16] = {};
std::atomic<uint32_t> gAbandonedCount{0};

}  // namespace

uint32_t TaskManager::abandon(Task** notStarted, uint32_t capacity) {
    if (impl_ == nullptr) return 0;
    TaskManagerImpl& m = *impl_;
    uint32_t count = 0;
    {
        MutexLock hold(m.lock);
        while (m.pendingCount > 0 && count < capacity) {
            Task* task = m.pending[--m.pendingCount];
            if (task->state == TaskQueued) notStarted[count++] = task;
        }
        m.pendingCount = 0;
        m.quit = true;
        signalCondition(m.wake);
    }
    m.detach();
    const uint32_t slot = gAbandonedCount.fetch_add(1);
    if (slot < sizeof(gAbandoned) / sizeof(gAbandoned[0])) gAbandoned[slot] = impl_;
    impl_ = nullptr;
    return count;
}

bool TaskManager::isRunning() const {
    return impl_ != nullptr && impl_->running;
}

bool TaskManager::isBusy() const {
    if (impl_ == nullptr) return false;
    MutexLock hold(impl_->lock);
    return impl_->current != nullptr || (impl_->wakeRequested && impl_->pendingCount > 0);
}

bool TaskManager::isIdle() const {
    if (impl_ == nullptr) return true;
    MutexLock hold(impl_->lock);
    return impl_->current == nullptr && impl_->pendingCount == 0;
}

const char* TaskManager::name() const {
    return impl_ != nullptr ? impl_->name : "";
}

}  // namespace vell
