#include "assets/StorageMutex.h"

#include <sched.h>
#include <time.h>

namespace vell {

namespace {

// Spins before the first sleep, and the sleep between later attempts.
constexpr int kSpins = 256;
constexpr long kSleepNanoseconds = 50000;

}  // namespace

void StorageMutex::waitAndLock() {
    for (int spin = 0;; ++spin) {
        if (!locked_.load(std::memory_order_relaxed) && !locked_.exchange(true, std::memory_order_acquire)) return;
        if (spin < kSpins) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        } else if (spin < 2 * kSpins) {
            sched_yield();
        } else {
            timespec pause{0, kSleepNanoseconds};
            nanosleep(&pause, nullptr);
        }
    }
}

}  // namespace vell
