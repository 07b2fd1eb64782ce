#include "TestSupport.h"

#include "core/Platform.h"
#include "core/SystemDefaultDB.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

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
    SystemDefaultDB earlier;  // opened before the other process writes
    EXPECT_STREQ(earlier.file().c_str(), home.settingsFile().c_str());

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        SystemDefaultDB store;
        bool ok = store.write("LauncherConfig", kLauncherConfig, sizeof(kLauncherConfig)) &&
                  store.write("script.name", "Ada \"the\" player", 16);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // A write from this process keeps what the other one stored.
    ASSERT_TRUE(earlier.write("script.volume", "\x05", 1));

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
        EXPECT_EQ(SystemDefaultDB(FilePath(file)).getSize("fresh"), 1u) << damaged;
    }
}

TEST(SystemDefaultDB, AFailedSaveIsReportedAndTheValueKeptForThisRun) {
    test::TempDir dir;
    std::ofstream(dir.file("blocker")) << "a file where the folder should be";
    test::LogCapture capture;
    SystemDefaultDB store{FilePath(dir.file("blocker/settings.json"))};
    EXPECT_FALSE(store.write("key", "value", 5));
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
        EXPECT_EQ(test::readAll(dir.file(c.keptAs)), c.bytes);
        EXPECT_EQ(SystemDefaultDB(FilePath(file)).getSize("fresh"), 1u);
        ASSERT_EQ(capture.size(), 1u);
        EXPECT_TRUE(capture.contains("SystemDefaultDB", "Settings file " + file + " is not valid: moved aside to " +
                                                            dir.file(c.keptAs) + "; starting empty"));
    }
}
