// A folder's lock where the file system refuses flock: its lock file, made only where none is,
// naming its holder; taken over only when that holder is gone, waited for while it lives, and
// removed on every way out, the ending of the process included.

#include "LockSeam.h"
#include "RefusedRenameFlags.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "core/Platform.h"
#include "core/TemporariesInFlight.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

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
        EXPECT_EQ(readAll(lockFileOf(dir)), host() + " " + std::to_string(getpid()) + " " + ownStart() + "\n");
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

// A lock file whose holder is gone (a process of this host that has ended, or whose number another
// process has taken since) is taken over; one a living process may hold (here this one, or one on
// another host) is waited for and then gone without, named once, and left as it is.
TEST(FolderLockTest, ALockFileIsTakenOverOnlyWhenItsHolderIsGone) {
    const pid_t ended = fork();
    ASSERT_GE(ended, 0);
    if (ended == 0) _exit(0);
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    struct Case {
        std::string holder;
        bool takenOver;
    };
    const Case cases[] = {
        {host() + " " + std::to_string(ended) + " 0\n", true},
        {host() + " " + std::to_string(getpid()) + " 1\n", true},
        {host() + " " + std::to_string(getpid()) + " " + ownStart() + "\n", false},
        {"elsewhere.example " + std::to_string(getpid()) + " 1\n", false},
    };
    RefusedLocks refused;
    LogCapture capture;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.holder);
        TempDir dir;
        writeAll(lockFileOf(dir), k.holder);
        {
            FolderLock lock(dir.path().c_str());
            EXPECT_EQ(lock.holdsLockFile(), k.takenOver);
            if (k.takenOver) {
                EXPECT_EQ(readAll(lockFileOf(dir)), host() + " " + std::to_string(getpid()) + " " + ownStart() + "\n");
            }
        }
        EXPECT_EQ(pathExists(lockFileOf(dir).c_str()), !k.takenOver);
        if (!k.takenOver) {
            EXPECT_EQ(readAll(lockFileOf(dir)), k.holder);
        }
    }
    size_t named = 0;
    for (const LogRecord& record : capture.records())
        named += record.message.rfind("The lock file ", 0) == 0 &&
                 record.message.find(", which may still be writing: writes there go on without it") !=
                     std::string::npos;
    // The warning is named once a process: a repeated run of this test hears none.
    static bool firstRun = true;
    EXPECT_EQ(named, firstRun ? 1u : 0u);
    firstRun = false;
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

}  // namespace
}  // namespace vell::test
