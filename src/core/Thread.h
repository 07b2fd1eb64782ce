#pragma once
// A system thread whose body is the virtual run operation. The owner starts it once the object
// is fully built, and a started thread is joined before the object goes: a derived class whose
// run reads its own members stops and joins the thread in its destructor; the base destructor
// joins whatever is still running.

#include <pthread.h>

#include <cstdint>

namespace vell {

// Longest thread name the engine keeps; the operating system is given only its first 15 bytes.
inline constexpr uint32_t kThreadNameSize = 32;

class Thread {
public:
    Thread() = default;
    // Joins the thread when it was started and not yet joined.
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Creates the system thread, which calls run. A failure to create it is fatal.
    void start();
    // Waits for the thread to end; nothing happens when it was not started.
    void join();
    // Lets the thread end on its own, never joined: for a thread left to a call that may never
    // return, whose object must then outlive it (it is never destroyed).
    void detach();
    bool started() const { return started_; }

    // Names the calling thread. The full name (up to 31 bytes) is what currentThreadName reads
    // back; the operating system, which allows 15, gets the name cut to that.
    static void setName(const char* name);

protected:
    virtual void run() = 0;

private:
    static void* entry(void* thread);

    pthread_t thread_{};
    bool started_ = false;
};

// The name given to setName on the calling thread, "" when none was.
const char* currentThreadName();
// The system's numeric id of the calling thread.
uint32_t currentThreadId();

}  // namespace vell
