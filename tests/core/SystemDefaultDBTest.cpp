#include "LockSeam.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "core/Platform.h"
#include "core/SystemDefaultDB.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

using namespace vell;

namespace {

const uint8_t kLauncherConfig[16] = {1, 0, 0, 0, 0xFF, 0x7F, 0x80, 0, 0, 2, 0, 0, 0x10, 0, 0, 0};

// Points the user's configuration folder at a temporary folder while it lives.
class ConfigHome {
public:
    std::string settingsFile() const { return dir_.file("config/Glimmerfen/settings.json"); }

private:
    test::TempDir dir_;
    test::ScopedEnv config_{"XDG_CONFIG_HOME", dir_.file("config")};
};

// A child process forked while this one has no store (no writer thread to be caught mid-step by
// the fork), which runs its body once let go.
class LaterChild {
public:
    explicit LaterChild(std::function<bool()> body) {
        child_ = fork();
        if (child_ != 0) return;
        const bool released = test::waitUntil([&] { return pathExists(go_.file("go").c_str()); });
        _exit(released && body() ? 0 : 1);
    }
    // Lets the child go and waits for its end; true when its body succeeded.
    bool run() {
        test::writeAll(go_.file("go"), "");
        int status = 0;
        return child_ > 0 && waitpid(child_, &status, 0) == child_ && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    test::TempDir go_;
    pid_t child_ = -1;
};

// Waits until the store's writer has done with what it was handed.
void waitForWriter(const SystemDefaultDB& store) {
    EXPECT_TRUE(test::waitUntil([&] { return !store.isWritePending(); }));
}

}  // namespace

TEST(SystemDefaultDB, StoresByteValuesByKey) {
    test::TempDir dir;
    SystemDefaultDB store(FilePath(dir.file("settings.json")));
    EXPECT_EQ(store.getSize("missing"), 0u);
    char buffer[16] = {};
    EXPECT_EQ(store.read("missing", buffer, 16), 0u);

    ASSERT_TRUE(store.write("four", "abcd", 4));
    EXPECT_EQ(store.getSize("four"), 4u);
    EXPECT_EQ(store.read("four", buffer, 16), 4u);
    EXPECT_EQ(std::string(buffer, 4), "abcd");
    EXPECT_EQ(store.read("four", buffer, 2), 2u);

    ASSERT_TRUE(store.write("four", "", 0));
    EXPECT_EQ(store.getSize("four"), 0u);
    EXPECT_EQ(store.read("four", buffer, 16), 0u);
}

TEST(SystemDefaultDB, AValueWrittenByOneProcessIsReadByTheNext) {
    ConfigHome home;
    LaterChild child([] {
        SystemDefaultDB store;
        return store.write("LauncherConfig", kLauncherConfig, sizeof(kLauncherConfig)) &&
               store.write("script.name", "Ada \"the\" player", 16);
    });
    SystemDefaultDB earlier;  // opened before the other process writes
    EXPECT_STREQ(earlier.file().c_str(), home.settingsFile().c_str());
    ASSERT_TRUE(child.run());

    // A write from this process keeps what the other one stored.
    ASSERT_TRUE(earlier.write("script.volume", "\x05", 1));
    waitForWriter(earlier);

    SystemDefaultDB next;
    uint8_t config[16] = {};
    EXPECT_EQ(next.read("LauncherConfig", config, sizeof(config)), 16u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(config), 16),
              std::string(reinterpret_cast<const char*>(kLauncherConfig), 16));
    char name[32] = {};
    EXPECT_EQ(next.read("script.name", name, sizeof(name)), 16u);
    EXPECT_STREQ(name, "Ada \"the\" player");
    EXPECT_EQ(next.getSize("script.volume"), 1u);

    // The file is one JSON document, readable by other tools.
    std::string check = "python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); sys.exit(len(d) != 3)' '" +
                        home.settingsFile() + "'";
    EXPECT_EQ(std::system(check.c_str()), 0);
}

TEST(SystemDefaultDB, ADamagedFileStartsEmptyAndIsReplaced) {
    test::TempDir dir;
    std::string file = dir.file("settings.json");
    for (const char* damaged : {"{\"a\": \"0", "[1, 2]", "{\"odd\": \"abc\", \"bad\": \"zz\", \"number\": 4}"}) {
        std::ofstream(file) << damaged;
        test::LogCapture capture;
        SystemDefaultDB store{FilePath(file)};
        EXPECT_EQ(store.getSize("a") + store.getSize("odd") + store.getSize("bad") + store.getSize("number"), 0u);
        ASSERT_TRUE(store.write("fresh", "1", 1));
        waitForWriter(store);
        EXPECT_EQ(SystemDefaultDB(FilePath(file)).getSize("fresh"), 1u) << damaged;
    }
}

TEST(SystemDefaultDB, AFailedSaveIsReportedAndTheValueKeptForThisRun) {
    test::TempDir dir;
    std::ofstream(dir.file("blocker")) << "a file where the folder should be";
    test::LogCapture capture;
    SystemDefaultDB store{FilePath(dir.file("blocker/settings.json"))};
    EXPECT_TRUE(store.write("key", "value", 5));
    waitForWriter(store);
    EXPECT_TRUE(capture.contains("SystemDefaultDB", "Settings could not be saved to " + dir.file("blocker/settings.json")));
    EXPECT_EQ(store.getSize("key"), 5u);
}

// A file that is no settings document is moved aside once, under a name of its own, and the store
// starts empty: what the player had is never overwritten.
TEST(SystemDefaultDB, AnInvalidFileIsMovedAsideAndTheStoreStartsEmpty) {
    test::TempDir dir;
    const std::string file = dir.file("settings.json");
    const struct {
        const char* bytes;
        const char* keptAs;
    } kCases[] = {
        {"{\"LauncherConfig\": \"01000000", "settings.json.corrupt"},
        {"[\"01\", \"02\"]", "settings.json.corrupt-2"},
        {"", "settings.json.corrupt-3"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.keptAs);
        test::writeAll(file, c.bytes);
        test::LogCapture capture;
        SystemDefaultDB store{FilePath(file)};
        EXPECT_EQ(store.getSize("LauncherConfig"), 0u);
        ASSERT_TRUE(store.write("fresh", "1", 1));
        waitForWriter(store);
        EXPECT_EQ(test::readAll(dir.file(c.keptAs)), c.bytes);
        EXPECT_EQ(SystemDefaultDB(FilePath(file)).getSize("fresh"), 1u);
        ASSERT_EQ(capture.size(), 1u);
        EXPECT_TRUE(capture.contains("SystemDefaultDB", "Settings file " + file + " is not valid: moved aside to " +
                                                            dir.file(c.keptAs) + "; starting empty"));
    }
}

// In the folder of a player who kept every copy ("settings.json.corrupt" and "-2" to "-2000"), an
// invalid file is moved aside to the next free name, and the next write replaces no copy.
TEST(SystemDefaultDB, AnInvalidFileIsMovedAsidePastThousandsOfTakenNames) {
    test::TempDir dir;
    const std::string file = dir.file("settings.json");
    test::takeMovedAsideNames(file + ".corrupt", 2000);
    const std::string invalid = "{\"LauncherConfig\": \"01";
    test::writeAll(file, invalid);
    test::LogCapture capture;
    SystemDefaultDB store{FilePath(file)};
    ASSERT_TRUE(store.write("fresh", "1", 1));
    waitForWriter(store);
    EXPECT_TRUE(capture.contains("SystemDefaultDB", "Settings file " + file + " is not valid: moved aside to " + file +
                                                        ".corrupt-2001; starting empty"));
    EXPECT_EQ(test::readAll(file + ".corrupt-2001"), invalid);
    for (const std::string& copy : {file + ".corrupt", file + ".corrupt-2", file + ".corrupt-2000"})
        EXPECT_EQ(test::readAll(copy), copy);
    EXPECT_EQ(SystemDefaultDB(FilePath(file)).getSize("fresh"), 1u);
}

// The store bounds what it takes: a write past a bound changes neither the store nor its file.
TEST(SystemDefaultDB, AWritePastTheBoundsIsRefused) {
    test::TempDir dir;
    const std::string file = dir.file("settings.json");
    SystemDefaultDB store{FilePath(file)};
    ASSERT_TRUE(store.write(std::string(kMaxSettingsKeyLength, 'k').c_str(), "v", 1));
    const std::string atTheBound(kMaxSettingsValueSize, 'x');
    ASSERT_TRUE(store.write("first", atTheBound.data(), kMaxSettingsValueSize));
    ASSERT_TRUE(store.write("second", atTheBound.data(), kMaxSettingsValueSize));
    ASSERT_TRUE(store.write("third", atTheBound.data(), kMaxSettingsValueSize));
    waitForWriter(store);
    const std::string saved = test::readAll(file);
    const std::string huge(32 * 1024 * 1024, 'x');
    const struct {
        std::string key;
        uint32_t size;
        const char* why;
    } kCases[] = {
        {"huge", static_cast<uint32_t>(huge.size()), "its value is larger than 64 KiB"},
        {"over", kMaxSettingsValueSize + 1, "its value is larger than 64 KiB"},
        {std::string(kMaxSettingsKeyLength + 1, 'k'), 1, "its key is longer than 256 bytes"},
        {"fourth", kMaxSettingsValueSize, "the settings would hold more than 256 KiB of keys and values"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        test::LogCapture capture;
        EXPECT_FALSE(store.write(c.key.c_str(), huge.data(), c.size));
        const std::string expected = "Setting '" + c.key.substr(0, 64) + "' is not stored: " + c.why;
        EXPECT_TRUE(capture.contains("SystemDefaultDB", expected));
        EXPECT_EQ(store.getSize(c.key.c_str()), 0u);
        EXPECT_EQ(test::readAll(file), saved);
    }
    // A value that replaces one of its own size fits.
    EXPECT_TRUE(store.write("third", huge.data(), kMaxSettingsValueSize));
}

// Only a missing file means no settings: a file that cannot be read is moved aside, named in a
// report, before a write could replace it.
TEST(SystemDefaultDB, AnUnreadableFileIsMovedAsideBeforeAWriteCanReplaceIt) {
    test::TempDir dir;
    const std::string file = dir.file("settings.json");
    const struct {
        const char* what;
        std::function<void()> make;
        std::function<bool(const std::string&)> kept;
    } kCases[] = {
        {"a folder",
         [&] {
             ASSERT_TRUE(createDirectory(file.c_str()));
             test::writeAll(file + "/inside", "mine");
         },
         [](const std::string& aside) { return test::readAll(aside + "/inside") == "mine"; }},
        {"a pipe", [&] { ASSERT_EQ(mkfifo(file.c_str(), 0644), 0); },
         [](const std::string& aside) {
             struct stat info;
             return lstat(aside.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
         }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(file);
        std::filesystem::remove_all(file + ".unreadable");
        c.make();
        test::LogCapture capture;
        SystemDefaultDB store{FilePath(file)};
        EXPECT_TRUE(capture.contains("SystemDefaultDB", "Settings file " + file + " cannot be read: moved aside to " +
                                                            file + ".unreadable; starting empty"));
        EXPECT_TRUE(c.kept(file + ".unreadable"));
        ASSERT_TRUE(store.write("fresh", "1", 1));
        waitForWriter(store);
        EXPECT_EQ(SystemDefaultDB(FilePath(file)).getSize("fresh"), 1u);
    }
}

// A file that cannot be read for a reason of the moment (here no file descriptor is free) stays
// where it is and is not written over; once it reads, its values are kept beside the new ones.
TEST(SystemDefaultDB, AFileThatCannotBeReadForNowIsNotWrittenOver) {
    test::TempDir dir;
    const std::string file = dir.file("settings.json");
    ASSERT_TRUE(SystemDefaultDB(FilePath(file)).write("kept", "1", 1));
    const std::string saved = test::readAll(file);
    test::LogCapture capture;
    std::unique_ptr<SystemDefaultDB> store;
    {
        test::FullDescriptorTable full;
        ASSERT_EQ(full.error(), EMFILE);
        store = std::make_unique<SystemDefaultDB>(FilePath(file));
        EXPECT_TRUE(store->write("during", "2", 1));
        waitForWriter(*store);
    }
    const std::string reason = std::strerror(EMFILE);
    EXPECT_TRUE(capture.contains("SystemDefaultDB", "Settings file " + file + " could not be read (" + reason +
                                                        "): it is left where it is, and not written over"));
    EXPECT_EQ(test::readAll(file), saved);
    ASSERT_TRUE(store->write("after", "3", 1));
    waitForWriter(*store);
    SystemDefaultDB next{FilePath(file)};
    for (const char* key : {"kept", "during", "after"}) EXPECT_EQ(next.getSize(key), 1u) << key;
}

// Entries of a file past the bounds are not taken, and the file is kept aside for the player.
TEST(SystemDefaultDB, AFileWithValuesPastTheBoundsIsKeptAside) {
    test::TempDir dir;
    const std::string file = dir.file("settings.json");
    const std::string part(2 * 60 * 1024, '0');  // 60 KiB in hex
    const struct {
        std::string text;
        const char* notTaken;
    } kCases[] = {
        {"{\"small\": \"01\", \"big\": \"" + std::string(2 * (kMaxSettingsValueSize + 1), '0') + "\"}", "big"},
        // Five values of 60 KiB: the fifth would make the store larger than its bound.
        {"{\"small\": \"01\", \"a\": \"" + part + "\", \"b\": \"" + part + "\", \"c\": \"" + part + "\", \"d\": \"" +
             part + "\", \"e\": \"" + part + "\"}",
         "e"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.notTaken);
        std::filesystem::remove(file + ".oversized");
        test::writeAll(file, c.text);
        test::LogCapture capture;
        SystemDefaultDB store{FilePath(file)};
        EXPECT_EQ(store.getSize("small"), 1u);
        EXPECT_EQ(store.getSize(c.notTaken), 0u);
        EXPECT_TRUE(capture.contains("SystemDefaultDB", "Settings file " + file + ": the value of '" + c.notTaken +
                                                            "' is past the store's bounds and not taken"));
        EXPECT_EQ(test::readAll(file + ".oversized"), c.text);
        // The entries that were taken are on disk for the next run, written by the store's writer
        // with no write asked for.
        waitForWriter(store);
        EXPECT_EQ(SystemDefaultDB(FilePath(file)).getSize("small"), 1u);
    }
}

// Another process changes a key this store has only read: this store's next write of another key
// keeps that newer value, and its own value of a key it wrote wins over the file's.
TEST(SystemDefaultDB, AWriteKeepsWhatAnotherProcessWroteToKeysItOnlyRead) {
    test::TempDir dir;
    const FilePath file(dir.file("settings.json"));
    LaterChild child([&] {
        SystemDefaultDB other(file);
        return other.write("volume", "2", 1) && other.write("mine", "b", 1);
    });
    ASSERT_TRUE(SystemDefaultDB(file).write("volume", "1", 1));
    SystemDefaultDB store(file);
    char value = 0;
    ASSERT_EQ(store.read("volume", &value, 1), 1u);
    ASSERT_TRUE(store.write("mine", "a", 1));
    waitForWriter(store);
    ASSERT_TRUE(child.run());
    ASSERT_TRUE(store.write("name", "x", 1));
    waitForWriter(store);
    SystemDefaultDB next(file);
    ASSERT_EQ(next.read("volume", &value, 1), 1u);
    EXPECT_EQ(value, '2');
    ASSERT_EQ(next.read("mine", &value, 1), 1u);
    EXPECT_EQ(value, 'a');
    EXPECT_EQ(next.getSize("name"), 1u);
    EXPECT_EQ(store.read("volume", &value, 1), 1u);
    EXPECT_EQ(value, '2') << "the write took the newer value in";
}

// Two processes write keys of their own at the same time: each write reads and replaces the file
// under the folder's lock, so no key of either is lost. Each copy writes half its keys, then waits
// until the file holds one of the other's before it writes the rest: the two copies' writes overlap.
TEST(SystemDefaultDB, WritesOfTwoProcessesAtOnceLoseNoKey) {
    test::TempDir dir;
    const FilePath file(dir.file("config/settings.json"));
    constexpr int kKeys = 40;
    pid_t children[2];
    for (int copy = 0; copy < 2; ++copy) {
        children[copy] = fork();
        ASSERT_GE(children[copy], 0);
        if (children[copy] == 0) {
            auto store = std::make_unique<SystemDefaultDB>(file);
            bool ok = true;
            const std::string other = "\"" + std::to_string(1 - copy) + ".0\"";
            for (int i = 0; i < kKeys; ++i) {
                if (i == kKeys / 2 &&
                    !test::waitUntil([&] { return test::readAll(file.c_str()).find(other) != std::string::npos; }))
                    _exit(2);
                const std::string key = std::to_string(copy) + "." + std::to_string(i);
                ok = store->write(key.c_str(), "v", 1) && ok;
            }
            // The end writes what still waits.
            store.reset();
            _exit(ok ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_NE(WEXITSTATUS(status), 2) << "the other copy's first write never came";
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    SystemDefaultDB next(file);
    for (int copy = 0; copy < 2; ++copy)
        for (int i = 0; i < kKeys; ++i) {
            const std::string key = std::to_string(copy) + "." + std::to_string(i);
            EXPECT_EQ(next.getSize(key.c_str()), 1u) << key;
        }
}

// How often the refusal of file locks is named in the captured reports.
size_t lockRefusals(const test::LogCapture& capture) {
    size_t count = 0;
    for (const test::LogRecord& record : capture.records())
        count += record.module == "Platform" && record.message.rfind("File locks are not available on ", 0) == 0;
    return count;
}

// The child of the no-locks test, a fresh process of this program where every file lock is
// refused: writes keys of its own to the settings file, and names the refusal once; with
// VELL_SETTINGS_CHILD_SIGNALS set, its first look at a lock file's holder is made known there.
// Skipped in ordinary runs.
TEST(SystemDefaultDBChild, WritesWithoutLocks) {
    const char* file = std::getenv("VELL_SETTINGS_CHILD_FILE");
    if (file == nullptr) GTEST_SKIP() << "run by WithoutLocksAWriteKeepsWhatAnotherProcessWroteMeanwhile";
    std::optional<test::HolderLook> look;
    if (const char* signals = std::getenv("VELL_SETTINGS_CHILD_SIGNALS")) look.emplace(signals);
    test::RefusedLocks refused;
    test::LogCapture capture;
    SystemDefaultDB store{FilePath(file)};
    for (const char* key : {"theirs.1", "theirs.2", "theirs.3"}) EXPECT_TRUE(store.write(key, "t", 1)) << key;
    waitForWriter(store);
    EXPECT_EQ(lockRefusals(capture), 1u);
    const std::string folder = FilePath::parentPath(FilePath(file)).c_str();
    EXPECT_TRUE(capture.contains("Platform", "File locks are not available on " + folder + " (" +
                                                 std::strerror(ENOLCK) +
                                                 "): each write there reads the file again just before replacing it"));
}

// On a file system without file locks, a write held up between its check that the file is still
// the one it read and its rename, while another process writes keys of its own: the other process
// waits for the folder's lock file, which the held write holds, and both processes' keys are kept.
// Were the check and the rename two steps, the other process would write and end meanwhile, and the
// held write would then replace its keys.
TEST(SystemDefaultDB, WithoutLocksAWriteKeepsWhatAnotherProcessWroteMeanwhile) {
    test::TempDir dir;
    const std::string file = dir.file("config/settings.json");
    test::TempDir signals;
    test::RefusedLocks refused;
    SystemDefaultDB store{FilePath(file)};
    ASSERT_TRUE(store.write("mine.1", "m", 1));
    bool written = false;
    {
        test::RenameGate gate(file, signals.path());
        std::thread writer([&] { written = store.write("mine.2", "m", 1); });
        const bool held = test::waitUntil([&] { return pathExists(test::RenameGate::held(signals.path()).c_str()); });
        int status = -1;
        pid_t child = -1;
        bool ended = false;
        if (held) {
            const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
            child = test::startProcess({self, "--gtest_filter=SystemDefaultDBChild.WritesWithoutLocks"},
                                       {"VELL_SETTINGS_CHILD_FILE=" + file,
                                        "VELL_SETTINGS_CHILD_SIGNALS=" + signals.path()},
                                       {}, dir.file("child.log"));
            // The other process waits for the held write's turn, or ends first.
            const std::string looked = test::HolderLook::looked(signals.path());
            EXPECT_TRUE(test::waitUntil([&] {
                if (child > 0 && waitpid(child, &status, WNOHANG) == child) ended = true;
                return child <= 0 || ended || pathExists(looked.c_str());
            }));
        }
        test::writeAll(test::RenameGate::go(signals.path()), "");
        writer.join();
        // The held write has let go of the lock file: the other process may look again.
        test::writeAll(test::HolderLook::go(signals.path()), "");
        if (child > 0 && !ended) waitpid(child, &status, 0);
        ASSERT_TRUE(held) << "the write was not held before its rename";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << test::readAll(dir.file("child.log"));
    }
    EXPECT_TRUE(written);
    waitForWriter(store);
    SystemDefaultDB next{FilePath(file)};
    for (const char* key : {"mine.1", "mine.2", "theirs.1", "theirs.2", "theirs.3"})
        EXPECT_EQ(next.getSize(key), 1u) << key;
    // Every lock file went with its lock.
    EXPECT_FALSE(pathExists(dir.file(std::string("config/") + kLockFileName).c_str()));
}

// On a file system without file locks, two copies write while a third process of this machine
// holds the settings folder's lock file (its write stalled on a slow disk): neither write waits for
// it, and neither goes on without it; both values wait, and are written once the holder lets go,
// at the latest as the stores end. Were a copy to go on without the lock, the first, held between
// its check and its rename, would then replace the second copy's value with a file that lacks it.
TEST(SystemDefaultDB, WithoutLocksNoWriteGoesOnWhileAHolderOfThisMachineLives) {
    test::TempDir dir;
    test::TempDir signals;
    const std::string folder = dir.file("config");
    const std::string file = folder + "/settings.json";
    ASSERT_TRUE(createDirectory(folder.c_str()));
    test::RefusedLocks refused;
    const std::string held = signals.file("holder-held");
    const std::string go = signals.file("holder-go");
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        int code = 3;
        {
            FolderLock lock(folder.c_str());
            if (!lock.holdsLockFile()) _exit(2);
            test::writeAll(held, "");
            if (test::waitUntil([&] { return pathExists(go.c_str()); })) code = 0;
        }
        _exit(code);
    }
    const bool holding = test::waitUntil([&] { return pathExists(held.c_str()); });
    {
        SystemDefaultDB first{FilePath(file)};
        SystemDefaultDB second{FilePath(file)};
        if (holding) {
            test::RenameGate gate(file, signals.path());
            std::atomic<bool> returned{false};
            bool written = false;
            std::thread writer([&] {
                written = first.write("first", "1", 1);
                returned = true;
            });
            EXPECT_TRUE(test::waitUntil(
                [&] { return returned.load() || pathExists(test::RenameGate::held(signals.path()).c_str()); }));
            EXPECT_TRUE(returned.load()) << "the first copy's write went on without the lock";
            EXPECT_TRUE(second.write("second", "2", 1));
            test::writeAll(test::RenameGate::go(signals.path()), "");
            writer.join();
            EXPECT_TRUE(written);
            EXPECT_TRUE(first.isWritePending());
            EXPECT_TRUE(second.isWritePending());
            EXPECT_FALSE(pathExists(file.c_str())) << "a copy wrote while the holder lived";
            // Reads see the values at once.
            char value = 0;
            EXPECT_EQ(first.read("first", &value, 1), 1u);
            EXPECT_EQ(value, '1');
        }
        test::writeAll(go, "");
        waitForWriter(first);
        waitForWriter(second);
    }
    int status = 0;
    ASSERT_EQ(waitpid(holder, &status, 0), holder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_TRUE(holding);
    SystemDefaultDB next{FilePath(file)};
    EXPECT_EQ(next.getSize("first"), 1u);
    EXPECT_EQ(next.getSize("second"), 1u);
    EXPECT_FALSE(pathExists((folder + "/" + kLockFileName).c_str()));
}

// A value that waits for the folder's lock is written as soon as the holder lets go, while the
// store lives: the end of the run is only the latest it is written.
TEST(SystemDefaultDB, AWaitingValueIsWrittenOnceTheLockIsFree) {
    test::TempDir dir;
    const std::string file = dir.file("settings.json");
    test::RefusedLocks refused;
    SystemDefaultDB store{FilePath(file)};
    std::optional<FolderLock> other;
    other.emplace(dir.path().c_str());
    ASSERT_TRUE(other->holdsLockFile());
    EXPECT_TRUE(store.write("volume", "7", 1));
    EXPECT_TRUE(store.isWritePending());
    other.reset();
    EXPECT_TRUE(test::waitUntil([&] { return !store.isWritePending(); }));
    EXPECT_NE(test::readAll(file).find("\"volume\""), std::string::npos);
}

// The settings folder too long for a path, passing through a folder of the player's own where a
// cut would end: the store starts empty and keeps its values for this run; nothing is read,
// written, moved or removed.
TEST(SystemDefaultDB, ASettingsFolderTooLongForAPathIsLeftAlone) {
    for (size_t length : {size_t{600}, size_t{4000}}) {
        const test::LongFolder folder(length, FilePath::kMaxLength);
        // A cut of the settings file's path would name the player's folder, which holds a file of theirs.
        test::writeAll(folder.cutPoint() + "/notes.txt", "mine");
        const std::string before = folder.listing();
        test::ScopedEnv config("XDG_CONFIG_HOME", folder.path());
        test::LogCapture capture;
        SystemDefaultDB store;
        EXPECT_TRUE(store.file().isTooLong());
        EXPECT_EQ(store.getSize("volume"), 0u);
        EXPECT_TRUE(store.write("volume", "\x02", 1));
        waitForWriter(store);
        char value = 0;
        EXPECT_EQ(store.read("volume", &value, 1), 1u);
        EXPECT_EQ(value, 2);
        EXPECT_EQ(folder.listing(), before) << length;
        EXPECT_EQ(capture.size(), 1u) << "the folder is named once";
    }
}

// A write hands its value to the store's writer and returns, also while the writer's flush of an
// earlier value stalls (a slow disk); the value written last is the one the file gets.
TEST(SystemDefaultDB, AWriteNeverWaitsOnAStalledFlushAndTheNewestValueIsWritten) {
    test::TempDir dir;
    test::TempDir signals;
    const std::string file = dir.file("settings.json");
    SystemDefaultDB store{FilePath(file)};
    bool held = false;
    {
        test::FlushGate gate(file, signals.path());
        std::atomic<bool> returned{false};
        std::thread frame([&] {
            store.write("volume", "1", 1);
            returned = true;
        });
        held = test::waitUntil(
            [&] { return returned.load() && pathExists(test::FlushGate::held(signals.path()).c_str()); });
        EXPECT_TRUE(held) << "the write waited on the flush";
        if (held) {
            EXPECT_TRUE(store.write("volume", "2", 1));
            EXPECT_TRUE(store.write("volume", "3", 1));
            EXPECT_TRUE(store.isWritePending());
        }
        test::writeAll(test::FlushGate::go(signals.path()), "");
        frame.join();
    }
    waitForWriter(store);
    char value = 0;
    EXPECT_EQ(SystemDefaultDB(FilePath(file)).read("volume", &value, 1), 1u);
    EXPECT_EQ(value, held ? '3' : '1');
}

// Two copies on a file system without file locks: the first copy's write stalls in its flush while
// it holds the folder's lock file. The second copy's write returns at once, and its end waits a
// bounded while, then names the value it could not write and keeps it beside the file; the first
// copy's write ends once the disk answers. The next start writes the kept value: nothing is lost.
TEST(SystemDefaultDB, AnEndThatCannotHaveTheLockKeepsItsValuesForTheNextStart) {
    test::TempDir dir;
    test::TempDir signals;
    const std::string file = dir.file("settings.json");
    const std::string kept = file + SystemDefaultDB::kKeptSuffix;
    test::RefusedLocks refused;
    test::LogCapture capture;
    auto first = std::make_unique<SystemDefaultDB>(FilePath(file));
    auto second = std::make_unique<SystemDefaultDB>(FilePath(file));
    std::atomic<bool> ended{false};
    std::thread ending;
    {
        test::FlushGate gate(file, signals.path());
        ASSERT_TRUE(first->write("first", "1", 1));
        const bool stalled = test::waitUntil([&] { return pathExists(test::FlushGate::held(signals.path()).c_str()); });
        EXPECT_TRUE(stalled);
        EXPECT_TRUE(second->write("second", "2", 1));
        ending = std::thread([&] {
            second.reset();
            ended = true;
        });
        EXPECT_TRUE(stalled && test::waitUntil([&] { return ended.load(); })) << "the end waited for the lock";
        test::writeAll(test::FlushGate::go(signals.path()), "");
        ending.join();
    }
    EXPECT_TRUE(capture.contains("SystemDefaultDB", "Settings 'second' were not written to " + file +
                                                        " before the end: they are kept in " + kept +
                                                        ", and the next start writes them"));
    EXPECT_NE(test::readAll(kept).find("\"second\""), std::string::npos);
    waitForWriter(*first);
    first.reset();
    {
        SystemDefaultDB next{FilePath(file)};
        EXPECT_TRUE(capture.contains("SystemDefaultDB", "1 setting that an earlier run could not write to " + file +
                                                            ", kept in " + kept + ", is written now"));
        EXPECT_EQ(next.getSize("second"), 1u);
        waitForWriter(next);
    }
    EXPECT_FALSE(pathExists(kept.c_str()));
    SystemDefaultDB last{FilePath(file)};
    EXPECT_EQ(last.getSize("first"), 1u);
    EXPECT_EQ(last.getSize("second"), 1u);
}

// The store's start reads the file without the folder's lock: on a file system without file locks
// whose flushes stall, a start that must write back the entries of a file kept aside returns at
// once, and its writer writes them once the disk answers.
TEST(SystemDefaultDB, AStartNeverWaitsOnTheFolderLockOrAStalledFlush) {
    test::TempDir dir;
    test::TempDir signals;
    const std::string file = dir.file("settings.json");
    test::writeAll(file, "{\"small\": \"01\", \"big\": \"" + std::string(2 * (kMaxSettingsValueSize + 1), '0') + "\"}");
    test::RefusedLocks refused;
    test::LogCapture capture;
    std::unique_ptr<SystemDefaultDB> store;
    {
        // The flush of the holder's text of the folder's lock file.
        test::FlushGate gate(dir.file(kLockFileName), signals.path());
        std::atomic<bool> started{false};
        std::thread start([&] {
            store = std::make_unique<SystemDefaultDB>(FilePath(file));
            started = true;
        });
        const std::string held = test::FlushGate::held(signals.path());
        EXPECT_TRUE(test::waitUntil([&] { return started.load() && pathExists(held.c_str()); }))
            << "the start waited on a flush";
        test::writeAll(test::FlushGate::go(signals.path()), "");
        start.join();
    }
    waitForWriter(*store);
    store.reset();
    EXPECT_EQ(SystemDefaultDB(FilePath(file)).getSize("small"), 1u);
}
