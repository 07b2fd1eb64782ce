/*
 * Wraps pthread condition variables; a condition is initialised before its first use and destroyed
 * once nobody waits on it.
 */
#include "core/Condition.h"

#include "core/Log.h"
#include "core/Mutex.h"

namespace vell {

void initCondition(Condition& condition) {
    if (pthread_cond_init(&condition.condition, nullptr) != 0) fatal("Condition", "pthread_cond_init");
}

void destroyCondition(Condition& condition) {
    pthread_cond_destroy(&condition.condition);
}

// The caller must hold the mutex and test its predicate again in a loop.
void waitCondition(Condition& condition, Mutex& mutex) {
    pthread_cond_wait(&condition.condition, mutex.native());
}

void signalCondition(Condition& condition) {
    pthread_cond_signal(&condition.condition);
}

}  // namespace vell
