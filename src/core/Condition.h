#pragma once
// Condition variables used with the engine's Mutex.

#include <pthread.h>

namespace vell {

class Mutex;

struct Condition {
    pthread_cond_t condition;
};

void initCondition(Condition& condition);
void destroyCondition(Condition& condition);
// Releases the mutex while waiting and holds it again on return. May wake without a signal.
void waitCondition(Condition& condition, Mutex& mutex);
// Wakes one waiter.
void signalCondition(Condition& condition);

}  // namespace vell
