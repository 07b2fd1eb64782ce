// How a headless run of a game of one's own ends and paces itself, through the real program on a
// copy of the README's first game: SIGINT and SIGTERM end it at the next frame with its picture, a
// second one ends a frame that never returns, and a script's file request does not hold up the
// frames that deliver it.

#include "DemoTestSupport.h"
#include "WaitFor.h"

#include "core/ImageFiles.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>

namespace vell::test {
namespace {

namespace fs = std::filesystem;

TEST(HeadlessRunTest, SigintOrSigtermEndsTheRunAtTheNextFrameWithItsPicture) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        DemoHome home;
        GameCopy game(VELL_FIRST_GAME_DIR);
        // The key reaching the game's input, as the trace shows, says that frames are running.
        writeAll(home.file("key.input"), "1 keydown a\n2 keyup a\n");
        const std::string trace = home.file("trace.txt");
        const std::string shot = home.file("stopped.png");
        const int process = home.start({"--headless", "--frames", "1000000", "--screenshot", shot, "--input",
                                        home.file("key.input"), "--trace-input", trace},
                                       game.path());
        ASSERT_GT(process, 0);
        const bool running = waitUntil([&] { return readAll(trace).find("key a up") != std::string::npos; });
        if (!running) home.finish(process);
        ASSERT_TRUE(running) << home.output();
        ASSERT_EQ(kill(process, signal), 0);
        EXPECT_EQ(home.finish(process), 0) << home.output();
        const std::string output = home.output();
        EXPECT_NE(output.find("info [glimmerfen] Stopped by a signal (SIGINT or SIGTERM) after "), std::string::npos)
            << output;
        EXPECT_NE(output.find(" of 1000000 frames; the picture shows the last frame drawn\n"), std::string::npos)
            << output;
        std::unique_ptr<uint8_t[]> pixels;
        uint32_t width = 0;
        uint32_t height = 0;
        EXPECT_TRUE(loadImageFile(shot.c_str(), pixels, width, height)) << output;
    }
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
