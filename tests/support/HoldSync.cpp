// Preloaded into a program under test (LD_PRELOAD): its fsync of a file whose name starts with
// VELL_HOLD_SYNC_PREFIX says "held fsync of" and the name on standard error and never returns, so
// that a test can act while that write is under way. Every other fsync is the system's.

#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern "C" int fsync(int fd) {
    if (const char* prefix = getenv("VELL_HOLD_SYNC_PREFIX")) {
        char link[64];
        snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
        char name[PATH_MAX];
        const ssize_t length = readlink(link, name, sizeof(name) - 1);
        if (length > 0) {
            name[length] = '\0';
            if (strncmp(name, prefix, strlen(prefix)) == 0) {
                dprintf(STDERR_FILENO, "held fsync of %s\n", name);
                for (;;) pause();
            }
        }
    }
    using Fsync = int (*)(int);
    static const Fsync system = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
    return system(fd);
}
