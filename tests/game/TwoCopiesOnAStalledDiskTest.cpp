// Two copies of the player on one documents and settings folder, on a file system without file
// locks whose flushes stall (a network home folder whose server does not answer), as a player
// would meet them: no frame of either waits for a write, a lock the other holds or the disk; both
// end on their own; and what each asked to be written (settings, saves, achievements) is there at
// the end, or kept beside its file at the end and written by the next start. A preloaded library
// refuses every flock and holds every flush of a file in those folders until the test lets the
// disk go on.

#include "DemoTestSupport.h"
#include "WaitFor.h"

#include "app/AchievementStoreImpl.h"
#include "core/Container.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace vell::test {
namespace {

namespace fs = std::filesystem;

// Each copy's script: every 20 frames it writes a setting and, unless its last save is still
// under way, saves its container again; at frames 40 and 80 it reports an achievement. It says
// every 50 frames that it draws, and asks every 10 frames for the file "go-<name>" in the
// documents folder, ending the game once it is there. At its end it does all three once more and
// says at which frame it ended and which frame its last save holds.
const char* const kCopyScript = R"(local Mover = Component.inheritFrom("ScriptComponent")
local NAME = "@NAME@"
function Mover:init()
    self.world = self:getWorld()
    self.files = FileManager(self.world)
    self.save = self:getContainerManager():get("save-" .. NAME)
    self.saved = 0
    self.frames = 0
    self.asked = false
end
function Mover:keep(n)
    self.world:writeSettingsString("last-" .. NAME, tostring(n))
    if self.save:isCompleted() or self.save:notFound() or self.save:hasFailed() then
        self.save:setInt(self.save:getRootSlot(), "frames", n)
        self.save:saveAs("save-" .. NAME)
        self.saved = n
    end
end
function Mover:preTick(seconds)
    self.frames = self.frames + 1
    local n = self.frames
    if n % 20 == 0 then self:keep(n) end
    if n == 40 or n == 80 then self.world:reportAchievement(NAME .. "-" .. n) end
    if n % 50 == 0 then print(NAME .. " drew frame " .. n) end
    if n % 10 == 0 then
        if self.asked and not self.files:isRequestPending() then
            if not self.files:notFound() then self.world:requestExit() end
            self.asked = false
        end
        if not self.asked then
            self.files:open("go-" .. NAME)
            self.asked = true
        end
    end
end
function Mover:onApplicationEnterBackground()
    self:keep(self.frames)
    self.world:reportAchievement(NAME .. "-end")
    print(NAME .. " ended at frame " .. self.frames .. ", saved " .. self.saved)
end
)";

struct Copy {
    std::string name;
    DemoHome home;  // its log and picture; the folders are the first copy's
    GameCopy game{VELL_FIRST_GAME_DIR};
    int process = -1;
    long last = -1;   // the frame its script said it ended at
    long saved = -1;  // the frame its last save holds
};

// The number a copy's script says after the text at its end; -1 when it did not say.
long saidAtTheEnd(const Copy& copy, const std::string& text) {
    const std::string log = copy.home.output();
    const size_t end = log.find(copy.name + " ended at frame ");
    const size_t at = end == std::string::npos ? end : log.find(text, end);
    return at == std::string::npos ? -1 : std::strtol(log.c_str() + at + text.size(), nullptr, 10);
}

// Whether the copy has drawn count frames past the first flush that was held.
bool drewPastAHeldFlush(const Copy& copy, int count) {
    const std::string log = copy.home.output();
    size_t at = log.find("held fsync of ");
    if (at == std::string::npos) return false;
    for (int i = 0; i < count; ++i) {
        at = log.find(copy.name + " drew frame ", at + 1);
        if (at == std::string::npos) return false;
    }
    return true;
}

// The text of a setting in the settings file (its value is kept as hex digits); "" when absent.
std::string settingText(const std::string& settingsFile, const std::string& key) {
    const std::string text = readAll(settingsFile);
    const size_t at = text.find("\"" + key + "\":");
    if (at == std::string::npos) return "";
    const size_t open = text.find('"', at + key.size() + 3);
    const size_t close = text.find('"', open + 1);
    std::string value;
    for (size_t i = open + 1; i + 1 < close; i += 2) value += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
    return value;
}

// The ids of the achievement records in the achievements file.
std::set<std::string> achievementIds(const std::string& documents) {
    std::set<std::string> ids;
    int32_t status = 0;
    Container* file = loadSavedContainer(documents, "gc-data", status);
    if (file == nullptr) return ids;
    AchievementStoreImpl::readAchievementFile(*file, &ids, [](void* user, const char* id, bool) {
        static_cast<std::set<std::string>*>(user)->insert(id);
        return true;
    });
    file->release();
    return ids;
}

int32_t savedFrames(const std::string& documents, const std::string& name) {
    int32_t status = 0;
    Container* save = loadSavedContainer(documents, name.c_str(), status);
    if (save == nullptr) return -1;
    const int32_t frames = save->getInt(save->findAttribute(save->getRootSlot(), "frames"));
    save->release();
    return frames;
}

// The engine's own files left in the folder: temporaries, lock files and what was kept.
std::vector<std::string> engineFilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".vell~") != std::string::npos) names.push_back(name);
    }
    return names;
}

// The sanitizer's options for a run with the library preloaded, which comes before its runtime.
std::string preloadSanitizerOptions() {
    const char* const sanitizer = std::getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? sanitizer : "") + ":verify_asan_link_order=0";
}

class TwoCopiesOnAStalledDiskTest : public ::testing::Test {
protected:
    TwoCopiesOnAStalledDiskTest() {
        copies_[0].name = "a";
        copies_[1].name = "b";
        for (Copy& copy : copies_) {
            std::string script = kCopyScript;
            script.replace(script.find("@NAME@"), 6, copy.name);
            writeAll(copy.game.file("LuaBin/Mover.lb"), script);
        }
    }
    ~TwoCopiesOnAStalledDiskTest() override {
        for (Copy& copy : copies_)
            if (copy.process > 0) copy.home.finish(copy.process);
    }

    const DemoHome& first() const { return copies_[0].home; }
    std::string documents() const { return first().documents(); }
    std::string settingsFolder() const { return first().file("config/Glimmerfen"); }
    std::string diskGoesOn() const { return first().file("disk-goes-on"); }

    // Starts the copy on the first copy's folders, without file locks; with stalls, every flush of
    // the settings, the saves and the achievements held until diskGoesOn(): a copy whose write
    // holds the folder's lock file keeps it meanwhile.
    void start(Copy& copy, bool stalls) {
        std::vector<std::string> settings = {"VELL_DOCUMENTS_DIR=" + documents(),
                                             "XDG_CONFIG_HOME=" + first().file("config"),
                                             "LD_PRELOAD=" VELL_HOLD_SYNC_LIBRARY, "VELL_REFUSE_LOCKS=1",
                                             preloadSanitizerOptions()};
        if (stalls) {
            settings.push_back("VELL_HOLD_SYNC_PREFIX=" + settingsFolder() + "/settings.json:" + documents() +
                               "/save-:" + documents() + "/gc-data");
            settings.push_back("VELL_HOLD_SYNC_UNTIL=" + diskGoesOn());
        }
        copy.process = copy.home.start({"--headless", "--frames", "1000000", "--screenshot", copy.home.file("shot.png")},
                                       copy.game.path(), settings);
        ASSERT_GT(copy.process, 0);
    }
    void startBoth() {
        for (Copy& copy : copies_) start(copy, true);
    }

    // Waits until each copy has drawn frames past a held flush of its own.
    void expectBothDrawWhileTheirFlushesStall() {
        for (const Copy& copy : copies_)
            EXPECT_TRUE(waitUntil([&] { return drewPastAHeldFlush(copy, 4); })) << copy.home.output();
    }

    // Lets each copy end on its own and waits for its end: status 0, the frame it ended at said.
    void endBoth() {
        for (Copy& copy : copies_) writeAll(documents() + "/go-" + copy.name, "");
        for (Copy& copy : copies_) {
            int signal = 0;
            EXPECT_EQ(copy.home.finish(copy.process, &signal), 0) << copy.home.output();
            EXPECT_EQ(signal, 0);
            copy.process = -1;
            copy.last = saidAtTheEnd(copy, "ended at frame ");
            copy.saved = saidAtTheEnd(copy, ", saved ");
            EXPECT_GT(copy.last, 0) << copy.home.output();
            EXPECT_GT(copy.saved, 0) << copy.home.output();
        }
    }

    // A later start of the player on the same folders, with a game that reports the achievement
    // "next" at its first frame and ends at its tenth.
    void startAgain() {
        writeAll(nextGame_.file("LuaBin/Mover.lb"), R"(local Mover = Component.inheritFrom("ScriptComponent")
function Mover:init()
    self:getWorld():reportAchievement("next")
end
)");
        const int process = next_.start({"--headless", "--frames", "10", "--screenshot", next_.file("shot.png")},
                                        nextGame_.path(),
                                        {"VELL_DOCUMENTS_DIR=" + documents(), "XDG_CONFIG_HOME=" + first().file("config")});
        ASSERT_GT(process, 0);
        EXPECT_EQ(next_.finish(process), 0) << next_.output();
    }

    // What each copy asked to be written last is in the files: its setting, its save and its
    // achievements, and the other copy's as well.
    void expectNothingLost() {
        const std::set<std::string> ids = achievementIds(documents());
        EXPECT_EQ(ids.count("next"), 1u);
        for (const Copy& copy : copies_) {
            SCOPED_TRACE(copy.name);
            EXPECT_EQ(settingText(settingsFolder() + "/settings.json", "last-" + copy.name), std::to_string(copy.last));
            EXPECT_EQ(savedFrames(documents(), "save-" + copy.name), copy.saved);
            for (const char* id : {"-40", "-80", "-end"}) EXPECT_EQ(ids.count(copy.name + id), 1u) << copy.name + id;
        }
    }

    Copy copies_[2];
    DemoHome next_;
    GameCopy nextGame_{VELL_FIRST_GAME_DIR};
};

// The disk goes on while both still play: each copy's writes, held at their flushes and then
// waiting for the lock file the other holds, are written in the background; both end on their
// own, having written everything, and leave none of the engine's files behind.
TEST_F(TwoCopiesOnAStalledDiskTest, BothDrawWhileTheFlushesStallAndWriteEverythingOnceTheDiskGoesOn) {
    startBoth();
    expectBothDrawWhileTheirFlushesStall();
    // A copy waits for the other's lock file meanwhile, in the background: it says so once.
    EXPECT_TRUE(waitUntil([&] {
        return copies_[0].home.output().find("is held by process") != std::string::npos ||
               copies_[1].home.output().find("is held by process") != std::string::npos;
    }));
    writeAll(diskGoesOn(), "");
    endBoth();
    // What an end could not write in its bounded wait (a loaded machine) the next start writes.
    startAgain();
    expectNothingLost();
    EXPECT_EQ(engineFilesIn(documents()), std::vector<std::string>{});
    EXPECT_EQ(engineFilesIn(settingsFolder()), std::vector<std::string>{});
}

// The disk never goes on: each copy ends on its own all the same, once its end has waited its
// bounded while, naming what it could not write and keeping it beside each file; the next start
// writes the settings and the saves so kept, and its first achievement save takes in what both
// copies kept of theirs.
TEST_F(TwoCopiesOnAStalledDiskTest, BothEndOnTheirOwnWhileTheDiskStallsAndTheNextStartWritesWhatTheyKept) {
    startBoth();
    expectBothDrawWhileTheirFlushesStall();
    endBoth();
    for (Copy& copy : copies_) {
        const std::string log = copy.home.output();
        EXPECT_NE(log.find("were not written to " + settingsFolder() + "/settings.json before the end: they are kept in"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("Save " + documents() + "/gc-data.json was not written before the end: it is kept in " +
                           documents() + "/gc-data.json.vell~unmerged"),
                  std::string::npos)
            << log;
    }
    startAgain();
    const std::string next = next_.output();
    EXPECT_NE(next.find("written now"), std::string::npos) << next;
    expectNothingLost();
    EXPECT_EQ(engineFilesIn(documents()), std::vector<std::string>{});
    EXPECT_EQ(engineFilesIn(settingsFolder()), std::vector<std::string>{});
}

// A copy stopped (SIGSTOP) while it holds the settings folder's lock file, its write held at its
// flush: the other copy, whose disk answers, plays on, and its first stop signal ends its wait for
// that lock: it ends, keeping the setting it could not write beside the file. The stopped copy
// goes on once it is continued and ends on its own; the next start writes what was kept.
TEST_F(TwoCopiesOnAStalledDiskTest, AStopSignalEndsTheWaitForALockAStoppedCopyHolds) {
    Copy& held = copies_[0];
    Copy& other = copies_[1];
    start(held, true);
    ASSERT_TRUE(waitUntil([&] {
        return held.home.output().find("held fsync of " + settingsFolder() + "/settings.json") != std::string::npos;
    })) << held.home.output();
    ASSERT_EQ(kill(held.process, SIGSTOP), 0);
    start(other, false);
    // It waits for the stopped copy's lock file in the background, and plays on.
    const std::string waits = settingsFolder() + "/.vell~lock is held by process " + std::to_string(held.process) + " of this machine";
    EXPECT_TRUE(waitUntil([&] {
        const std::string log = other.home.output();
        const size_t at = log.find(waits);
        return at != std::string::npos && log.find("b drew frame ", at) != std::string::npos;
    })) << other.home.output();
    ASSERT_EQ(kill(other.process, SIGTERM), 0);
    int signal = 0;
    EXPECT_EQ(other.home.finish(other.process, &signal), 0) << other.home.output();
    other.process = -1;
    other.last = saidAtTheEnd(other, "ended at frame ");
    EXPECT_GT(other.last, 0) << other.home.output();
    EXPECT_NE(other.home.output().find("before the end: they are kept in " + settingsFolder() + "/settings.json" +
                                       ".vell~kept"),
              std::string::npos)
        << other.home.output();
    ASSERT_EQ(kill(held.process, SIGCONT), 0);
    writeAll(diskGoesOn(), "");
    writeAll(documents() + "/go-a", "");
    EXPECT_EQ(held.home.finish(held.process, &signal), 0) << held.home.output();
    held.process = -1;
    held.last = saidAtTheEnd(held, "ended at frame ");
    startAgain();
    for (const Copy* copy : {&held, &other})
        EXPECT_EQ(settingText(settingsFolder() + "/settings.json", "last-" + copy->name), std::to_string(copy->last))
            << copy->name;
    EXPECT_EQ(engineFilesIn(settingsFolder()), std::vector<std::string>{});
}

}  // namespace
}  // namespace vell::test
