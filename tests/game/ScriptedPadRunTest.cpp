// The input script's game pad reaches the game's scripts in a whole headless run: a probe script
// reads joystick 0 each tick and saves what it read at two frames, before and after the pad's
// lines moved it; after the pad is unplugged the joystick reads as gone.

#include "DemoTestSupport.h"

#include "core/Container.h"
#include "core/ContainerRequest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

namespace vell::test {
namespace {

const char* const kStart = R"({"entity": {"id": "start",
  "component": {"type": "spatial"},
  "component": {"type": "script", "class": "PadProbe"}}})";

// Saves joystick 0 as the tick of frames 5, 15 and 25 reads it (each frame is one 16 ms tick),
// into containers it asked for at the start (only those can be saved).
const char* const kScript = R"(
local PadProbe = Component.inheritFrom("ScriptComponent")
local FRAMES = {5, 15, 25}
function PadProbe:init()
    self.saves = {}
    for _, frame in ipairs(FRAMES) do
        self.saves[frame] = self:getContainerManager():get("pad-" .. frame)
    end
end
function PadProbe:tick(seconds)
    local world = self:getWorld()
    self.frame = (self.frame or -1) + 1
    world:updateJoyState(0)
    local pad = world:getJoyState(0)
    local c = self.saves[self.frame]
    if c == nil then return end
    local slot = c:getSlot("pad")
    c:setBool(slot, "connected", pad ~= nil)
    if pad ~= nil then
        c:setInt(slot, "axes", pad.numAxes)
        c:setNumber(slot, "axis0", pad.axes[1])
        c:setBool(slot, "button1", pad.buttons[2])
    end
    c:saveAs("pad-" .. self.frame)
end
)";

TEST(ScriptedPadRunTest, ThePadsLinesReachTheGamesScripts) {
    TempDir game;
    std::filesystem::copy(VELL_GAME_DIR, game.path(), std::filesystem::copy_options::recursive);
    writeAll(game.file("templates/start.json"), kStart);
    writeAll(game.file("LuaBin/PadProbe.lb"), kScript);
    writeAll(game.file("scripts.json"),
             std::regex_replace(readAll(game.file("scripts.json")), std::regex("\"includes\"\\s*:\\s*\\{"),
                                "\"includes\": {\"include\": {\"id\": \"PadProbe\"},",
                                std::regex_constants::format_first_only));
    DemoHome home;
    writeAll(home.file("pad.input"), "0 joyattach 2 4 0\n10 joyaxis 0 32767\n10 joybutton 1 down\n20 joydetach\n");
    const GlimmerfenRun run = home.run("--headless --frames 30 --screenshot " + home.file("out.png") + " --input " +
                                           home.file("pad.input"),
                                       game.path());
    ASSERT_EQ(run.status, 0) << run.log;
    ASSERT_TRUE(errorLines(run.log).empty()) << run.log;

    struct Expected {
        const char* save;
        bool connected;
        float axis0;
        bool button1;
    };
    const Expected expected[] = {
        {"pad-5", true, 1.0f / 65535.0f, false},  // centred: a hair above 0 over -32768..32767
        {"pad-15", true, 1.0f, true},
        {"pad-25", false, 0.0f, false},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.save);
        int32_t status = ContainerStatusIdle;
        Container* save = loadSavedContainer(home.documents(), e.save, status);
        ASSERT_NE(save, nullptr) << "status " << status;
        DataNode* pad = save->getSlot("pad");
        EXPECT_EQ(save->getBool(save->findAttribute(pad, "connected")), e.connected);
        if (e.connected) {
            EXPECT_EQ(save->getInt(save->findAttribute(pad, "axes")), 2);
            EXPECT_NEAR(save->getNumber(save->findAttribute(pad, "axis0")), e.axis0, 1e-6f);
            EXPECT_EQ(save->getBool(save->findAttribute(pad, "button1")), e.button1);
        }
        save->release();
    }
}

}  // namespace
}  // namespace vell::test
