// Quitting while the yard's work is in flight: a headless run that switches to the yard at once,
// through the game's own scene switch (so that the yard runs as the scene "scene-root", with the
// sun's shadow pass), and ends in the yard's frame 1, 2 or 5 tears the engine down with assets,
// nav meshes, rocks and save containers still ordered on the asset loader, the core task manager
// and the container manager. Beside the yard (on an entity of the world's root, which outlives
// the switch) a script orders more of each every tick (a rock with a nav-tile mesh and a drawn
// mesh, and a container load), so some is always in flight at the end. Each run must end
// cleanly: exit 0, no error report, and (in the sanitized build) no AddressSanitizer or
// LeakSanitizer report.

#include "DemoTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

namespace vell::test {
namespace {

const char* const kStart = R"({"entity": {"id": "start",
  "component": {"type": "spatial"},
  "component": {"type": "script", "class": "TeardownStart"}}})";

const char* const kDriver = R"({"entity": {"id": "teardown-driver",
  "component": {"type": "spatial"},
  "component": {"type": "script", "class": "TeardownBusy"}}})";

const char* const kBusy = R"({"entity": {"id": "teardown-busy",
  "component": {"type": "spatial"},
  "component": {"type": "gen-rock-mesh", "seed": 7, "num-iterations": 4},
  "component": {"type": "nav-tile-mesh", "nav-mesh": "ground"},
  "component": {"type": "material", "draw-style": "box", "texture-set": "crate"},
  "component": {"type": "mesh-asset", "asset": "crate"},
  "component": {"type": "static-mesh", "layers": "world"}}})";

// Lua source loads like the game's compiled chunks. The start scene's first tick starts the
// switch; the yard is made in the next frame, once the start scene is gone.
const char* const kStartScript = R"(
local TeardownStart = Component.inheritFrom("ScriptComponent")
function TeardownStart:tick(seconds)
    if self.switched then return end
    self.switched = true
    self:getEntity():getParent():createChildEntity("teardown-driver", "teardown-driver"):construct()
    -- A start scene has its viewport, which the switch removes.
    self:getWorld():createViewport(Demo.VIEWPORT)
    Demo.switchTo(self, "yard")
end
)";
const char* const kScript = R"(
local TeardownBusy = Component.inheritFrom("ScriptComponent")
function TeardownBusy:tick(seconds)
    self.count = (self.count or 0) + 1
    self:getEntity():createChildEntity("teardown-busy", "busy" .. self.count)
    self.containers = self.containers or {}
    self.containers[self.count] = self:getContainerManager():get("busy" .. self.count)
end
)";
// The run's frame in which the switch makes the yard.
constexpr uint32_t kYardMadeFrame = 2;

// A copy of the built game whose start scene switches to the yard and starts the busy script.
void writeGame(const TempDir& game) {
    std::filesystem::copy(VELL_GAME_DIR, game.path(), std::filesystem::copy_options::recursive);
    writeAll(game.file("templates/start.json"), kStart);
    writeAll(game.file("templates/teardown-driver.json"), kDriver);
    writeAll(game.file("templates/teardown-busy.json"), kBusy);
    writeAll(game.file("LuaBin/TeardownStart.lb"), kStartScript);
    writeAll(game.file("LuaBin/TeardownBusy.lb"), kScript);
    const std::string scripts = readAll(game.file("scripts.json"));
    writeAll(game.file("scripts.json"),
             std::regex_replace(scripts, std::regex("\"includes\"\\s*:\\s*\\{"),
                                "\"includes\": {\"include\": {\"id\": \"TeardownStart\"}, \"include\": {\"id\": "
                                "\"TeardownBusy\"},",
                                std::regex_constants::format_first_only));
}

TEST(DemoTeardownTest, QuittingInTheYardsFirstFramesIsClean) {
    TempDir game;
    writeGame(game);
    for (const uint32_t yardFrames : {1u, 2u, 5u}) {
        SCOPED_TRACE(yardFrames);
        DemoHome home;
        const uint32_t frames = kYardMadeFrame - 1 + yardFrames;
        const GlimmerfenRun run = home.run(
            "--headless --frames " + std::to_string(frames) + " --screenshot " + home.file("out.png"), game.path());
        EXPECT_EQ(run.status, 0) << run.log;
        EXPECT_TRUE(errorLines(run.log).empty()) << run.log;
        EXPECT_EQ(run.log.find("Sanitizer"), std::string::npos) << run.log;
    }
}

}  // namespace
}  // namespace vell::test
