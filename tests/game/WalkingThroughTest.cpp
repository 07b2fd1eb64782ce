// Walking through a scene in whole games made from the first game: a character walks through a
// doorway trigger to a wall, and an agent crosses a nav mesh of 16 × 16 m laid about its origin.
// The scene's script prints what it sees ("seen <what> = <value>") and ends the game once the walk
// is over (the character at rest, the agent arrived), or after a bound of steps that only keeps a
// fault from running for ever.

#include "DemoTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace vell::test {
namespace {

// One game to play, given as data: play() builds the game from scene, classes and make, and the
// test holds its log against seen and absent. A new walk needs only a new entry in kWalks.
struct Walk {
    const char* name;
    // Pasted as it stands behind a comma inside the start entity's object, so it begins with a key
    // and ends without a comma. The keys "entity" and "component" may repeat.
    const char* scene;                // the start entity's children, after its "Walker" script
    // Name and source alternate, so the count is even; a name left without a source at the end
    // would be skipped. "Walker" has to be among them, because the start entity's script component
    // names it.
    std::vector<const char*> classes;  // Lua sources of the classes "Walker" and others, name first
    // Null when the walk needs no further files. Otherwise it has to exit with 0, or the game is
    // not played.
    const char* make;                  // a shell command run in the game's folder, with real tools
    // Each text has to reach the end of its printed line, because the test looks for it with a
    // newline added.
    std::vector<const char*> seen;     // lines the run prints, each once
    const char* absent;                // a text the log never holds
};

// In the doorway walk, with sizes read as half extents, the back wall's near face is at x = 8 -
// 0.25 = 7.75, so a hero of radius 0.5 rests near 7.25, inside the checked range of 7 to 7.8. Rest
// means ten steps in a row that each move x by less than 0.0001. In the other walk the square from
// -8 to 8 covers 16 × 16 = 256 cells, and the corners at ±7.5 lie half a metre inside it.
// calculatePath's result is kept in asked: a refused path is asked for again, which prints the
// corner line twice and fails the walk.
const Walk kWalks[] = {
    {"doorway",
     R"("entity": {"id": "floor", "component": {"type": "spatial", "position": "0,0,-0.5"},
            "component": {"type": "collision", "size": "10,10,0.5", "collision-response": true,
                          "filter-group": "b1", "filter-mask": "b1"}},
        "entity": {"id": "doorway", "component": {"type": "spatial", "position": "3,0,1"},
            "component": {"type": "collision", "size": "0.25,1,1", "is-trigger": true,
                          "filter-group": "b1", "filter-mask": "b1"},
            "component": {"type": "script", "class": "Doorway"}},
        "entity": {"id": "back-wall", "component": {"type": "spatial", "position": "8,0,1"},
            "component": {"type": "collision", "size": "0.25,5,2", "collision-response": true,
                          "filter-group": "b1", "filter-mask": "b1"}},
        "entity": {"id": "hero", "component": {"type": "spatial", "position": "0,0,0.6"},
            "component": {"type": "character", "radius": 0.5}})",
     {"Walker", R"(
local Walker = Component.inheritFrom("ScriptComponent")
function Walker:init()
    self.steps, self.resting = 0, 0
    self.hero = self:getEntity():getChildById("hero")
    self.character = self.hero:getComponentByType(BulletCharacterControllerComponent.TYPE)
end
function Walker:tick(seconds)
    self.steps = self.steps + 1
    self.character:setWalkDirection(Vec3(2, 0, 0))
    local x = self.character:getPosition()[0]
    self.resting = (self.lastX ~= nil and math.abs(x - self.lastX) < 0.0001) and self.resting + 1 or 0
    self.lastX = x
    if self.done or (self.resting < 10 and self.steps < 1500) then return end
    self.done = true
    print("seen the hero passes the doorway = " .. tostring(x > 4))
    print("seen the back wall stops the hero = " .. tostring(x > 7 and x < 7.8))
    self:getWorld():requestExit()
end
)",
      "Doorway", R"(
local Doorway = Component.inheritFrom("ScriptComponent")
function Doorway:onEnterCollision(own, other) print("seen enter = " .. own:getId() .. " " .. other:getId()) end
function Doorway:onLeaveCollision(own, other) print("seen leave = " .. own:getId() .. " " .. other:getId()) end
)"},
     nullptr,
     {"seen enter = doorway hero", "seen leave = doorway hero", "seen the hero passes the doorway = true",
      "seen the back wall stops the hero = true"},
     "collision on wall"},
    {"nav mesh about its origin",
     R"("entity": {"id": "ground", "component": {"type": "spatial"},
            "component": {"type": "nav-tile-mesh", "nav-mesh": "square16"},
            "component": {"type": "nav-tile"}},
        "entity": {"id": "walker", "component": {"type": "spatial", "position": "-7.5,-7.5,0"},
            "component": {"type": "navigation"}})",
     {"Walker", R"(
local Walker = Component.inheritFrom("ScriptComponent")
local far = Vec3(7.5, 7.5, 0)
function Walker:init()
    self.steps = 0
    self.walker = self:getEntity():getChildById("walker")
    self.agent = self.walker:getComponentByType(NavigationComponent.TYPE)
end
function Walker:finish(what, value)
    self.done = true
    print("seen " .. what .. " = " .. tostring(value))
    self:getWorld():requestExit()
end
function Walker:tick(seconds)
    self.steps = self.steps + 1
    if self.done then return end
    if self.steps > 1500 then return self:finish("the agent arrives", false) end
    if not self.asked then
        if NavigationManager(self:getWorld()):isLoading() then return end
        if self.agent:getTileAt(Vec3(-7.5, -7.5, 0)) == nil or self.agent:getTileAt(far) == nil then
            if self.steps > 300 then self:finish("both corners lie on the tile", false) end
            return
        end
        print("seen both corners lie on the tile = true")
        self.agent:resetPosition(self.walker:getWorldPosition())
        self.asked = self.agent:calculatePath(far)
        return
    end
    if not self.agent:hasPath() then return end
    self.agent:move(0.1)
    if Vec3.distance(self.agent:getPosition(), far) < 0.01 then self:finish("the agent arrives", true) end
end
)"},
     "printf 'v -8 -8 0\\nv 8 -8 0\\nv 8 8 0\\nv -8 8 0\\nvn 0 0 1\\n"
     "f 1//1 2//1 3//1\\nf 1//1 3//1 4//1\\n' > square16.obj && "
     "ctmconv square16.obj meshes/square16.ctm > /dev/null && rm square16.obj",
     {"seen both corners lie on the tile = true", "seen the agent arrives = true"},
     "does not fit"},
};

// Makes a fresh copy of the first game, replaces its start template and script list, compiles the
// scripts and plays it. The copy is a local, so it lasts until the run has returned its status and
// log.
GlimmerfenRun play(const Walk& walk, const DemoHome& home) {
    GameCopy game(VELL_FIRST_GAME_DIR);
    // The closing "}}" ends the start entity and then the whole object; the scene text closes only
    // what it opened itself.
    writeAll(game.file("templates/start.json"),
             std::string(R"({"entity": {"id": "start", "component": {"type": "script", "class": "Walker"}, )") +
                 walk.scene + "}}");
    std::filesystem::create_directories(game.file("scripts"));
    std::string includes;
    // The shell starts in the test's own working directory, so it first changes to the copy; the
    // relative paths in the later commands depend on that.
    std::string command = "cd '" + game.path() + "'";
    for (size_t i = 0; i + 1 < walk.classes.size(); i += 2) {
        const std::string name = walk.classes[i];
        writeAll(game.file("scripts/" + name + ".lua"), walk.classes[i + 1]);
        includes += std::string(includes.empty() ? "" : ",") + "\"include\": {\"id\": \"" + name + "\"}";
        // Joined with &&, so a source that does not compile stops the chain and play() reports it.
        // The g in -bg keeps the debug information in the bytecode.
        command += " && luajit -bg scripts/" + name + ".lua LuaBin/" + name + ".lb";
    }
    // For the doorway walk the inner text is "include": {"id": "Walker"},"include": {"id":
    // "Doorway"}: the comma comes only before the second and later entries.
    writeAll(game.file("scripts.json"), "{\"includes\": {" + includes + "}}");
    if (walk.make != nullptr) command += std::string(" && ") + walk.make;
    // No game is started after a failed step. The status -1 fails the test's check for 0, and the
    // command takes the log's place in the message.
    if (std::system(command.c_str()) != 0) return {-1, "could not make the game: " + command};
    // The frame count ends the game even when its script never asks for the exit, for example
    // because it did not load.
    return home.run("--headless --frames 3000 --screenshot " + home.file("shot.png"), game.path());
}

TEST(WalkingThroughTest, ACharacterSetsOffADoorwayAndAnAgentCrossesAMeshAboutItsOrigin) {
    // Pointers into kWalks, which outlives the test, so no walk is copied.
    std::vector<const Walk*> walks;
    for (const Walk& walk : kWalks) walks.push_back(&walk);
    // Every walk gets a home of its own, a temporary that lasts until play() returns, beside its
    // own game copy; no two runs share a log or a picture.
    playFewAtATime(walks, [](const Walk* walk) { return play(*walk, DemoHome()); },
                   [](const Walk* walk, const GlimmerfenRun& run) {
                       SCOPED_TRACE(walk->name);
                       EXPECT_EQ(run.status, 0) << run.log;
                       // Checked apart from the status, so a game that logs an error and still
                       // ends with 0 fails too.
                       EXPECT_TRUE(errorLines(run.log).empty()) << run.log;
                       // Exactly one match is wanted: none means the event did not happen or gave
                       // another value, two that it was reported again, such as a second enter for
                       // one pass through the doorway.
                       for (const char* line : walk->seen)
                           EXPECT_EQ(occurrences(run.log, std::string(line) + "\n"), 1u) << line << "\n" << run.log;
                       EXPECT_EQ(occurrences(run.log, walk->absent), 0u) << run.log;
                   });
}

}  // namespace
}  // namespace vell::test
