/*
 * Runs a virtual body on a pthread: start passes the object to entry, which calls run, and
 * started_ lets join or detach act once per start.
 */
#include "core/Thread.h"

#include "core/CString.h"
#include "core/Log.h"

#include <unistd.h>

namespace vell {

namespace {

// Linux limits a thread name to 16 bytes with its NUL.
constexpr uint32_t kSystemThreadNameSize = 16;

thread_local char tThreadName[kThreadNameSize] = {};

}  // namespace

Thread::~Thread() { join(); }

void Thread::start() {
    if (pthread_create(&thread_, nullptr, &Thread::entry, this) != 0) fatal("Thread", "pthread_create");
    started_ = true;
}

void Thread::join() {
    if (!started_) return;
    pthread_join(thread_, nullptr);
    started_ = false;
}

void Thread::detach() {
    if (!started_) return;
    pthread_detach(thread_);
    // With this cleared, the destructor's join returns at once instead of joining a detached
    // thread.
    started_ = false;
}

void* Thread::entry(void* thread) {
    static_cast<Thread*>(thread)->run();
    return nullptr;
}

void Thread::setName(const char* name) {
    if (name == nullptr) name = "";
    copyBounded(tThreadName, name, kThreadNameSize);
    // pthread_setname_np refuses a longer name with ERANGE instead of cutting it, so a
    // 20-character name is cut to 15 here.
    char systemName[kSystemThreadNameSize];
    copyBounded(systemName, name, kSystemThreadNameSize);
    pthread_setname_np(pthread_self(), systemName);
}

const char* currentThreadName() {
    return tThreadName;
}

uint32_t currentThreadId() {
    return static_cast<uint32_t>(gettid());
}

}  // namespace vell
