// The demo's controls outside the yard, through whole glimmerfen runs: Escape on the start screen
// ends the game, the game pad's first button starts a run as space does, and the windowed
// program without a display ends at once and says how to run without one.

#include "DemoTestSupport.h"

#include "core/Container.h"
#include "core/ContainerRequest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace vell::test {
namespace {

// The run ends at the start screen's Escape: the key of frame 40 never reaches the engine, and
// nothing is saved.
TEST(DemoControlsTest, EscapeOnTheStartScreenEndsTheGame) {
    DemoHome home;
    writeAll(home.file("input"), "5 keydown Escape\n6 keyup Escape\n40 keydown Left\n41 keyup Left\n");
    const GlimmerfenRun run = home.run("--headless --frames 60 --input " + home.file("input") + " --trace-input " +
                                       home.file("trace") + " --screenshot " + home.file("out.png"));
    EXPECT_EQ(run.status, 0) << run.log;
    EXPECT_TRUE(errorLines(run.log).empty()) << run.log;
    const std::string trace = readAll(home.file("trace"));
    EXPECT_NE(trace.find("5 key esc down"), std::string::npos) << trace;
    EXPECT_EQ(trace.find("40 key arrowleft down"), std::string::npos) << "the game went on after Escape";
    EXPECT_FALSE(std::filesystem::exists(home.documents() + "/demo-save.json"));
}

// The pad's first button on the start screen makes a new run: the yard's Escape saves it.
TEST(DemoControlsTest, ThePadsFirstButtonStartsARun) {
    DemoHome home;
    writeAll(home.file("input"),
             "0 joyattach 2 2 0\n5 joybutton 0 down\n6 joybutton 0 up\n40 keydown Escape\n41 keyup Escape\n");
    const GlimmerfenRun run = home.run("--headless --frames 200 --input " + home.file("input") + " --screenshot " +
                                       home.file("out.png"));
    EXPECT_EQ(run.status, 0) << run.log;
    EXPECT_TRUE(errorLines(run.log).empty()) << run.log;
    int32_t status = ContainerStatusIdle;
    Container* save = loadSavedContainer(home.documents(), "demo-save", status);
    ASSERT_NE(save, nullptr) << "no run was saved: the button did not start one (status " << status << ")";
    EXPECT_EQ(save->getInt(save->findAttribute(save->getRootSlot(), "runs")), 1);
    save->release();
}

TEST(DemoControlsTest, WithoutADisplayTheWindowedProgramEndsAtOnceNamingHeadless) {
    DemoHome home;  // its runs have no DISPLAY and no WAYLAND_DISPLAY
    const GlimmerfenRun run = home.run("");
    EXPECT_NE(run.status, 0) << run.log;
    EXPECT_NE(run.log.find("No display was found"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("--headless"), std::string::npos) << run.log;
}

}  // namespace
}  // namespace vell::test
