// File-system operations over POSIX calls.

#include "core/Log.h"
#include "core/Platform.h"
#include "core/TemporariesInFlight.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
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

// Whether the name is that of an atomic write's temporary file: a name, the mark and six letters
// or digits.
bool isTemporaryName(const char* name) {
    constexpr size_t kUniqueLength = 6;
    const size_t length = std::strlen(name);
    const size_t mark = std::strlen(kTemporaryMark);
    if (length < 1 + mark + kUniqueLength) return false;
    const char* unique = name + length - kUniqueLength;
    if (std::strncmp(unique - mark, kTemporaryMark, mark) != 0) return false;
    for (size_t i = 0; i < kUniqueLength; ++i)
        if (!std::isalnum(static_cast<unsigned char>(unique[i]))) return false;
    return true;
}

// Removes the file when no process holds its lock: a writer that holds it is still writing, and
// while this lock is held no writer takes the file. 0 when removed, -1 when held or gone meanwhile,
// else the system's error number.
int removeUnlessLocked(const char* path) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        // A link is no file in writing; a file renamed or removed meanwhile is no longer there to remove.
        if (errno == ELOOP) return ::unlink(path) == 0 ? 0 : errno;
        return errno == ENOENT ? -1 : errno;
    }
    int result = -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && stillNamed(fd, path)) result = ::unlink(path) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

struct TemporarySweep {
    uint32_t removed = 0;
    uint32_t failed = 0;
    std::string firstFailure;
    int firstError = 0;
};

void sweepFolder(const std::string& folder, uint32_t depth, TemporarySweep& sweep) {
    FileListing entries;
    listDirectory(folder.c_str(), entries);
    for (uint32_t i = 0; i < entries.count; ++i) {
        const std::string path = folder + "/" + entries.names[i];
        if (isDirectory(path.c_str())) {
            if (depth > 0) sweepFolder(path, depth - 1, sweep);
            continue;
        }
        if (!isTemporaryName(entries.names[i])) continue;
        const int error = removeUnlessLocked(path.c_str());
        if (error == 0) {
            ++sweep.removed;
        } else if (error > 0 && sweep.failed++ == 0) {
            sweep.firstFailure = path;
            sweep.firstError = error;
        }
    }
    releaseListing(entries);
}

}  // namespace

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

bool writeFileAtomically(const void* bytes, uint32_t length, const char* path, ReplaceCheck* check) {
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
                   ::fsync(fd) == 0;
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
        syncFolderOf(path);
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
    sweepFolder(folder, depth, sweep);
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

FilePath moveAside(const char* path, const char* mark) {
    const std::string first = std::string(path) + "." + mark;
    // Every name taken is an entry of the folder, so the search ends at a free name before the
    // entries run out; a name that cannot be had for another reason ends it.
    for (uint64_t attempt = 1;; ++attempt) {
        std::string kept = attempt == 1 ? first : first + "-" + std::to_string(attempt);
        if (kept.size() > FilePath::kMaxLength) {
            log(kModule, LogError, "Cannot move %s aside: %s is longer than %u characters", path, kept.c_str(),
                FilePath::kMaxLength);
            return FilePath();
        }
        int error = renameWithoutReplacing(path, kept.c_str());
        if (error == 0) return FilePath(kept);
        if (error != EEXIST) {
            log(kModule, LogError, "Cannot rename %s to %s: %s", path, kept.c_str(), std::strerror(error));
            return FilePath();
        }
    }
}

FolderLock::FolderLock(const char* folder) {
    fd_ = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ >= 0 && !lockFile(fd_)) {
        const int error = errno;
        if (!gLockRefusalNamed.exchange(true))
            log(kModule, LogWarning,
                "File locks are not available on %s (%s): each write there reads the file again just before "
                "replacing it",
                folder, std::strerror(error));
        ::close(fd_);
        fd_ = -1;
    }
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
}

void listDirectory(const char* path, FileListing& listing) {
    DIR* folder = ::opendir(path);
    if (folder == nullptr) return;
    std::vector<std::string> names;
    size_t bytes = 0;
    while (dirent* entry = ::readdir(folder)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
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
