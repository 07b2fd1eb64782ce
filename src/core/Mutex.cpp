/*
 * Wraps a pthread mutex whose type is fixed at construction; a failed set-up or tear-down is
 * fatal.
 */
#include "core/Mutex.h"

#include "core/Log.h"

namespace vell {

Mutex::Mutex(int32_t kind) {
    if (kind != MutexNormal && kind != MutexRecursive) fatal("Mutex", "Invalid mutex kind: %d", kind);
    if (pthread_mutexattr_init(&attributes_) != 0) fatal("Mutex", "pthread_mutexattr_init");
    int type = kind == MutexRecursive ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_NORMAL;
    // The type must be set before pthread_mutex_init, which reads the attributes only then.
    if (pthread_mutexattr_settype(&attributes_, type) != 0) fatal("Mutex", "pthread_mutexattr_settype");
    if (pthread_mutex_init(&mutex_, &attributes_) != 0) fatal("Mutex", "pthread_mutex_init");
}

Mutex::~Mutex() {
    if (pthread_mutex_destroy(&mutex_) != 0) fatal("Mutex", "pthread_mutex_destroy");
    if (pthread_mutexattr_destroy(&attributes_) != 0) fatal("Mutex", "pthread_mutexattr_destroy");
}

void Mutex::lock() {
    pthread_mutex_lock(&mutex_);
}

bool Mutex::tryLock() {
    // EBUSY gives false, even to the owner of a normal mutex; a recursive one's owner gets true
    // and owes one more unlock.
    return pthread_mutex_trylock(&mutex_) == 0;
}

void Mutex::unlock() {
    pthread_mutex_unlock(&mutex_);
}

}  // namespace vell
