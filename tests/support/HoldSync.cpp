// Preloaded into a program under test (LD_PRELOAD): its fsync of a file whose name starts with
// VELL_HOLD_SYNC_PREFIX says "held fsync of" and the name on standard error and never returns, so
// that a test can act while that write is under way. VELL_HOLD_SYNC_AFTER=N lets the first N such
// fsyncs through; with VELL_HOLD_SYNC_UNTIL naming a file the held one goes on once the test has
// made that file (a step of the program held until the test has acted). Every other fsync is the
// system's.

#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

extern "C" int fsync(int fd) {
    static std::atomic<long> passed{0};
    if (const char* prefix = getenv("VELL_HOLD_SYNC_PREFIX")) {
        char link[64];
        snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
        char name[PATH_MAX];
        const ssize_t length = readlink(link, name, sizeof(name) - 1);
        const char* after = getenv("VELL_HOLD_SYNC_AFTER");
        if (length > 0) {
            name[length] = '\0';
            if (strncmp(name, prefix, strlen(prefix)) == 0 && passed++ >= (after != nullptr ? atol(after) : 0)) {
                dprintf(STDERR_FILENO, "held fsync of %s\n", name);
                const char* until = getenv("VELL_HOLD_SYNC_UNTIL");
                const timespec step = {0, 1000000};
                while (until == nullptr || access(until, F_OK) != 0) {
                    if (until == nullptr)
                        pause();
                    else
                        nanosleep(&step, nullptr);
                }
            }
        }
    }
    using Fsync = int (*)(int);
    static const Fsync system = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
    return system(fd);
}
