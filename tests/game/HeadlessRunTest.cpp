// How a headless run of a game of one's own ends and paces itself, through the real program on a
// copy of the README's first game: SIGINT and SIGTERM end it at the next frame with its picture
// (with SDL's handlers or without, a signal ignored from the start staying ignored), a second one
// ends a frame that never returns or a write under way at the end without leaving its temporary
// file, and a script's file request does not hold up the frames that deliver it.

#include "DemoTestSupport.h"
#include "WaitFor.h"

#include "core/ImageFiles.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vell::test {
namespace {

namespace fs = std::filesystem;

// Starts a headless run of the first game with a key in its input, the picture going to shot, and
// waits until the trace shows the key: its frames are running. The process id, or -1.
int startRunning(const DemoHome& home, const GameCopy& game, const std::string& shot,
                 const std::vector<std::string>& moreSettings = {}, const std::string& ignoredSignals = "") {
    writeAll(home.file("key.input"), "1 keydown a\n2 keyup a\n");
    const std::string trace = home.file("trace.txt");
    const int process = home.start({"--headless", "--frames", "1000000", "--screenshot", shot, "--input",
                                    home.file("key.input"), "--trace-input", trace},
                                   game.path(), moreSettings, ignoredSignals);
    if (process <= 0) return -1;
    if (waitUntil([&] { return readAll(trace).find("key a up") != std::string::npos; })) return process;
    home.finish(process);
    return -1;
}

void expectStoppedWithPicture(const std::string& output, const std::string& shot) {
    EXPECT_NE(output.find("info [glimmerfen] Stopped by a signal (SIGINT or SIGTERM) after "), std::string::npos)
        << output;
    EXPECT_NE(output.find(" of 1000000 frames; the picture shows the last frame drawn\n"), std::string::npos)
        << output;
    std::unique_ptr<uint8_t[]> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
    EXPECT_TRUE(loadImageFile(shot.c_str(), pixels, width, height)) << output;
}

// With SDL's handlers or without them (its hint SDL_NO_SIGNAL_HANDLERS).
TEST(HeadlessRunTest, SigintOrSigtermEndsTheRunAtTheNextFrameWithItsPicture) {
    for (const bool sdlHandlers : {true, false}) {
        for (const int signal : {SIGINT, SIGTERM}) {
            SCOPED_TRACE(std::string(signal == SIGINT ? "SIGINT" : "SIGTERM") +
                         (sdlHandlers ? ", SDL's handlers" : ", no SDL handlers"));
            DemoHome home;
            GameCopy game(VELL_FIRST_GAME_DIR);
            const std::string shot = home.file("stopped.png");
            const std::vector<std::string> settings = {sdlHandlers ? "SDL_NO_SIGNAL_HANDLERS=0"
                                                                   : "SDL_NO_SIGNAL_HANDLERS=1"};
            const int process = startRunning(home, game, shot, settings);
            ASSERT_GT(process, 0) << home.output();
            ASSERT_EQ(kill(process, signal), 0);
            EXPECT_EQ(home.finish(process), 0) << home.output();
            expectStoppedWithPicture(home.output(), shot);
        }
    }
}

// A run started with SIGINT ignored (a shell's background job) ignores it: SIGTERM, which comes
// after it, is the first signal and stops the run in order.
TEST(HeadlessRunTest, ASignalIgnoredFromTheStartStaysIgnored) {
    DemoHome home;
    GameCopy game(VELL_FIRST_GAME_DIR);
    const std::string shot = home.file("stopped.png");
    const int process = startRunning(home, game, shot, {}, "INT");
    ASSERT_GT(process, 0) << home.output();
    ASSERT_EQ(kill(process, SIGINT), 0);
    ASSERT_EQ(kill(process, SIGTERM), 0);
    int ended = 0;
    EXPECT_EQ(home.finish(process, &ended), 0) << home.output();
    EXPECT_EQ(ended, 0);
    EXPECT_EQ(occurrences(home.output(), "Stopping before the next frame"), 1u) << home.output();
    expectStoppedWithPicture(home.output(), shot);
}

// A frame that never returns (a script's endless loop) never reaches the next one: a second
// SIGINT or SIGTERM ends the process by the signal's default action.
TEST(HeadlessRunTest, ASecondSignalEndsARunWhoseFrameNeverReturns) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        DemoHome home;
        GameCopy game(VELL_FIRST_GAME_DIR);
        // The setting is written at once, so once it is there the script is in its loop.
        writeAll(game.file("LuaBin/Mover.lb"), R"(local Mover = Component.inheritFrom("ScriptComponent")
function Mover:tick(seconds)
    self:getWorld():writeSettingsString("looping", "yes")
    while true do end
end
)");
        const std::string settings = home.file("config/Glimmerfen/settings.json");
        const int process = home.start({"--headless", "--frames", "1000000", "--screenshot", home.file("shot.png")},
                                       game.path());
        ASSERT_GT(process, 0);
        const bool looping = waitUntil([&] { return readAll(settings).find("looping") != std::string::npos; });
        if (!looping) home.finish(process);
        ASSERT_TRUE(looping) << home.output();
        ASSERT_EQ(kill(process, signal), 0);
        const char* const kSecond = "a second SIGINT or SIGTERM ends the process at once";
        EXPECT_TRUE(waitUntil([&] { return home.output().find(kSecond) != std::string::npos; })) << home.output();
        ASSERT_EQ(kill(process, signal), 0);
        int ended = 0;
        EXPECT_EQ(home.finish(process, &ended), -1) << home.output();
        EXPECT_EQ(ended, signal) << home.output();
    }
}

// A second signal while a write is under way as the run stops leaves the file it was to replace
// whole and no temporary file beside it: the run's picture (the last file it writes) and a player's
// save still being written when the first signal came. The write is held at its flush to disk (a
// preloaded fsync) until the second signal, which ends the process.
TEST(HeadlessRunTest, ASecondSignalDuringAWriteLeavesTheFileBeforeWholeAndNoTemporary) {
    // Once its container has been fetched, the box's script saves the frame count in it.
    const char* const kSaving = R"(local Mover = Component.inheritFrom("ScriptComponent")
function Mover:init()
    self.save = self:getContainerManager():get("kept")
    self.frames = 0
end
function Mover:tick(seconds)
    self.frames = self.frames + 1
    if not self.written and (self.save:isCompleted() or self.save:notFound()) then
        self.save:setInt(self.save:getRootSlot(), "frames", self.frames)
        self.save:saveAs("kept")
        self.written = true
    end
end
)";
    const char* const sanitizer = std::getenv("ASAN_OPTIONS");
    // The preloaded library comes before the sanitizer's runtime.
    const std::string sanitizerOptions =
        std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? sanitizer : "") + ":verify_asan_link_order=0";
    const struct {
        const char* name;
        bool save;  // else the picture
        int second;
    } cases[] = {{"the picture", false, SIGINT}, {"the picture", false, SIGTERM}, {"a save", true, SIGINT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.second == SIGINT ? ", SIGINT" : ", SIGTERM"));
        DemoHome home;
        GameCopy game(VELL_FIRST_GAME_DIR);
        const std::string shot = home.file("stopped.png");
        std::string file = shot;
        std::string temporary = shot + ".";
        if (c.save) {
            writeAll(game.file("LuaBin/Mover.lb"), kSaving);
            // The save there before, from a whole run.
            const GlimmerfenRun run = home.run("--headless --frames 10 --screenshot " + shot, game.path());
            ASSERT_EQ(run.status, 0) << run.log;
            file = home.documents() + "/kept.json";
            temporary = file + ".save-";
        } else {
            ASSERT_EQ(runProcess({"convert", "-size", "8x8", "xc:green", shot}).status, 0);
        }
        const std::string before = readAll(file);
        ASSERT_FALSE(before.empty());
        const int process = startRunning(home, game, shot,
                                         {"LD_PRELOAD=" VELL_HOLD_SYNC_LIBRARY,
                                          "VELL_HOLD_SYNC_PREFIX=" + temporary, sanitizerOptions});
        ASSERT_GT(process, 0) << home.output();
        auto waitFor = [&](const std::string& text) {
            const bool seen = waitUntil([&] { return home.output().find(text) != std::string::npos; });
            if (!seen) home.finish(process);
            return seen;
        };
        const std::string holding = "held fsync of " + temporary;
        if (c.save) {
            ASSERT_TRUE(waitFor(holding)) << home.output();
            ASSERT_EQ(kill(process, SIGTERM), 0);
            ASSERT_TRUE(waitFor("Stopped by a signal")) << home.output();
        } else {
            ASSERT_EQ(kill(process, SIGTERM), 0);
            ASSERT_TRUE(waitFor(holding)) << home.output();
        }
        ASSERT_EQ(kill(process, c.second), 0);
        int ended = 0;
        EXPECT_EQ(home.finish(process, &ended), -1) << home.output();
        EXPECT_EQ(ended, c.second) << home.output();
        EXPECT_EQ(readAll(file), before);
        const std::string folder = file.substr(0, file.rfind('/'));
        const std::string name = temporary.substr(folder.size() + 1);
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            EXPECT_NE(entry.path().filename().string().rfind(name, 0), 0u) << entry.path();
    }
}

TEST(HeadlessRunTest, AScriptsFileRequestDoesNotHoldUpTheFrames) {
    // The box's script opens a file that is not there; once the answer has come it writes a file
    // saying so.
    DemoHome home;
    GameCopy game(VELL_FIRST_GAME_DIR);
    writeAll(game.file("LuaBin/Mover.lb"), R"(local Mover = Component.inheritFrom("ScriptComponent")
function Mover:init()
    self.files = FileManager(self:getWorld())
    self.step = 0
end
function Mover:tick(seconds)
    if self.step == 0 then
        self.files:open("no-such-file.json")
        self.step = 1
    elseif self.step == 1 and not self.files:isRequestPending() then
        if self.files:notFound() then
            self.files:create()
            self.files:write("not-found.txt")
        end
        self.step = 2
    end
end
)");
    const GlimmerfenRun run = home.run("--headless --frames 30 --screenshot " + home.file("shot.png"), game.path());
    EXPECT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(run.log.find("Background work did not finish"), std::string::npos) << run.log;
    EXPECT_TRUE(errorLines(run.log).empty()) << run.log;
    EXPECT_TRUE(fs::exists(home.documents() + "/not-found.txt")) << run.log;
}

}  // namespace
}  // namespace vell::test
