// File-system operations over POSIX calls.

#include "core/CoreLimits.h"
#include "core/Log.h"
#include "core/Platform.h"
#include "core/ReportOnce.h"
#include "core/TemporariesInFlight.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace vell {

namespace {

constexpr const char* kModule = "Platform";

// What the process's umask leaves of 0666: the mode of every file written here. Read once as the
// process starts, before any thread: umask() is read only by setting it, which would race the
// file creations of other threads.
const mode_t kFileMode = [] {
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}();

// Whether a folder's lock has been refused in this run: that is said once.
std::atomic<bool> gLockRefusalNamed{false};

bool writeAll(int fd, const uint8_t* bytes, uint32_t length) {
    while (length != 0) {
        ssize_t n = ::write(fd, bytes, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += n;
        length -= static_cast<uint32_t>(n);
    }
    return true;
}

// Flushes the folder's entry for a renamed file; some file systems need it to survive a crash.
void syncFolderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Whether the path still names the open file: a sweep may have removed it before its lock was had.
bool stillNamed(int fd, const char* path) {
    struct stat opened, named;
    return ::fstat(fd, &opened) == 0 && ::lstat(path, &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

// Takes the file's exclusive lock, waiting for a sweep that holds it; false (errno set) when locks
// are not to be had here.
bool lockFile(int fd) {
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR) return false;
    return true;
}

// Makes the temporary file (the pattern's six X replaced) and takes its lock, which its writer holds
// until the file is renamed or removed, so that a sweep of abandoned temporaries passes it by. A
// name the sweep removed before the lock was had is given up for another. The descriptor, or -1
// with errno set.
int createLockedTemporary(std::string& temporary, TemporaryInFlight& inFlight) {
    constexpr uint32_t kAttempts = 8;
    const std::string pattern = temporary;
    for (uint32_t attempt = 0;; ++attempt) {
        temporary = pattern;
        int fd = inFlight.create(temporary, O_CLOEXEC);
        if (fd < 0) return -1;
        // Where no lock can be had the file is written unlocked, as it would be on its own.
        if (!lockFile(fd) || stillNamed(fd, temporary.c_str()) || attempt + 1 == kAttempts) return fd;
        ::close(fd);
    }
}

// What an open's failure says of the file.
FileReadStatus openFailure(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR: return FileReadMissing;
    case EACCES:
    case EPERM:
    case ENXIO:  // a socket, or a device with nothing behind it
    case ENODEV:
    case EOVERFLOW:
    case EFBIG: return FileReadUnusable;
    default: return FileReadFailed;
    }
}

// 0 when the rename was made, else the system's error number. Where the file system cannot
// rename without replacing (network file systems refuse the flag), a file gets its new name as a
// link, which is never made over a name that is taken, and then loses its old one; a folder cannot
// be moved there.
int renameWithoutReplacing(const char* from, const char* to) {
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL) return errno;
        if (::link(from, to) != 0) return errno;
        ::unlink(from);
    }
    syncFolderOf(to);
    return 0;
}

// Whether the text is exactly the six letters or digits of a mkstemp name.
bool isUniqueLetters(const char* text) {
    constexpr size_t kUniqueLength = 6;
    for (size_t i = 0; i < kUniqueLength; ++i) {
        const char c = text[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return text[kUniqueLength] == '\0';
}

// Whether the name is that of an atomic write's temporary file: a name, the mark and six letters
// or digits.
bool isTemporaryName(const char* name) {
    constexpr size_t kUniqueLength = 6;
    const size_t length = std::strlen(name);
    const size_t mark = std::strlen(kTemporaryMark);
    if (length < 1 + mark + kUniqueLength) return false;
    const char* unique = name + length - kUniqueLength;
    return std::strncmp(unique - mark, kTemporaryMark, mark) == 0 && isUniqueLetters(unique);
}

// Whether the open file is still the one the folder's entry names: a sweep or a take-over may have
// removed it before its lock was had.
bool stillNamedAt(int fd, int folder, const char* name) {
    struct stat opened, named;
    return ::fstat(fd, &opened) == 0 && ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

// Removes the folder's entry when no process holds its lock: a writer that holds it is still
// writing, and while this lock is held no writer takes the file. Where no lock can be had the file
// stays: a running copy's write cannot be told from a killed one. 0 when removed, -1 when held or
// gone meanwhile, else the system's error number.
int removeUnlessLocked(int folder, const char* name) {
    int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT || errno == ELOOP ? -1 : errno;
    int result = -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillNamedAt(fd, folder, name))
        result = ::unlinkat(folder, name, 0) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

// --- Lock files, where the file system refuses flock.

// Who holds a lock file: its text is "<host> <process> <start> <boot> <pid namespace>\n", the start
// in clock ticks since the boot, so that a process number given to another process since is not
// taken for the holder; the boot and the pid namespace tell whose process numbers those are.
// Earlier versions wrote the first three alone: their boot and namespace are not known.
struct LockHolder {
    char host[256] = {};
    long process = 0;
    unsigned long long start = 0;
    char boot[40] = {};                   // the boot's id; "" where not known
    unsigned long long pidNamespace = 0;  // the pid namespace's inode; 0 where not known
};

const char* thisHost() {
    static const std::string host = [] {
        char name[256] = {};
        if (::gethostname(name, sizeof(name) - 1) != 0) return std::string("?");
        return std::string(name);
    }();
    return host.c_str();
}

// This boot's id, the same in every container of the machine; "-" where it cannot be read.
const char* thisBoot() {
    static const std::string boot = [] {
        char text[40] = {};
        const int fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
        if (fd < 0) return std::string("-");
        const ssize_t n = ::read(fd, text, sizeof(text) - 1);
        ::close(fd);
        std::string id(text, n > 0 ? static_cast<size_t>(n) : 0);
        while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
        return id.empty() || id.find(' ') != std::string::npos ? std::string("-") : id;
    }();
    return boot.c_str();
}

// The pid namespace this process's numbers belong to; 0 where it cannot be read.
unsigned long long thisPidNamespace() {
    static const unsigned long long space = [] {
        struct stat info;
        return ::stat("/proc/self/ns/pid", &info) == 0 ? static_cast<unsigned long long>(info.st_ino) : 0ull;
    }();
    return space;
}

// What /proc tells of a process: its state letter (the third field of /proc/<pid>/stat) and when
// it started, in clock ticks since the boot (the 22nd); a start of 0 when that cannot be read.
struct ProcessLook {
    char state = '?';
    unsigned long long start = 0;
};

ProcessLook lookAtProcess(long process) {
    ProcessLook look;
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%ld/stat", process);
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return look;
    char text[1024];
    const ssize_t n = ::read(fd, text, sizeof(text) - 1);
    ::close(fd);
    if (n <= 0) return look;
    text[n] = '\0';
    // The command's name, the second field, is in parentheses and may hold spaces of its own.
    const char* p = std::strrchr(text, ')');
    if (p == nullptr || p[1] != ' ' || p[2] == '\0') return look;
    look.state = p[2];
    for (int field = 2; *p != '\0' && field < 22; ++p)
        if (*p == ' ') ++field;
    look.start = std::strtoull(p, nullptr, 10);
    return look;
}

std::string holderText() {
    const long self = static_cast<long>(::getpid());
    return std::string(thisHost()) + " " + std::to_string(self) + " " + std::to_string(lookAtProcess(self).start) +
           " " + thisBoot() + " " + std::to_string(thisPidNamespace()) + "\n";
}

// The text of a lock file, "<host> <process> <start> <boot> <pid namespace>\n" or an earlier
// version's "<host> <process> <start>\n" (nothing past the newline), as a holder; false when it is
// neither: empty, cut short or garbled.
bool parseLockHolder(const char* text, size_t length, LockHolder& holder) {
    holder = LockHolder{};
    if (length == 0 || text[length - 1] != '\n') return false;
    int end = 0;
    if (std::sscanf(text, "%255s %ld %llu %39s %llu%n", holder.host, &holder.process, &holder.start, holder.boot,
                    &holder.pidNamespace, &end) == 5 &&
        static_cast<size_t>(end) + 1 == length && holder.process > 0) {
        if (std::strcmp(holder.boot, "-") == 0) holder.boot[0] = '\0';
        return true;
    }
    holder = LockHolder{};
    end = 0;
    if (std::sscanf(text, "%255s %ld %llu%n", holder.host, &holder.process, &holder.start, &end) == 3 &&
        static_cast<size_t>(end) + 1 == length && holder.process > 0)
        return true;
    holder = LockHolder{};
    return false;
}

// Reads the folder's lock file, and which file it is. 0 with its text in text (length bytes; a
// text as long as the buffer was cut), else the system's error number of its open (ENOENT: there
// is no lock file now).
int readLockFile(int folder, char (&text)[512], size_t& length, struct stat& file) {
    const int fd = ::openat(folder, kLockFileName, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return errno;
    ssize_t n = -1;
    int error = 0;
    if (::fstat(fd, &file) != 0) {
        error = errno;
    } else if (!S_ISREG(file.st_mode)) {
        error = EINVAL;
    } else {
        do n = ::read(fd, text, sizeof(text) - 1);
        while (n < 0 && errno == EINTR);
        if (n < 0) error = errno;
    }
    ::close(fd);
    length = n > 0 ? static_cast<size_t>(n) : 0;
    text[length] = '\0';
    return error;
}

// Reads the holder of the folder's lock file, and which file it is. False when there is no such
// file now, or its text names no holder.
bool readLockHolder(int folder, LockHolder& holder, struct stat& file) {
    char text[512];
    size_t length = 0;
    return readLockFile(folder, text, length, file) == 0 && parseLockHolder(text, length, holder);
}

// What can be known here of a lock's holder.
enum class HolderLook {
    Gone,    // it has ended: its lock is to be taken over
    Living,  // a process of this machine, boot and pid namespace that runs
    Unseen,  // another machine's, or another pid namespace's: whether it runs cannot be seen
};

// Only a process whose numbers this process reads can be known to be gone: one of this host and
// pid namespace that none runs under now, that is a zombie no parent has reaped, or whose number
// another process has taken since. A holder of an earlier boot of this host ended with that boot.
// Another user's process answers the look with EPERM: its start still tells whether it is the
// holder.
HolderLook lookAtHolder(const LockHolder& holder) {
    if (std::strcmp(holder.host, thisHost()) != 0) return HolderLook::Unseen;
    if (holder.boot[0] != '\0' && std::strcmp(thisBoot(), "-") != 0 && std::strcmp(holder.boot, thisBoot()) != 0)
        return HolderLook::Gone;
    if (holder.pidNamespace != 0 && thisPidNamespace() != 0 && holder.pidNamespace != thisPidNamespace())
        return HolderLook::Unseen;
    if (::kill(static_cast<pid_t>(holder.process), 0) != 0) {
        const int error = errno;
        if (error == ESRCH) return HolderLook::Gone;
        if (error != EPERM) return HolderLook::Living;
    }
    const ProcessLook look = lookAtProcess(holder.process);
    if (look.state == 'Z' || look.state == 'X') return HolderLook::Gone;
    return holder.start != 0 && look.start != 0 && look.start != holder.start ? HolderLook::Gone : HolderLook::Living;
}

bool holderGone(const LockHolder& holder) {
    return lookAtHolder(holder) == HolderLook::Gone;
}

// Gives the folder's entry from the name to, never over a name that is taken (as
// renameWithoutReplacing). 0, else the system's error number.
int renameInFolder(int folder, const char* from, const char* to) {
    if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL) return errno;
    if (::linkat(folder, from, folder, to, 0) != 0) return errno;
    ::unlinkat(folder, from, 0);
    return 0;
}

// Removes the folder's lock file that was read as file, its holder gone. Another process may have
// taken it over and made its own meanwhile: the file is first moved to a name of its own, removed
// only when it is the one read (the same file, of the same size and time), and otherwise put
// back. 0 when removed, -1 when it was not the one read or is gone, else the system's error number.
int removeAbandonedLock(int folder, const struct stat& file) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // A name of the temporaries' form, so that a sweep removes it should this process end here.
    char aside[64];
    const int prefix = std::snprintf(aside, sizeof(aside), "%s%s", kLockFileName, kTemporaryMark);
    for (uint32_t attempt = 0;; ++attempt) {
        uint8_t bytes[6] = {};
        if (::getrandom(bytes, sizeof(bytes), 0) != static_cast<ssize_t>(sizeof(bytes))) return errno;
        for (size_t i = 0; i < sizeof(bytes); ++i) aside[prefix + i] = kLetters[bytes[i] % (sizeof(kLetters) - 1)];
        aside[prefix + sizeof(bytes)] = '\0';
        const int error = renameInFolder(folder, kLockFileName, aside);
        if (error == 0) break;
        if (error != EEXIST || attempt == 8) return error == ENOENT ? -1 : error;
    }
    struct stat moved;
    if (::fstatat(folder, aside, &moved, AT_SYMLINK_NOFOLLOW) == 0 && moved.st_dev == file.st_dev &&
        moved.st_ino == file.st_ino && moved.st_size == file.st_size && moved.st_mtim.tv_sec == file.st_mtim.tv_sec &&
        moved.st_mtim.tv_nsec == file.st_mtim.tv_nsec)
        return ::unlinkat(folder, aside, 0) == 0 ? 0 : errno;
    renameInFolder(folder, aside, kLockFileName);
    return -1;
}

// The time of the folder's file system, in nanoseconds: what its clock gave a file this process
// has just written there, and how long has passed since by this machine's. A lock file's age is
// told by it, whatever the other machines' clocks of a network file system say.
class FolderClock {
public:
    explicit FolderClock(const struct stat& written) :
        written_(written.st_mtim.tv_sec * 1000000000ll + written.st_mtim.tv_nsec) {
        ::clock_gettime(CLOCK_MONOTONIC, &since_);
    }
    long long now() const {
        struct timespec at;
        ::clock_gettime(CLOCK_MONOTONIC, &at);
        return written_ + (at.tv_sec - since_.tv_sec) * 1000000000ll + (at.tv_nsec - since_.tv_nsec);
    }

private:
    long long written_;
    struct timespec since_;
};

// Whether a lock's text that names no holder, made at the time written, is past what a write of it
// could take: kAbandonedLockFileSeconds old by the folder's clock, or dated that far ahead of it
// (the clock was set back since).
bool isAbandonedAt(const FolderClock& clock, const struct stat& written) {
    const long long age = clock.now() - (written.st_mtim.tv_sec * 1000000000ll + written.st_mtim.tv_nsec);
    const long long bound = static_cast<long long>(kAbandonedLockFileSeconds) * 1000000000ll;
    return age >= bound || age <= -bound;
}

// Whether the name is that of a lock file's holder text: the text a lock file is linked from while
// its maker waits for the lock, or a lock file moved aside to be removed.
bool isHolderTextName(const char* name) {
    const size_t lock = std::strlen(kLockFileName);
    const size_t mark = std::strlen(kTemporaryMark);
    return std::strncmp(name, kLockFileName, lock) == 0 && std::strncmp(name + lock, kTemporaryMark, mark) == 0 &&
           isUniqueLetters(name + lock + mark);
}

struct TemporarySweep {
    uint32_t removed = 0;
    uint32_t failed = 0;
    std::string firstFailure;
    int firstError = 0;
    std::string top;  // the folder swept
    std::optional<FolderClock> clock;
    bool clockTried = false;
};

// The folder's clock, read once a sweep needs it from a file of its own made and removed at once;
// null where none can be made.
const FolderClock* sweepClock(TemporarySweep& sweep) {
    if (sweep.clockTried) return sweep.clock ? &*sweep.clock : nullptr;
    sweep.clockTried = true;
    std::string probe = sweep.top + "/" + kLockFileName + kTemporaryMark + "XXXXXX";
    TemporaryInFlight inFlight;
    const int fd = inFlight.create(probe, O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat written;
    if (::fstat(fd, &written) == 0) sweep.clock.emplace(written);
    inFlight.release();
    ::unlink(probe.c_str());
    ::close(fd);
    return sweep.clock ? &*sweep.clock : nullptr;
}

// Removes a holder's text whose holder is gone (killed while it waited for a lock, say), or that
// names none and is past the time its writing could take (its maker was killed before it wrote
// it): no other process uses its name. On a file system without locks it cannot be told so by its
// lock. 0 when removed, -1 when its holder may live or it is gone meanwhile, else the system's
// error number.
int removeHolderTextIfGone(int folder, const char* name, TemporarySweep& sweep) {
    const int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return -1;
    char text[512];
    ssize_t n;
    do n = ::read(fd, text, sizeof(text) - 1);
    while (n < 0 && errno == EINTR);
    if (n > 0) text[n] = '\0';
    LockHolder holder;
    struct stat file;
    bool gone = false;
    if (n >= 0 && ::fstat(fd, &file) == 0 && S_ISREG(file.st_mode)) {
        if (parseLockHolder(text, static_cast<size_t>(n), holder)) {
            gone = holderGone(holder);
        } else {
            const FolderClock* clock = sweepClock(sweep);
            gone = clock != nullptr && isAbandonedAt(*clock, file);
        }
    }
    gone = gone && stillNamedAt(fd, folder, name);
    ::close(fd);
    if (!gone) return -1;
    return ::unlinkat(folder, name, 0) == 0 ? 0 : errno;
}

// Sweeps the open folder (path names it in reports) by its descriptor: every name is looked up in
// it without following a link, so nothing outside it is reached.
void sweepFolder(int folder, const std::string& path, uint32_t depth, TemporarySweep& sweep) {
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* entries = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (entries == nullptr) {
        if (listed >= 0) ::close(listed);
        return;
    }
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(entries))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    ::closedir(entries);
    for (const std::string& name : names) {
        struct stat info;
        if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            if (depth == 0) continue;
            const int inner = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (inner < 0) continue;
            sweepFolder(inner, path + "/" + name, depth - 1, sweep);
            ::close(inner);
            continue;
        }
        if (!S_ISREG(info.st_mode)) continue;
        int error = -1;
        if (isTemporaryName(name.c_str())) {
            error = removeUnlessLocked(folder, name.c_str());
            if (error == -1 && isHolderTextName(name.c_str())) error = removeHolderTextIfGone(folder, name.c_str(), sweep);
        } else if (name == kLockFileName) {
            LockHolder holder;
            struct stat file;
            if (readLockHolder(folder, holder, file) && holderGone(holder)) error = removeAbandonedLock(folder, file);
        }
        if (error == 0) {
            ++sweep.removed;
        } else if (error > 0 && sweep.failed++ == 0) {
            sweep.firstFailure = path + "/" + name;
            sweep.firstError = error;
        }
    }
}

}  // namespace

bool isEngineFileName(const char* path) {
    return std::strstr(path, kTemporaryMark) != nullptr;
}

bool isDirectory(const char* path) {
    struct stat info;
    return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool pathExists(const char* path) {
    struct stat info;
    return ::stat(path, &info) == 0;
}

bool createDirectory(const char* path) {
    if (::mkdir(path, 0755) == 0 || (errno == EEXIST && isDirectory(path))) return true;
    log(kModule, LogError, "Cannot create folder %s: %s", path, std::strerror(errno));
    return false;
}

bool createDirectories(const char* path) {
    std::string partial(path);
    // Every prefix that ends before a "/" is a folder above the path.
    for (size_t i = 1; i < partial.size(); ++i) {
        if (partial[i] != '/' || partial[i - 1] == '/') continue;
        std::string above = partial.substr(0, i);
        if (!isDirectory(above.c_str()) && !createDirectory(above.c_str())) return false;
    }
    return createDirectory(path);
}

FileVersion fileVersion(const char* path) {
    struct stat info;
    if (::stat(path, &info) != 0) return FileVersion{};
    return FileVersion{info.st_dev, info.st_ino, info.st_size, info.st_ctim.tv_sec, info.st_ctim.tv_nsec};
}

bool writeFileAtomically(const void* bytes, uint32_t length, const char* path, ReplaceCheck* check, bool flush) {
    // The empty path names no file: its temporary would land in the working folder.
    if (path[0] == '\0') return false;
    std::string temporary = std::string(path) + kTemporaryMark + "XXXXXX";
    TemporaryInFlight inFlight;  // the ending of the process mid-write removes the temporary
    int fd = createLockedTemporary(temporary, inFlight);
    if (fd < 0) {
        log(kModule, LogError, "Cannot write %s: %s", path, std::strerror(errno));
        return false;
    }
    // The lock lives on in a second descriptor of the same open file until the rename, past the
    // close that reports the last write-back.
    const int held = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    int error = 0;
    // The temporary is made 0600; the file takes the umask's mode.
    bool written = writeAll(fd, static_cast<const uint8_t*>(bytes), length) && ::fchmod(fd, kFileMode) == 0 &&
                   (!flush || ::fsync(fd) == 0);
    if (!written) error = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    // As late as can be: what another process wrote since the read is merged by the caller first.
    if (written && check != nullptr && fileVersion(path) != check->read) {
        check->changed = true;
        ::unlink(temporary.c_str());
        if (held >= 0) ::close(held);
        return false;
    }
    if (written && ::rename(temporary.c_str(), path) == 0) {
        if (held >= 0) ::close(held);
        if (flush) syncFolderOf(path);
        return true;
    }
    if (written) error = errno;
    ::unlink(temporary.c_str());
    if (held >= 0) ::close(held);
    log(kModule, LogError, "Cannot write %s: %s", path, std::strerror(error));
    return false;
}

std::unique_ptr<FileData> readFileData(const char* path, FileReadResult* result) {
    FileReadResult ignored;
    FileReadResult& outcome = result != nullptr ? *result : ignored;
    outcome = FileReadResult{};
    auto fail = [&](int fd, FileReadStatus status, int error) {
        if (fd >= 0) ::close(fd);
        outcome.status = status;
        outcome.systemError = error;
        return nullptr;
    };
    // Non-blocking, so that a FIFO in the file's place cannot hold the open until a writer comes.
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(-1, openFailure(errno), errno);
    struct stat info;
    if (::fstat(fd, &info) != 0) return fail(fd, FileReadFailed, errno);
    if (!S_ISREG(info.st_mode) || info.st_size >= 0xFFFFFFFFll) return fail(fd, FileReadUnusable, 0);
    uint32_t size = static_cast<uint32_t>(info.st_size);
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[size != 0 ? size : 1]);
    if (bytes == nullptr) return fail(fd, FileReadFailed, ENOMEM);
    uint32_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, bytes.get() + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(fd, FileReadFailed, errno);
        if (n == 0) break;
        done += static_cast<uint32_t>(n);
    }
    ::close(fd);
    // A file that shrank while it was read is taken as it was read.
    return std::make_unique<FileData>(std::move(bytes), done);
}

uint32_t readFileToBuffer(const char* path, void* buffer, uint32_t capacity) {
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return 0;
    uint32_t result = 0;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        long size = std::ftell(file);
        if (size > 0 && static_cast<unsigned long>(size) <= capacity && std::fseek(file, 0, SEEK_SET) == 0 &&
            std::fread(buffer, 1, static_cast<size_t>(size), file) == static_cast<size_t>(size))
            result = static_cast<uint32_t>(size);
    }
    std::fclose(file);
    return result;
}

bool removeFile(const char* path) {
    if (std::remove(path) == 0) return true;
    log(kModule, LogError, "Cannot remove %s: %s", path, std::strerror(errno));
    return false;
}

uint32_t removeAbandonedTemporaries(const char* folder, uint32_t depth) {
    TemporarySweep sweep;
    sweep.top = folder;
    // The folder given is taken as it is named, a link to it included; nothing below it is.
    const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    sweepFolder(fd, folder, depth, sweep);
    ::close(fd);
    if (sweep.removed != 0)
        log(kModule, LogWarning, "Removed %u temporary file%s left in %s by writes that did not finish", sweep.removed,
            sweep.removed == 1 ? "" : "s", folder);
    if (sweep.failed != 0)
        log(kModule, LogError, "Cannot remove %u temporary file%s left in %s by writes that did not finish (%s: %s)",
            sweep.failed, sweep.failed == 1 ? "" : "s", folder, sweep.firstFailure.c_str(),
            std::strerror(sweep.firstError));
    return sweep.removed;
}

bool renamePath(const char* from, const char* to) {
    int error = renameWithoutReplacing(from, to);
    if (error == 0) return true;
    log(kModule, LogError, "Cannot rename %s to %s: %s", from, to, std::strerror(error));
    return false;
}

FilePath moveAside(const char* path, const char* mark, std::string* failure) {
    const std::string first = std::string(path) + "." + mark;
    auto fail = [&](const std::string& why) {
        if (failure != nullptr) *failure = why;
        else log(kModule, LogError, "%s", why.c_str());
        return FilePath();
    };
    auto name = [&](uint64_t number) { return number == 1 ? first : first + "-" + std::to_string(number); };
    // Whether the name is taken, by anything: a link is looked at, not followed. A name too long is
    // taken by nothing, and ends the search.
    auto taken = [&](uint64_t number) {
        const std::string kept = name(number);
        struct stat info;
        return kept.size() <= FilePath::kMaxLength && ::lstat(kept.c_str(), &info) == 0;
    };
    // Copies are kept under the names in turn, so the first free one is found by doubling past the
    // taken names and halving back, a few looks however many copies there are. A name freed among
    // them is passed over; every free name found is as good.
    uint64_t below = 0;  // taken, or none
    uint64_t vacant = 1;
    while (taken(vacant) && vacant < (uint64_t(1) << 62)) {
        below = vacant;
        vacant *= 2;
    }
    while (vacant - below > 1) {
        const uint64_t middle = below + (vacant - below) / 2;
        (taken(middle) ? below : vacant) = middle;
    }
    // Tries the names from number on until one is had. Every name taken meanwhile is an entry of
    // the folder, so the search ends at a free name before the entries run out; a name that cannot
    // be had for another reason, or is too long, ends it.
    std::string kept;
    int error = 0;
    auto moveFrom = [&](uint64_t number) {
        for (;; ++number) {
            kept = name(number);
            error = kept.size() > FilePath::kMaxLength ? ENAMETOOLONG : renameWithoutReplacing(path, kept.c_str());
            if (error != EEXIST) return error == 0;
        }
    };
    if (moveFrom(vacant)) return FilePath(kept);
    // Past the longest name a file may have, a name freed among the copies is had instead.
    if (error == ENAMETOOLONG && vacant > 1 && moveFrom(1)) return FilePath(kept);
    if (kept.size() > FilePath::kMaxLength)
        return fail("Cannot move " + std::string(path) + " aside: " + kept + " is longer than " +
                    std::to_string(FilePath::kMaxLength) + " characters");
    return fail("Cannot rename " + std::string(path) + " to " + kept + ": " + std::strerror(error));
}

// The folder's lock file while a FolderLock holds it.
struct FolderLock::LockFile {
    std::string path;
    int fd = -1;
    TemporaryInFlight inFlight;  // the ending of the process removes it
};

namespace {

// What a look at a lock file that another has made finds.
enum class LockFileLook {
    Gone,       // it is to be taken over: its holder is gone, or it names none and is too old to be in the making
    Here,       // its holder runs on this machine, or it names none and may still be in the making
    Elsewhere,  // its holder is on another machine, or it cannot be read: whether it lets go cannot be known
    Missing,    // there is no lock file now
};

// Looks at the folder's lock file: whom it names (holder, when it names one) and which file it is.
LockFileLook lookAtLockFile(int folder, const FolderClock& clock, LockHolder& holder, struct stat& file) {
    char text[512];
    size_t length = 0;
    const int error = readLockFile(folder, text, length, file);
    if (error == ENOENT) return LockFileLook::Missing;
    if (error != 0) return LockFileLook::Elsewhere;
    if (parseLockHolder(text, length, holder)) {
        switch (lookAtHolder(holder)) {
        case HolderLook::Gone: return LockFileLook::Gone;
        case HolderLook::Living: return LockFileLook::Here;
        case HolderLook::Unseen: return LockFileLook::Elsewhere;
        }
    }
    // This version makes a lock file whole; an empty or garbled one is a maker's that was cut short,
    // or one still writing it.
    return isAbandonedAt(clock, file) ? LockFileLook::Gone : LockFileLook::Here;
}

// The lock files whose waits have been named in this run: each is named once.
ReportOnce& lockFileReports() {
    static ReportOnce reports;
    return reports;
}

void nameWait(const std::string& path, LockFileLook look, const LockHolder& holder) {
    if (!lockFileReports().first(ReportPlace("FolderLock").file(path.c_str()))) return;
    if (look == LockFileLook::Here && holder.process > 0) {
        log(kModule, LogWarning,
            "The lock file %s is held by process %ld of this machine: writes there wait until it lets go", path.c_str(),
            holder.process);
    } else if (look == LockFileLook::Here) {
        log(kModule, LogWarning,
            "The lock file %s names no holder yet: writes there wait until it is %u seconds old, then take it over",
            path.c_str(), kAbandonedLockFileSeconds);
    } else {
        char who[320] = "no holder that can be read";
        if (holder.process > 0 && std::strcmp(holder.host, thisHost()) == 0)
            std::snprintf(who, sizeof(who), "process %ld of another pid namespace on %s", holder.process, holder.host);
        else if (holder.process > 0)
            std::snprintf(who, sizeof(who), "process %ld on %s", holder.process, holder.host);
        log(kModule, LogWarning,
            "The lock file %s names %s, which may still be writing: writes there go on without it, each reading the "
            "file again just before replacing it (remove the file when no copy of the game runs)",
            path.c_str(), who);
    }
}

// Makes the lock file where none is as a file made and then written: for a file system without
// links. False when it was not made (errno EEXIST: the name is taken).
bool createLockFile(FolderLock::LockFile& lock, const std::string& holder) {
    lock.fd = lock.inFlight.createExclusive(lock.path, O_WRONLY | O_CLOEXEC, 0644);
    if (lock.fd < 0) return false;
    if (writeAll(lock.fd, reinterpret_cast<const uint8_t*>(holder.data()), static_cast<uint32_t>(holder.size())))
        return true;
    const int error = errno;
    lock.inFlight.release();
    ::unlink(lock.path.c_str());
    ::close(lock.fd);
    lock.fd = -1;
    errno = error != EEXIST ? error : EIO;
    return false;
}

// The holder's text in a file of its own that becomes the lock file by a link, so that a lock file
// is never without its holder. Named as a temporary: a sweep removes it should the process end
// before it is gone.
struct HolderTextFile {
    std::string name;
    int fd = -1;
    TemporaryInFlight inFlight;
    ~HolderTextFile() { close(); }
    bool make(const std::string& lockPath, const std::string& holder, struct stat& written) {
        name = lockPath + kTemporaryMark + "XXXXXX";
        fd = inFlight.create(name, O_CLOEXEC);
        return fd >= 0 &&
               writeAll(fd, reinterpret_cast<const uint8_t*>(holder.data()), static_cast<uint32_t>(holder.size())) &&
               ::fchmod(fd, 0644 & kFileMode) == 0 && ::fsync(fd) == 0 && ::fstat(fd, &written) == 0;
    }
    // The descriptor goes with the lock file, the same file.
    int giveAway() {
        ::unlink(name.c_str());
        const int given = fd;
        fd = -1;
        return given;
    }
    void close() {
        if (fd < 0) return;
        ::unlink(name.c_str());
        ::close(fd);
        fd = -1;
    }
};

// Whether another copy has waited for the folder's lock longer than the one whose holder's text is
// own (its full path) and was written at written: a holder's text of the folder made earlier (of
// the same time, a name before it), whose holder may still wait: not gone, or naming none and
// young.
bool hasLongerWaiter(int folder, const std::string& own, const struct stat& written, const FolderClock& clock) {
    const size_t slash = own.rfind('/');
    const char* ownName = own.c_str() + (slash == std::string::npos ? 0 : slash + 1);
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* entries = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (entries == nullptr) {
        if (listed >= 0) ::close(listed);
        return false;
    }
    const long long mine = written.st_mtim.tv_sec * 1000000000ll + written.st_mtim.tv_nsec;
    bool longer = false;
    while (!longer) {
        const dirent* entry = ::readdir(entries);
        if (entry == nullptr) break;
        const char* name = entry->d_name;
        if (!isHolderTextName(name) || std::strcmp(name, ownName) == 0) continue;
        struct stat info;
        if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
        const long long at = info.st_mtim.tv_sec * 1000000000ll + info.st_mtim.tv_nsec;
        if (at > mine || (at == mine && std::strcmp(name, ownName) > 0)) continue;
        const int fd = ::openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) continue;
        char text[512];
        ssize_t n;
        do n = ::read(fd, text, sizeof(text) - 1);
        while (n < 0 && errno == EINTR);
        ::close(fd);
        if (n < 0) continue;
        text[n] = '\0';
        LockHolder holder;
        longer = parseLockHolder(text, static_cast<size_t>(n), holder) ? lookAtHolder(holder) != HolderLook::Gone
                                                                       : !isAbandonedAt(clock, info);
    }
    ::closedir(entries);
    return longer;
}

// Makes the folder's lock file, taking over one whose holder is gone. One whose holder runs on this
// machine is waited for as long as it does (wait), or found busy at the first look; one elsewhere
// is waited for up to kLockFileWaits looks, then gone without (named once). Null when it was not
// had; busy tells that the lock is another's (not waiting).
std::unique_ptr<FolderLock::LockFile> takeLockFile(int folder, const char* folderPath, bool wait,
                                                   const std::atomic<bool>* giveUp, bool& busy) {
    busy = false;
    auto lock = std::make_unique<FolderLock::LockFile>();
    lock->path = folderPath;
    while (!lock->path.empty() && lock->path.back() == '/') lock->path.pop_back();  // named once, with one "/"
    lock->path += std::string("/") + kLockFileName;
    const std::string holder = holderText();
    HolderTextFile text;
    struct stat written;
    if (!text.make(lock->path, holder, written)) return nullptr;
    const FolderClock clock(written);
    const struct timespec pause = {0, static_cast<long>(kLockFileWaitMicroseconds) * 1000};
    for (uint32_t looks = 0, turns = 0;;) {
        // A wait given up meanwhile takes no lock that has become free since.
        if ((looks != 0 || turns != 0) && wait && ((giveUp != nullptr && giveUp->load()) || isStopWaiting())) {
            busy = true;
            return nullptr;
        }
        // Copies waiting for the lock take their turns: one that has waited longer goes first, for
        // as long as a turn may take (kLockFileWaits looks; a waiter stopped meanwhile loses it).
        if (text.fd >= 0 && turns < kLockFileWaits && hasLongerWaiter(folder, text.name, written, clock)) {
            if (!wait || (giveUp != nullptr && giveUp->load()) || isStopWaiting()) {
                busy = true;
                return nullptr;
            }
            ++turns;
            ::nanosleep(&pause, nullptr);
            continue;
        }
        if (text.fd >= 0) {
            if (lock->inFlight.linkExclusive(text.name, lock->path) == 0) {
                lock->fd = text.giveAway();
                return lock;
            }
            // A file system without links: the lock file is made, then written.
            if (errno != EEXIST && errno != EINTR) text.close();
        }
        if (text.fd < 0 && createLockFile(*lock, holder)) return lock;
        if (errno != EEXIST) return nullptr;
        LockHolder other;
        struct stat file;
        LockFileLook look = lookAtLockFile(folder, clock, other, file);
        if (look == LockFileLook::Missing) continue;
        // A lock that could not be removed (a folder not writable, say) is waited for as one
        // elsewhere is, not tried again at once for ever.
        if (look == LockFileLook::Gone) {
            if (removeAbandonedLock(folder, file) <= 0) continue;
            look = LockFileLook::Elsewhere;
        }
        const bool bounded = look == LockFileLook::Elsewhere;
        if (!wait || (giveUp != nullptr && giveUp->load()) || isStopWaiting()) {
            busy = true;
            return nullptr;
        }
        if (bounded && looks >= kLockFileWaits) {
            nameWait(lock->path, look, other);
            return nullptr;
        }
        if (++looks == kLockFileWaits && !bounded) nameWait(lock->path, look, other);
        ::nanosleep(&pause, nullptr);
    }
}

}  // namespace

FolderLock::FolderLock(const char* folder, Wait wait, const std::atomic<bool>* giveUp) {
    fd_ = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;
    // A wait that may be given up looks again and again instead of sleeping in flock.
    int looked = 0;
    while ((looked = ::flock(fd_, giveUp != nullptr ? LOCK_EX | LOCK_NB : LOCK_EX)) != 0 &&
           (errno == EINTR || errno == EWOULDBLOCK)) {
        if (errno == EINTR) continue;
        if (giveUp->load() || isStopWaiting()) {
            busy_ = true;
            return;
        }
        const struct timespec pause = {0, static_cast<long>(kLockFileWaitMicroseconds) * 1000};
        ::nanosleep(&pause, nullptr);
        // Given up meanwhile: not taken after all, should it be free by now.
        if (giveUp->load() || isStopWaiting()) {
            busy_ = true;
            return;
        }
    }
    if (looked == 0) {
        locked_ = true;
        return;
    }
    const int error = errno;
    if (!gLockRefusalNamed.exchange(true))
        log(kModule, LogWarning,
            "File locks are not available on %s (%s): each write there reads the file again just before "
            "replacing it",
            folder, std::strerror(error));
    lockFile_ = takeLockFile(fd_, folder, wait == WaitForHolder, giveUp, busy_);
}

FolderLock::~FolderLock() {
    if (lockFile_ != nullptr) {
        // Out of the ending's table first: once the file is gone its name may be another's lock.
        lockFile_->inFlight.release();
        if (stillNamedAt(lockFile_->fd, fd_, kLockFileName)) ::unlinkat(fd_, kLockFileName, 0);
        ::close(lockFile_->fd);
    }
    if (fd_ >= 0) ::close(fd_);
}

void listDirectory(const char* path, FileListing& listing) {
    DIR* folder = ::opendir(path);
    if (folder == nullptr) return;
    std::vector<std::string> names;
    size_t bytes = 0;
    while (dirent* entry = ::readdir(folder)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || isEngineFileName(name)) continue;
        names.emplace_back(name);
        bytes += names.back().size() + 1;
    }
    ::closedir(folder);
    if (names.empty()) return;

    listing.count = static_cast<uint32_t>(names.size());
    listing.names = new char*[names.size()];
    char* buffer = new char[bytes];
    for (size_t i = 0; i < names.size(); ++i) {
        std::memcpy(buffer, names[i].c_str(), names[i].size() + 1);
        listing.names[i] = buffer;
        buffer += names[i].size() + 1;
    }
}

void releaseListing(FileListing& listing) {
    if (listing.count == 0) return;
    delete[] listing.names[0];
    delete[] listing.names;
    listing.names = nullptr;
    listing.count = 0;
}

}  // namespace vell
