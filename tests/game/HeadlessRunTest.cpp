// How a headless run of a game of one's own ends and paces itself, through the real program on a
// copy of the README's first game: SIGINT, SIGTERM and SIGHUP end it at the next frame with its
// picture (with SDL's handlers or without, a signal ignored from the start staying ignored), or
// during start-up at its next step; every orderly end lets the scripts save at their end; a
// second signal ends a frame or a start-up step that never returns or a write under way at the end
// without leaving its temporary file, as a fatal end does; a closed pipe on its output does not end
// it; the next start removes what killed writes of every kind left; and a script's file request
// does not hold up the frames that deliver it.

#include "DemoTestSupport.h"
#include "WaitFor.h"

#include "core/Container.h"
#include "core/ImageFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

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
    EXPECT_NE(output.find("info [glimmerfen] Stopped by a signal (SIGINT, SIGTERM or SIGHUP) after "),
              std::string::npos)
        << output;
    EXPECT_NE(output.find(" of 1000000 frames; the picture shows the last frame drawn\n"), std::string::npos)
        << output;
    std::unique_ptr<uint8_t[]> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
    EXPECT_TRUE(loadImageFile(shot.c_str(), pixels, width, height)) << output;
}

const char* signalName(int signal) {
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : signal == SIGHUP ? "SIGHUP" : "another signal";
}

// With SDL's handlers or without them (its hint SDL_NO_SIGNAL_HANDLERS). SIGHUP is the terminal
// closed under the game.
TEST(HeadlessRunTest, AStopSignalEndsTheRunAtTheNextFrameWithItsPicture) {
    for (const bool sdlHandlers : {true, false}) {
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(signalName(signal)) + (sdlHandlers ? ", SDL's handlers" : ", no SDL handlers"));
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

// A run started with SIGINT ignored (a shell's background job) or SIGHUP ignored (nohup) ignores
// it: SIGTERM, which comes after it, is the first signal and stops the run in order.
TEST(HeadlessRunTest, ASignalIgnoredFromTheStartStaysIgnored) {
    const struct {
        const char* name;
        int signal;
    } cases[] = {{"INT", SIGINT}, {"HUP", SIGHUP}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DemoHome home;
        GameCopy game(VELL_FIRST_GAME_DIR);
        const std::string shot = home.file("stopped.png");
        const int process = startRunning(home, game, shot, {}, c.name);
        ASSERT_GT(process, 0) << home.output();
        ASSERT_EQ(kill(process, c.signal), 0);
        ASSERT_EQ(kill(process, SIGTERM), 0);
        int ended = 0;
        EXPECT_EQ(home.finish(process, &ended), 0) << home.output();
        EXPECT_EQ(ended, 0);
        EXPECT_EQ(occurrences(home.output(), "Stopping before the next frame"), 1u) << home.output();
        expectStoppedWithPicture(home.output(), shot);
    }
}

// A frame that never returns (a script's endless loop) never reaches the next one: a second
// SIGINT, SIGTERM or SIGHUP ends the process by the signal's default action.
TEST(HeadlessRunTest, ASecondSignalEndsARunWhoseFrameNeverReturns) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signalName(signal));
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
        const char* const kSecond = "a second SIGINT, SIGTERM or SIGHUP ends the process at once";
        EXPECT_TRUE(waitUntil([&] { return home.output().find(kSecond) != std::string::npos; })) << home.output();
        ASSERT_EQ(kill(process, signal), 0);
        int ended = 0;
        EXPECT_EQ(home.finish(process, &ended), -1) << home.output();
        EXPECT_EQ(ended, signal) << home.output();
    }
}

// The sanitizer's options for a run with the fsync-holding library preloaded.
std::string preloadSanitizerOptions() {
    const char* const sanitizer = std::getenv("ASAN_OPTIONS");
    // The preloaded library comes before the sanitizer's runtime.
    return std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? sanitizer : "") + ":verify_asan_link_order=0";
}

// The paths in the folder and its sub-folders whose names begin with the prefix.
std::vector<std::string> namesStartingWith(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) names.push_back(entry.path().string());
    }
    return names;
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
    const std::string sanitizerOptions = preloadSanitizerOptions();
    const struct {
        const char* name;
        bool save;  // else the picture
        int first;
        int second;
    } cases[] = {{"the picture", false, SIGTERM, SIGINT},
                 {"the picture", false, SIGTERM, SIGTERM},
                 {"a save", true, SIGTERM, SIGINT},
                 {"a save", true, SIGHUP, SIGHUP}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + ", " + signalName(c.first) + " then " + signalName(c.second));
        DemoHome home;
        GameCopy game(VELL_FIRST_GAME_DIR);
        const std::string shot = home.file("stopped.png");
        std::string file = shot;
        std::string temporary = shot + ".vell~";
        if (c.save) {
            writeAll(game.file("LuaBin/Mover.lb"), kSaving);
            // The save there before, from a whole run.
            const GlimmerfenRun run = home.run("--headless --frames 10 --screenshot " + shot, game.path());
            ASSERT_EQ(run.status, 0) << run.log;
            file = home.documents() + "/kept.json";
            temporary = file + ".vell~";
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
            ASSERT_EQ(kill(process, c.first), 0);
            ASSERT_TRUE(waitFor("Stopped by a signal")) << home.output();
        } else {
            ASSERT_EQ(kill(process, c.first), 0);
            ASSERT_TRUE(waitFor(holding)) << home.output();
        }
        ASSERT_EQ(kill(process, c.second), 0);
        int ended = 0;
        EXPECT_EQ(home.finish(process, &ended), -1) << home.output();
        EXPECT_EQ(ended, c.second) << home.output();
        EXPECT_EQ(readAll(file), before);
        const std::string folder = file.substr(0, file.rfind('/'));
        EXPECT_EQ(namesStartingWith(folder, temporary.substr(folder.size() + 1)), std::vector<std::string>{});
    }
}

// Whether the started process has ended, leaving it to be waited for.
bool hasEnded(int process) {
    siginfo_t info = {};
    return waitid(P_PID, static_cast<id_t>(process), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
}

// A signal during start-up, while a script's init writes a setting (held at its flush to disk
// until the test has seen the signal taken), ends the start in order: the write goes on whole and
// leaves no temporary, the game hears of its end, no frame is drawn, the picture is written and the
// status is 0. With SDL's handlers or without them.
TEST(HeadlessRunTest, AStopSignalDuringStartUpEndsTheStartInOrder) {
    const struct {
        const char* name;
        int signal;
        bool sdlHandlers;
    } cases[] = {{"SIGINT", SIGINT, true}, {"SIGTERM, no SDL handlers", SIGTERM, false}, {"SIGHUP", SIGHUP, true}};
    const std::string sanitizerOptions = preloadSanitizerOptions();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DemoHome home;
        GameCopy game(VELL_FIRST_GAME_DIR);
        writeAll(game.file("LuaBin/Mover.lb"), R"(local Mover = Component.inheritFrom("ScriptComponent")
function Mover:init()
    self:getWorld():writeSettingsString("started", "yes")
end
function Mover:onApplicationEnterBackground()
    self:getWorld():writeSettingsString("ended", "yes")
end
)");
        const std::string folder = home.file("config/Glimmerfen");
        const std::string settings = folder + "/settings.json";
        const std::string shot = home.file("stopped.png");
        const std::string go = home.file("go");
        const int process = home.start(
            {"--headless", "--frames", "1000000", "--screenshot", shot}, game.path(),
            {"LD_PRELOAD=" VELL_HOLD_SYNC_LIBRARY, "VELL_HOLD_SYNC_PREFIX=" + settings, "VELL_HOLD_SYNC_UNTIL=" + go,
             sanitizerOptions, c.sdlHandlers ? "SDL_NO_SIGNAL_HANDLERS=0" : "SDL_NO_SIGNAL_HANDLERS=1"});
        ASSERT_GT(process, 0);
        const bool held = waitUntil(
            [&] { return home.output().find("held fsync of " + settings) != std::string::npos || hasEnded(process); });
        ASSERT_TRUE(held && !hasEnded(process)) << home.output();
        ASSERT_EQ(kill(process, c.signal), 0);
        EXPECT_TRUE(waitUntil([&] {
            return home.output().find("Stopping before the next frame") != std::string::npos || hasEnded(process);
        }));
        writeAll(go, "");
        int ended = 0;
        EXPECT_EQ(home.finish(process, &ended), 0) << home.output();
        EXPECT_EQ(ended, 0) << home.output();
        // The held write stops no frame, so the game may have drawn a few before the signal came.
        expectStoppedWithPicture(home.output(), shot);
        EXPECT_TRUE(errorLines(home.output()).empty()) << home.output();
        const std::string written = readAll(settings);
        EXPECT_NE(written.find("\"started\""), std::string::npos) << written;
        EXPECT_NE(written.find("\"ended\""), std::string::npos) << written;
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"settings.json"});
    }
}

// A second signal during a start-up step that never returns (a script's init whose write of a
// setting is held at its flush to disk) ends the process by that signal through the ending path:
// the write's temporary is removed and no settings file is left half written.
TEST(HeadlessRunTest, ASecondSignalDuringStartUpEndsTheProcessWithoutATemporary) {
    DemoHome home;
    GameCopy game(VELL_FIRST_GAME_DIR);
    writeAll(game.file("LuaBin/Mover.lb"), R"(local Mover = Component.inheritFrom("ScriptComponent")
function Mover:init()
    self:getWorld():writeSettingsString("started", "yes")
end
)");
    const std::string folder = home.file("config/Glimmerfen");
    const std::string settings = folder + "/settings.json";
    const int process = home.start({"--headless", "--frames", "10", "--screenshot", home.file("shot.png")},
                                   game.path(),
                                   {"LD_PRELOAD=" VELL_HOLD_SYNC_LIBRARY, "VELL_HOLD_SYNC_PREFIX=" + settings,
                                    preloadSanitizerOptions()});
    ASSERT_GT(process, 0);
    const bool held = waitUntil(
        [&] { return home.output().find("held fsync of " + settings) != std::string::npos || hasEnded(process); });
    ASSERT_TRUE(held && !hasEnded(process)) << home.output();
    ASSERT_EQ(kill(process, SIGTERM), 0);
    EXPECT_TRUE(waitUntil([&] {
        return home.output().find("Stopping before the next frame") != std::string::npos || hasEnded(process);
    }));
    ASSERT_EQ(kill(process, SIGINT), 0);
    int ended = 0;
    EXPECT_EQ(home.finish(process, &ended), -1) << home.output();
    EXPECT_EQ(ended, SIGINT) << home.output();
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{});
}

// Every orderly end of a run calls the scripts' onApplicationEnterBackground once, with the world
// whole (the box still found), and what a script saves there (a save container, written in the
// background) is on disk when the process has ended; a script error there is reported and the end
// goes on, the picture written.
TEST(HeadlessRunTest, TheGameHearsOfItsEndOnceAndWhatItSavesThenIsWritten) {
    const char* const kEnding = R"(local Mover = Component.inheritFrom("ScriptComponent")
local QUIT_AT, FAILS = ...
function Mover:init()
    self.save = self:getContainerManager():get("kept")
    self.frames = 0
end
function Mover:tick(seconds)
    self.frames = self.frames + 1
    if self.frames == 2 then print("ticking") end
    if self.frames == QUIT_AT then self:getWorld():requestExit() end
end
function Mover:onApplicationEnterBackground()
    print("the game ends")
    local box = self:getEntity():getChildById("box")
    self.save:setInt(self.save:getRootSlot(), "frames", self.frames)
    self.save:setInt(self.save:getRootSlot(), "box", box ~= nil and 1 or 0)
    self.save:saveAs("kept")
    if FAILS then error("the end goes wrong") end
end
)";
    const struct {
        const char* name;
        uint32_t frames;  // the run's frames
        int quitAt;       // the tick at which the game quits itself; 0: never
        int signal;       // sent once the game ticks; 0: none
        bool fails;
        int32_t savedFrames;  // -1: any number above 0
    } cases[] = {{"the last frame", 5, 0, 0, false, -1},
                 {"the game's own quit", 1000000, 3, 0, false, 3},
                 {"a stop signal", 1000000, 0, SIGTERM, false, -1},
                 {"a script error at the end", 5, 0, 0, true, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DemoHome home;
        GameCopy game(VELL_FIRST_GAME_DIR);
        std::string script = kEnding;
        script.replace(script.find("local QUIT_AT, FAILS = ..."), 26,
                       "local QUIT_AT, FAILS = " + std::to_string(c.quitAt) + ", " + (c.fails ? "true" : "false"));
        writeAll(game.file("LuaBin/Mover.lb"), script);
        const std::string shot = home.file("shot.png");
        const int process =
            home.start({"--headless", "--frames", std::to_string(c.frames), "--screenshot", shot}, game.path());
        ASSERT_GT(process, 0);
        if (c.signal != 0) {
            const bool ticking = waitUntil([&] { return home.output().find("ticking") != std::string::npos; });
            if (!ticking) home.finish(process);
            ASSERT_TRUE(ticking) << home.output();
            ASSERT_EQ(kill(process, c.signal), 0);
        }
        int ended = 0;
        EXPECT_EQ(home.finish(process, &ended), 0) << home.output();
        EXPECT_EQ(ended, 0);
        EXPECT_EQ(occurrences(home.output(), "the game ends\n"), 1u) << home.output();
        const std::vector<std::string> errors = errorLines(home.output());
        if (c.fails) {
            ASSERT_EQ(errors.size(), 1u) << home.output();
            EXPECT_NE(errors[0].find("the end goes wrong"), std::string::npos) << home.output();
        } else {
            EXPECT_TRUE(errors.empty()) << home.output();
        }
        std::unique_ptr<uint8_t[]> pixels;
        uint32_t width = 0;
        uint32_t height = 0;
        EXPECT_TRUE(loadImageFile(shot.c_str(), pixels, width, height)) << home.output();
        int32_t status = 0;
        Container* save = loadSavedContainer(home.documents(), "kept", status);
        ASSERT_NE(save, nullptr) << home.output();
        const int32_t frames = save->getInt(save->findAttribute(save->getRootSlot(), "frames"));
        if (c.savedFrames < 0)
            EXPECT_GT(frames, 0);
        else
            EXPECT_EQ(frames, c.savedFrames);
        EXPECT_EQ(save->getInt(save->findAttribute(save->getRootSlot(), "box")), 1);
        save->release();
    }
}

// Reads what is in the pipe without waiting; true once its writers have all gone.
bool drainedToItsEnd(int pipe) {
    char bytes[65536];
    for (;;) {
        const ssize_t got = read(pipe, bytes, sizeof(bytes));
        if (got == 0) return true;
        if (got < 0) return false;  // nothing there for now
    }
}

// The game's output piped into a reader that closes after a few bytes, as into `head -c 10`: what
// it prints after that cannot be written and is dropped, and the game plays on to its end and
// saves. It prints far more than the pipe holds, so its prints do meet the closed pipe.
TEST(HeadlessRunTest, AClosedPipeOnTheOutputDropsWhatCannotBeWrittenAndTheGamePlaysOn) {
    DemoHome home;
    GameCopy game(VELL_FIRST_GAME_DIR);
    writeAll(game.file("LuaBin/Mover.lb"), R"(local Mover = Component.inheritFrom("ScriptComponent")
function Mover:init()
    self.save = self:getContainerManager():get("kept")
    self.frames = 0
end
function Mover:tick(seconds)
    self.frames = self.frames + 1
    print(string.rep("x", 2000))
    if not self.written and self.frames >= 200 and (self.save:isCompleted() or self.save:notFound()) then
        self.save:setInt(self.save:getRootSlot(), "frames", 200)
        self.save:saveAs("kept")
        self.written = true
    end
end
)");
    int output[2];
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    const int process = home.start({"--headless", "--frames", "300", "--screenshot", home.file("shot.png")},
                                   game.path(), {}, "", output[1]);
    close(output[1]);
    ASSERT_GT(process, 0);
    char first[10];
    size_t got = 0;
    while (got < sizeof(first)) {
        const ssize_t n = read(output[0], first + got, sizeof(first) - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(output[0]);
    EXPECT_EQ(std::string(first, got), "xxxxxxxxxx");
    int ended = 0;
    EXPECT_EQ(home.finish(process, &ended), 0) << home.output();
    EXPECT_EQ(ended, 0) << home.output();
    EXPECT_TRUE(errorLines(home.output()).empty()) << home.output();
    int32_t status = 0;
    Container* save = loadSavedContainer(home.documents(), "kept", status);
    ASSERT_NE(save, nullptr) << home.output();
    EXPECT_EQ(save->getInt(save->findAttribute(save->getRootSlot(), "frames")), 200);
    save->release();
}

// A script error that stops the game while the file manager is writing a large file ends the
// process through the ending path: the file's temporary is removed. The write is held at its flush
// to disk (a preloaded fsync) and the script at a print into a full pipe until the test has seen
// the write held; the error comes after it.
TEST(HeadlessRunTest, AFatalEndDuringALargeWriteLeavesNoTemporary) {
    DemoHome home;
    GameCopy game(VELL_FIRST_GAME_DIR);
    writeAll(game.file("LuaBin/Mover.lb"), R"(local Mover = Component.inheritFrom("ScriptComponent")
function Mover:init()
    self.files = FileManager(self:getWorld())
    self.frames = 0
end
-- Once a frame, after the update that sets the file manager's worker to the write.
function Mover:preTick(seconds)
    self.frames = self.frames + 1
    if self.frames == 2 then
        local big = Container()
        big:setString(big:getRootSlot(), "bytes", string.rep("b", 8 * 1024 * 1024))
        self.files:create()
        self.files:saveContainer(big)
        self.files:write("big.dat")
    elseif self.frames == 3 then
        print(string.rep("p", 256 * 1024))
        error("the game stops while big.dat is being written")
    end
end
)");
    int output[2];
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    const std::string temporary = home.documents() + "/big.dat.vell~";
    const int process = home.start({"--headless", "--frames", "1000", "--screenshot", home.file("shot.png")},
                                   game.path(),
                                   {"LD_PRELOAD=" VELL_HOLD_SYNC_LIBRARY, "VELL_HOLD_SYNC_PREFIX=" + temporary,
                                    preloadSanitizerOptions()},
                                   "", output[1]);
    close(output[1]);
    ASSERT_GT(process, 0);
    ASSERT_EQ(fcntl(output[0], F_SETFL, O_NONBLOCK), 0);
    const bool held = waitUntil([&] { return home.output().find("held fsync of " + temporary) != std::string::npos; });
    EXPECT_TRUE(held) << home.output();
    // The script goes on to its error once its print is read.
    EXPECT_TRUE(waitUntil([&] { return drainedToItsEnd(output[0]); }));
    close(output[0]);
    int ended = 0;
    EXPECT_EQ(home.finish(process, &ended), 1) << home.output();
    EXPECT_EQ(ended, 0) << home.output();
    EXPECT_NE(home.output().find("Script error: LuaBin/Mover.lb:17: the game stops while big.dat is being written"),
              std::string::npos)
        << home.output();
    EXPECT_EQ(namesStartingWith(home.documents(), "big.dat"), std::vector<std::string>{});
}

// The next start removes what killed writes of every kind left (a save, the achievements, a
// script's file, in a sub-folder too, and the settings), naming each folder's count in one line;
// a temporary whose lock another live process holds (a running copy's write) stays.
TEST(HeadlessRunTest, TheNextStartRemovesTheTemporaryFilesOfEveryWriterThatNoCopyIsWriting) {
    DemoHome home;
    GameCopy game(VELL_FIRST_GAME_DIR);
    const std::string documents = home.documents();
    const std::string settings = home.file("config/Glimmerfen");
    fs::create_directories(documents + "/notes");
    fs::create_directories(settings);
    const std::vector<std::string> left = {documents + "/kept.json.vell~Ab12Cd", documents + "/gc-data.json.vell~x9Y8z7",
                                           documents + "/big.dat.vell~000000", documents + "/notes/big.dat.vell~QwErTy",
                                           settings + "/settings.json.vell~Zz00Aa"};
    for (const std::string& file : left) writeAll(file, "half a write");
    const std::string held = documents + "/kept.json.vell~Held00";
    writeAll(held, "under way in another copy");
    const int lock = open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    const GlimmerfenRun run = home.run("--headless --frames 5 --screenshot " + home.file("shot.png"), game.path());
    close(lock);
    EXPECT_EQ(run.status, 0) << run.log;
    for (const std::string& file : left) EXPECT_FALSE(fs::exists(file)) << file;
    EXPECT_TRUE(fs::exists(held));
    EXPECT_EQ(occurrences(run.log, "warning [Platform] Removed 4 temporary files left in " + documents +
                                       " by writes that did not finish\n"),
              1u)
        << run.log;
    EXPECT_EQ(occurrences(run.log, "warning [Platform] Removed 1 temporary file left in " + settings), 1u)
        << run.log;
    EXPECT_EQ(occurrences(run.log, "Removed"), 2u) << run.log;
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
