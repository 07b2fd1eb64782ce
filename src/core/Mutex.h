#pragma once
// The engine's lock over a system mutex, recursive or normal as chosen at construction.

#include <pthread.h>

#include <cstdint>

namespace vell {

enum MutexKind : int32_t {
    MutexNormal = 0,     // not recursive, no error checking
    MutexRecursive = 1,  // the owning thread may lock it again
};

class Mutex {
public:
    // A kind other than MutexNormal or MutexRecursive, or a failing system call, is fatal.
    explicit Mutex(int32_t kind = MutexNormal);
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock();
    // True when the lock was taken.
    bool tryLock();
    void unlock();

    pthread_mutex_t* native() { return &mutex_; }

private:
    pthread_mutexattr_t attributes_;
    pthread_mutex_t mutex_;
};

// Holds a Mutex for a scope.
class MutexLock {
public:
    explicit MutexLock(Mutex& mutex) : mutex_(mutex) { mutex_.lock(); }
    ~MutexLock() { mutex_.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& mutex_;
};

}  // namespace vell
