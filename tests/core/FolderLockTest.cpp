// A folder's lock where the file system refuses flock: its lock file, made only where none is,
// naming its holder; taken over only when that holder is gone, waited for while it lives, and
// removed on every way out, the ending of the process included.

#include "LockSeam.h"
#include "RefusedRenameFlags.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "core/CoreLimits.h"
#include "core/Platform.h"
#include "core/TemporariesInFlight.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vell::test {
namespace {

std::string host() {
    char name[256] = {};
    gethostname(name, sizeof(name) - 1);
    return name;
}

// The start of this process in clock ticks since the boot, as /proc gives it.
std::string ownStart() {
    const std::string stat = readAll("/proc/self/stat");
    size_t at = stat.rfind(')');
    for (int field = 2; field < 22; ++field) at = stat.find(' ', at) + 1;
    return stat.substr(at, stat.find(' ', at) - at);
}

std::string lockFileOf(const TempDir& dir) {
    return dir.file(kLockFileName);
}

// This boot's id and this process's pid namespace, as a holder's text gives them.
std::string bootId() {
    std::string id = readAll("/proc/sys/kernel/random/boot_id");
    while (!id.empty() && id.back() == '\n') id.pop_back();
    return id;
}

std::string pidNamespace() {
    struct stat info;
    return stat("/proc/self/ns/pid", &info) == 0 ? std::to_string(info.st_ino) : "0";
}

// The holder's text of a process of this machine, boot and pid namespace that started at start.
std::string holderOf(pid_t process, const std::string& start) {
    return host() + " " + std::to_string(process) + " " + start + " " + bootId() + " " + pidNamespace() + "\n";
}

std::string ownHolder() {
    return holderOf(getpid(), ownStart());
}

// Two writers of one process take their turns by the lock file: the second, held at its first look
// at the holder, waits until the first lets go; the file names its holder and goes with the last
// lock.
TEST(FolderLockTest, WithoutFlockTheLockFileTakesTurnsAndGoesWithTheLock) {
    TempDir dir;
    TempDir signals;
    RefusedLocks refused;
    std::atomic<bool> secondHeld{false};
    std::thread second;
    {
        FolderLock first(dir.path().c_str());
        EXPECT_FALSE(first.isHeld());
        ASSERT_TRUE(first.holdsLockFile());
        EXPECT_EQ(readAll(lockFileOf(dir)), ownHolder());
        HolderLook look(signals.path());
        second = std::thread([&] {
            FolderLock lock(dir.path().c_str());
            secondHeld = lock.holdsLockFile();
        });
        EXPECT_TRUE(waitUntil([&] { return pathExists(HolderLook::looked(signals.path()).c_str()); }));
        EXPECT_FALSE(secondHeld.load());
    }
    writeAll(HolderLook::go(signals.path()), "");
    second.join();
    EXPECT_TRUE(secondHeld.load());
    EXPECT_FALSE(pathExists(lockFileOf(dir).c_str()));
}

// When the process started, in clock ticks since the boot, as /proc gives it; "" when it cannot
// be read.
std::string startOf(pid_t process) {
    const std::string stat = readAll("/proc/" + std::to_string(process) + "/stat");
    size_t at = stat.rfind(')');
    if (at == std::string::npos) return "";
    for (int field = 2; field < 22 && at != std::string::npos; ++field) at = stat.find(' ', at + 1);
    if (at == std::string::npos) return "";
    return stat.substr(at + 1, stat.find(' ', at + 1) - at - 1);
}

// Makes the file's time that many seconds before now.
void makeOlder(const std::string& path, int seconds) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const struct timespec times[2] = {{now.tv_sec - seconds, 0}, {now.tv_sec - seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A process that has ended, its number free.
pid_t endedProcess() {
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    if (ended > 0) waitpid(ended, nullptr, 0);
    return ended;
}

// A lock file is taken over only when its holder is gone: a process of this host that has ended,
// or whose number another process has taken since; or when it names no holder (empty, cut short,
// garbled) and is older than any write of a holder's text could take. One that a living process
// of this machine holds, one on another host and a young one that names none are another's: a
// look finds the lock busy, and leaves the file as it is.
TEST(FolderLockTest, ALockFileIsTakenOverOnlyWhenItsHolderIsGone) {
    const pid_t ended = endedProcess();
    ASSERT_GT(ended, 0);
    // Ended, and not reaped while the cases run.
    const pid_t zombie = fork();
    ASSERT_GE(zombie, 0);
    if (zombie == 0) _exit(0);
    ASSERT_TRUE(waitUntil([&] {
        const std::string stat = readAll("/proc/" + std::to_string(zombie) + "/stat");
        const size_t paren = stat.rfind(')');
        return paren != std::string::npos && stat.compare(paren, 3, ") Z") == 0;
    }));
    const int old = static_cast<int>(kAbandonedLockFileSeconds) + 60;
    struct Case {
        std::string holder;
        int age;  // seconds
        bool takenOver;
    };
    const Case cases[] = {
        {host() + " " + std::to_string(ended) + " 0\n", 0, true},
        {host() + " " + std::to_string(getpid()) + " 1\n", 0, true},
        {ownHolder(), 0, false},
        {ownHolder(), old, false},
        {"elsewhere.example " + std::to_string(getpid()) + " 1\n", old, false},
        {"", 0, false},
        {"", old, true},
        {host() + " " + std::to_string(getpid()), 0, false},  // cut short before its start
        {host() + " " + std::to_string(getpid()) + " " + ownStart() + "\n" + "x", old, true},
        {"\x01\xfe garbled", old, true},
        // An earlier boot's holder ended with it; one of another pid namespace cannot be seen, and
        // lives; a zombie no parent reaps has ended.
        {host() + " " + std::to_string(getpid()) + " " + ownStart() + " 00000000-0000-0000-0000-000000000000 " +
             pidNamespace() + "\n",
         0, true},
        {host() + " " + std::to_string(ended) + " 0 " + bootId() + " 1\n", 0, false},
        {holderOf(ended, "0"), 0, true},
        {holderOf(zombie, startOf(zombie)), 0, true},
        // Dated ahead of the folder's clock (the clock was set back since it was made).
        {"", -3600, true},
        {"", -5, false},
    };
    RefusedLocks refused;
    for (const Case& k : cases) {
        SCOPED_TRACE("\"" + k.holder + "\", " + std::to_string(k.age) + " s old");
        TempDir dir;
        writeAll(lockFileOf(dir), k.holder);
        if (k.age != 0) makeOlder(lockFileOf(dir), k.age);
        {
            FolderLock lock(dir.path().c_str(), FolderLock::LookOnce);
            EXPECT_EQ(lock.holdsLockFile(), k.takenOver);
            EXPECT_EQ(lock.isBusy(), !k.takenOver);
            if (k.takenOver) {
                EXPECT_EQ(readAll(lockFileOf(dir)), ownHolder());
            }
        }
        EXPECT_EQ(pathExists(lockFileOf(dir).c_str()), !k.takenOver);
        if (!k.takenOver) {
            EXPECT_EQ(readAll(lockFileOf(dir)), k.holder);
        }
        // Nothing is left beside it: the holder's text went into the lock file or away.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), k.takenOver ? 0 : 1);
    }
    EXPECT_EQ(waitpid(zombie, nullptr, 0), zombie);
}

// A lock file that names a living process of another user: a look at it is refused (EPERM), and
// its start decides. As root, a child that has become another user (65534) meets a lock naming
// this process; as another user, the lock names the first process of the machine (root's).
TEST(FolderLockTest, AnotherUsersProcessHoldsTheLockOnlyWhenItStartedWithIt) {
    const bool root = geteuid() == 0;
    const pid_t holder = root ? getpid() : 1;
    const std::string start = startOf(holder);
    if (start.empty()) GTEST_SKIP() << "the start of process " << holder << " cannot be read";
    if (!root && (kill(holder, 0) == 0 || errno != EPERM)) GTEST_SKIP() << "process 1 is this user's";
    struct Case {
        std::string start;
        bool takenOver;
    };
    const Case cases[] = {{start, false}, {"1", true}};
    TempDir dirs[2];
    for (size_t i = 0; i < 2; ++i) {
        ASSERT_EQ(chmod(dirs[i].path().c_str(), 0777), 0);
        writeAll(lockFileOf(dirs[i]), host() + " " + std::to_string(holder) + " " + cases[i].start + "\n");
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The folders lie inside this process's own temporary folder, which another user may not
        // pass through: the child reaches them through descriptors opened before it changes user.
        std::string paths[2];
        for (size_t i = 0; i < 2; ++i) {
            const int fd = open(dirs[i].path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) _exit(102);
            paths[i] = "/proc/self/fd/" + std::to_string(fd);
        }
        if (root && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
        if (kill(holder, 0) == 0 || errno != EPERM) _exit(101);
        RefusedLocks refused;
        int taken = 0;
        for (size_t i = 0; i < 2; ++i) {
            FolderLock lock(paths[i].c_str(), FolderLock::LookOnce);
            if (lock.holdsLockFile()) taken |= 1 << i;
            if (lock.isBusy() == lock.holdsLockFile()) taken |= 4;
        }
        _exit(taken);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_LT(WEXITSTATUS(status), 100) << "the child could not become another user";
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE("start " + cases[i].start);
        EXPECT_EQ((WEXITSTATUS(status) >> i & 1) != 0, cases[i].takenOver);
        EXPECT_EQ(pathExists(lockFileOf(dirs[i]).c_str()), !cases[i].takenOver);
    }
    EXPECT_EQ(WEXITSTATUS(status) & 4, 0) << "a lock neither had nor busy";
}

// A lock held by a living process of this machine is waited for as long as that process holds it,
// past the bound a lock elsewhere is waited for: no write goes on without it. The long wait is
// named once, and the lock is had once the holder lets go.
TEST(FolderLockTest, ALivingHolderOfThisMachineIsWaitedForUntilItLetsGo) {
    TempDir dir;
    TempDir signals;
    const std::string go = signals.file("go");
    RefusedLocks refused;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int code = 0;
        {
            FolderLock lock(dir.path().c_str());
            if (!lock.holdsLockFile()) _exit(2);
            writeAll(signals.file("held"), "");
            code = waitUntil([&] { return pathExists(go.c_str()); }) ? 0 : 3;
        }
        _exit(code);
    }
    const bool held = waitUntil([&] { return pathExists(signals.file("held").c_str()); });
    LogCapture capture;
    const std::string named = "The lock file " + lockFileOf(dir) + " is held by process " + std::to_string(child) +
                              " of this machine: writes there wait until it lets go";
    std::atomic<bool> had{false}, done{false};
    std::thread waiter([&] {
        if (held) {
            FolderLock lock(dir.path().c_str());
            had = lock.holdsLockFile();
        }
        done = true;
    });
    EXPECT_TRUE(waitUntil([&] { return done.load() || capture.contains("Platform", named); }));
    EXPECT_FALSE(done.load()) << "the lock was gone without while its holder lived";
    writeAll(go, "");
    waiter.join();
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_TRUE(held);
    EXPECT_TRUE(had.load());
    EXPECT_FALSE(pathExists(lockFileOf(dir).c_str()));
}

// A lock file of a holder elsewhere, whose end cannot be known here, is waited for a while and then
// gone without, and left as it is; the wait is named once for each lock file, however often it is
// met, in whatever order the tests run.
TEST(FolderLockTest, ALockFileElsewhereIsGoneWithoutAndNamedOnceForEachFile) {
    const std::string holder = "elsewhere.example " + std::to_string(getpid()) + " 1\n";
    TempDir dirs[2];
    RefusedLocks refused;
    LogCapture capture;
    for (const TempDir* dir : {&dirs[0], &dirs[1], &dirs[0]}) {
        writeAll(lockFileOf(*dir), holder);
        FolderLock lock(dir->path().c_str());
        EXPECT_FALSE(lock.holdsLockFile());
        EXPECT_FALSE(lock.isBusy());
        EXPECT_EQ(readAll(lockFileOf(*dir)), holder);
    }
    for (const TempDir& dir : dirs) {
        size_t named = 0;
        for (const LogRecord& record : capture.records())
            named += record.message ==
                     "The lock file " + lockFileOf(dir) + " names process " + std::to_string(getpid()) +
                         " on elsewhere.example, which may still be writing: writes there go on without it, each "
                         "reading the file again just before replacing it (remove the file when no copy of the game "
                         "runs)";
        EXPECT_EQ(named, 1u) << dir.path();
    }
}

// Copies waiting for one lock take their turns: a holder that lets go and asks again at once waits
// behind the copy that was already waiting, instead of taking the lock again before it.
TEST(FolderLockTest, AWaiterThatHasWaitedLongerGoesFirst) {
    TempDir dir;
    TempDir signals;
    RefusedLocks refused;
    std::mutex mutex;
    std::vector<std::string> order;
    auto record = [&](const char* who, const FolderLock& lock) {
        std::lock_guard<std::mutex> guard(mutex);
        order.push_back(std::string(who) + (lock.holdsLockFile() ? "" : " without the lock"));
    };
    auto holder = std::make_unique<FolderLock>(dir.path().c_str());
    ASSERT_TRUE(holder->holdsLockFile());
    const std::string holderTexts = std::string(kLockFileName) + kTemporaryMark;
    auto waiting = [&] {
        size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            count += entry.path().filename().string().rfind(holderTexts, 0) == 0;
        return count;
    };
    std::thread waiter;
    std::thread again;
    {
        HolderLook look(signals.path());
        waiter = std::thread([&] {
            FolderLock lock(dir.path().c_str());
            record("waiter", lock);
        });
        EXPECT_TRUE(waitUntil([&] { return pathExists(HolderLook::looked(signals.path()).c_str()); }));
        holder.reset();
        again = std::thread([&] {
            FolderLock lock(dir.path().c_str());
            record("again", lock);
        });
        // The second request has made its holder's text: it takes the free lock, or waits its turn.
        EXPECT_TRUE(waitUntil([&] { return pathExists(lockFileOf(dir).c_str()) || waiting() == 2; }));
        writeAll(HolderLook::go(signals.path()), "");
    }
    waiter.join();
    again.join();
    EXPECT_EQ(order, (std::vector<std::string>{"waiter", "again"}));
    EXPECT_FALSE(pathExists(lockFileOf(dir).c_str()));
}

// The holder's text that a copy killed while it waited for the lock left beside the lock file is
// removed by a start's sweep where no file locks tell it from a waiting copy's: its holder is gone.
// A living holder's text stays.
TEST(FolderLockTest, AKilledWaitersHolderTextIsSweptAndALivingOnesStays) {
    const pid_t ended = endedProcess();
    ASSERT_GT(ended, 0);
    TempDir dir;
    const std::string gone = dir.file(std::string(kLockFileName) + kTemporaryMark + "Ab12Cd");
    const std::string living = dir.file(std::string(kLockFileName) + kTemporaryMark + "Ef34Gh");
    writeAll(gone, host() + " " + std::to_string(ended) + " 0\n");
    writeAll(living, ownHolder());
    RefusedLocks refused;
    EXPECT_EQ(removeAbandonedTemporaries(dir.path().c_str(), 0), 1u);
    EXPECT_FALSE(pathExists(gone.c_str()));
    EXPECT_EQ(readAll(living), ownHolder());
}

// A lock file whose holder is gone but which cannot be moved aside (renames refused) is waited for
// as a living holder's is, and then gone without: the lock does not try again for ever.
TEST(FolderLockTest, ALockFileThatCannotBeRemovedIsGoneWithout) {
    const pid_t ended = fork();
    ASSERT_GE(ended, 0);
    if (ended == 0) _exit(0);
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    TempDir dir;
    const std::string holder = host() + " " + std::to_string(ended) + " 0\n";
    writeAll(lockFileOf(dir), holder);
    RefusedLocks refused;
    {
        RefusedRenames unmovable;
        FolderLock lock(dir.path().c_str());
        EXPECT_FALSE(lock.holdsLockFile());
    }
    EXPECT_EQ(readAll(lockFileOf(dir)), holder);
}

// An ending that comes while this process seeks the folder's lock, which another holds, leaves the
// other's lock file alone: only a file this process made is its to remove.
TEST(FolderLockTest, AnEndingWhileTheLockIsSoughtLeavesAnotherHoldersFile) {
    TempDir dir;
    const std::string holder = "elsewhere.example 1 1\n";
    writeAll(lockFileOf(dir), holder);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RefusedLocks refused;
        setTemporaryStepHook([](TemporaryStep step) {
            if (step == TemporaryStep::Creating) beginProcessEnd();
        });
        FolderLock lock(dir.path().c_str());
        _exit(lock.holdsLockFile() ? 2 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(readAll(lockFileOf(dir)), holder);
}

// The ending of the process (a fatal error, a second stop signal) removes the lock file held, as it
// removes the temporaries of writes under way; a lock begun after it makes none.
TEST(FolderLockTest, TheEndingOfTheProcessRemovesTheLockFileHeld) {
    TempDir dir;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RefusedLocks refused;
        FolderLock lock(dir.path().c_str());
        if (!lock.holdsLockFile() || !pathExists(lockFileOf(dir).c_str())) _exit(2);
        beginProcessEnd();
        if (pathExists(lockFileOf(dir).c_str())) _exit(3);
        FolderLock later(dir.path().c_str());
        _exit(later.holdsLockFile() || pathExists(lockFileOf(dir).c_str()) ? 4 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_FALSE(pathExists(lockFileOf(dir).c_str()));
}

// The text of a holder's file that a copy killed before it wrote it leaves empty: a sweep removes it
// once it is older, or dated further ahead, than its writing could take, and leaves a young one (its
// maker may be writing it), a link of that name (neither followed nor removed) and a name of another
// form alone.
TEST(FolderLockTest, AnEmptyHolderTextLeftByAKilledCopyIsSweptByItsForm) {
    TempDir dir;
    TempDir outside;
    const int old = static_cast<int>(kAbandonedLockFileSeconds) + 60;
    const std::string holderText = std::string(kLockFileName) + kTemporaryMark;
    struct Case {
        std::string name;
        int age;  // seconds; negative: ahead
        bool swept;
    };
    const Case cases[] = {
        {holderText + "Ab12Cd", old, true},
        {holderText + "Ef34Gh", -3600, true},
        {holderText + "Ij56Kl", 0, false},
        {holderText + "x" + kTemporaryMark + "Mn78Op", old, false},
    };
    for (const Case& k : cases) {
        writeAll(dir.file(k.name), "");
        if (k.age != 0) makeOlder(dir.file(k.name), k.age);
    }
    const std::string target = outside.file("target");
    writeAll(target, "");
    makeOlder(target, old);
    const std::string link = dir.file(holderText + "Qr90St");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    RefusedLocks refused;
    EXPECT_EQ(removeAbandonedTemporaries(dir.path().c_str(), 0), 2u);
    for (const Case& k : cases) EXPECT_EQ(pathExists(dir.file(k.name).c_str()), !k.swept) << k.name;
    struct stat info;
    EXPECT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(pathExists(target.c_str()));
    // The sweep's look at the folder's clock leaves nothing behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3);
}

// A network file system may answer a link it made, sent again, with EEXIST: the lock file is then
// this copy's own, had at once, and goes with the lock.
TEST(FolderLockTest, ALinkReportedTakenThatWasMadeHoldsTheLock) {
    TempDir dir;
    RefusedLocks refused;
    {
        RepeatedLink repeated(lockFileOf(dir));
        FolderLock lock(dir.path().c_str(), FolderLock::LookOnce);
        EXPECT_TRUE(lock.holdsLockFile());
        EXPECT_FALSE(lock.isBusy());
        EXPECT_EQ(readAll(lockFileOf(dir)), ownHolder());
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    }
    EXPECT_FALSE(pathExists(lockFileOf(dir).c_str()));
}

// The child of the pid namespace test, run in a pid namespace (and /proc) of its own: holds the
// folder's lock file until the test lets it go. Skipped in ordinary runs.
TEST(FolderLockChild, HoldsTheLockInItsOwnPidNamespace) {
    const char* folder = std::getenv("VELL_LOCK_CHILD_FOLDER");
    const char* signals = std::getenv("VELL_LOCK_CHILD_SIGNALS");
    if (folder == nullptr || signals == nullptr) GTEST_SKIP() << "run by AHolderInAnotherPidNamespaceIsNotSwept";
    RefusedLocks refused;
    FolderLock lock(folder);
    ASSERT_TRUE(lock.holdsLockFile());
    writeAll(std::string(signals) + "/held", "");
    ASSERT_TRUE(waitUntil([&] { return pathExists((std::string(signals) + "/go").c_str()); }));
}

// A copy in a pid namespace of its own (a container, a Flatpak) holds the lock: its process number
// means another process here, or none. Another copy's start sweep leaves its lock file, and a look
// finds the lock another's.
TEST(FolderLockTest, AHolderInAnotherPidNamespaceIsNotSwept) {
    TempDir dir;
    TempDir signals;
    TempDir logs;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> command = {"unshare"};
    if (geteuid() != 0) command.push_back("--map-root-user");
    for (const char* option : {"--pid", "--fork", "--mount-proc"}) command.push_back(option);
    std::vector<std::string> probe = command;
    probe.push_back("true");
    if (runProcess(probe).status != 0) GTEST_SKIP() << "no pid namespace can be made here";
    command.push_back(self);
    command.push_back("--gtest_filter=FolderLockChild.HoldsTheLockInItsOwnPidNamespace");
    const pid_t child = startProcess(command,
                                     {"VELL_LOCK_CHILD_FOLDER=" + dir.path(), "VELL_LOCK_CHILD_SIGNALS=" + signals.path()},
                                     {}, logs.file("child.log"));
    ASSERT_GT(child, 0);
    int status = -1;
    bool ended = false;
    const bool held = waitUntil([&] {
        if (waitpid(child, &status, WNOHANG) == child) ended = true;
        return ended || pathExists(signals.file("held").c_str());
    });
    if (held && !ended) {
        const std::string holder = readAll(lockFileOf(dir));
        RefusedLocks refused;
        removeAbandonedTemporaries(dir.path().c_str(), 0);
        EXPECT_EQ(readAll(lockFileOf(dir)), holder);
        FolderLock look(dir.path().c_str(), FolderLock::LookOnce);
        EXPECT_TRUE(look.isBusy());
        EXPECT_FALSE(look.holdsLockFile());
    }
    writeAll(signals.file("go"), "");
    if (!ended) waitpid(child, &status, 0);
    EXPECT_TRUE(held && WIFEXITED(status) && WEXITSTATUS(status) == 0) << readAll(logs.file("child.log"));
    EXPECT_FALSE(pathExists(lockFileOf(dir).c_str()));
}

}  // namespace
}  // namespace vell::test

namespace vell {

// A stop asked for (the player's first stop signal) ends a write's wait for a lock file whose
// holder of this machine lives, however long it would hold it: the lock is not had, and found
// busy. In a child process, as the stop lasts for the rest of the process.
TEST(FolderLockTest, AStopEndsTheWaitForALivingHolder) {
    test::TempDir dir;
    test::TempDir signals;
    test::RefusedLocks refused;
    FolderLock holder(dir.path().c_str());
    ASSERT_TRUE(holder.holdsLockFile());
    const pid_t child = fork();
    if (child == 0) {
        test::HolderLook look(signals.path());
        // Once the waiter looks whether the holder lives, the stop comes.
        std::thread stopping([&] {
            if (test::waitUntil([&] { return pathExists(test::HolderLook::looked(signals.path()).c_str()); }))
                stopWaiting();
            test::writeAll(test::HolderLook::go(signals.path()), "");
        });
        bool busy = false;
        {
            FolderLock waiter(dir.path().c_str(), FolderLock::WaitForHolder);
            busy = waiter.isBusy() && !waiter.holdsLockFile();
        }
        stopping.join();
        _exit(busy && isStopWaiting() ? 0 : 1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(holder.holdsLockFile());
    EXPECT_FALSE(isStopWaiting());
}

}  // namespace vell
