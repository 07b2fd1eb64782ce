// Preloaded into a program under test (LD_PRELOAD): its fsync or fdatasync of a file whose name
// starts with VELL_HOLD_SYNC_PREFIX (or one of several prefixes separated by ':') says "held fsync
// of" and the name on standard error and never returns, so that a test can act while that write is
// under way. With VELL_HOLD_SYNC_CONTAINING set, only a file whose first 16 KiB hold that text is
// held (one write of a settings file among others whose number varies). VELL_HOLD_SYNC_AFTER=N lets
// the first N such flushes through; with
// VELL_HOLD_SYNC_UNTIL naming a file every held one goes on once the test has made that file (a
// disk that stalls until the test lets it go). Every other flush is the system's. With
// VELL_REFUSE_LOCKS=1 every flock fails with ENOLCK, as on a file system without file locks (some
// network home folders).

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace {

// Whether the name begins with one of the ':'-separated prefixes.
bool startsWithOneOf(const char* name, const char* prefixes) {
    while (*prefixes != '\0') {
        const char* end = strchr(prefixes, ':');
        const size_t length = end != nullptr ? static_cast<size_t>(end - prefixes) : strlen(prefixes);
        if (length != 0 && strncmp(name, prefixes, length) == 0) return true;
        if (end == nullptr) break;
        prefixes = end + 1;
    }
    return false;
}

// Whether the file's first 16 KiB hold the text (read through a descriptor of its own: the one
// being flushed may be open for writing only).
bool holds(const char* name, const char* text) {
    const int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char bytes[16384];
    const ssize_t length = pread(fd, bytes, sizeof(bytes), 0);
    close(fd);
    return length > 0 && memmem(bytes, static_cast<size_t>(length), text, strlen(text)) != nullptr;
}

void holdIfNamed(int fd) {
    static std::atomic<long> passed{0};
    const char* prefix = getenv("VELL_HOLD_SYNC_PREFIX");
    if (prefix == nullptr) return;
    char link[64];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    char name[PATH_MAX];
    const ssize_t length = readlink(link, name, sizeof(name) - 1);
    if (length <= 0) return;
    name[length] = '\0';
    if (!startsWithOneOf(name, prefix)) return;
    const char* containing = getenv("VELL_HOLD_SYNC_CONTAINING");
    if (containing != nullptr && !holds(name, containing)) return;
    const char* after = getenv("VELL_HOLD_SYNC_AFTER");
    if (passed++ < (after != nullptr ? atol(after) : 0)) return;
    const char* until = getenv("VELL_HOLD_SYNC_UNTIL");
    if (until != nullptr && access(until, F_OK) == 0) return;
    dprintf(STDERR_FILENO, "held fsync of %s\n", name);
    const timespec step = {0, 1000000};
    while (until == nullptr || access(until, F_OK) != 0) {
        if (until == nullptr)
            pause();
        else
            nanosleep(&step, nullptr);
    }
}

}  // namespace

extern "C" int fsync(int fd) {
    const int saved = errno;
    holdIfNamed(fd);
    errno = saved;
    using Fsync = int (*)(int);
    static const Fsync system = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
    return system(fd);
}

extern "C" int fdatasync(int fd) {
    const int saved = errno;
    holdIfNamed(fd);
    errno = saved;
    using Fdatasync = int (*)(int);
    static const Fdatasync system = reinterpret_cast<Fdatasync>(dlsym(RTLD_NEXT, "fdatasync"));
    return system(fd);
}

extern "C" int flock(int fd, int operation) {
    const char* refuse = getenv("VELL_REFUSE_LOCKS");
    if (refuse != nullptr && strcmp(refuse, "1") == 0) {
        errno = ENOLCK;
        return -1;
    }
    using Flock = int (*)(int, int);
    static const Flock system = reinterpret_cast<Flock>(dlsym(RTLD_NEXT, "flock"));
    return system(fd, operation);
}
