// The bound functions called with bad arguments from a game's script: whatever a call logs names
// the script's file and the line of the call, once, so that a developer finds the call that did it
// and a log is not flooded by a line run every frame. The puzzle's scene script makes each call on
// a line of its own at its start, twice from that line, each in a protected call (a script error
// is the caller's to catch, and names its line itself; a fatal path, which ends the game, names
// the script call that reached it, so no call here takes one).

#include "GameMistakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace vell::test {
namespace {

const MistakesGame kPuzzle = {VELL_PHYSICS_PUZZLE_DIR, "tests/fixtures/physics-puzzle", 4};

// A call with bad arguments, in the scene script's init once the level is made; world, camera,
// message (a text-data), bell (a sound), marble (an entity) and body (its physics) are at hand.
const char* const kCalls[] = {
    "world:removeViewport(5)",
    "world:setViewportSize(6, Vec2(8, 8))",
    "world:setViewportLayers(6, {\"world\"})",
    "world:setViewportRenderTarget(6, 0, 0)",
    "world:setViewportRenderTargets(6, {0})",
    "world:setViewportCamera(6, self.camera)",
    "world:resetViewportCamera(6)",
    "world:setViewportRenderingOrder({6})",
    "world:createViewport(0)",
    "world:createViewport(40)",
    "world:resizeRenderTarget(9, 8, 8)",
    "world:getClickPosition(5)",
    "world:getTouchCurrentPosition(5)",
    "world:getJoyState(9)",
    "world:updateJoyState(9)",
    "world:getSystemInfo(\"nosuch\")",
    "world:getGameConfigString(\"nosuch\")",
    "world:getEngineConfigString(\"nosuch\")",
    "world:setFixedStepMultiplier(0)",
    "world:isKeyDown(\"nosuchkey\")",
    "world:getLayerIdByName(\"nosuch\")",
    "world:setCollisionFilters({\"nosuch\"})",
    "world:findEntity(\"nosuch\")",
    "self:getEntity():construct()",
    "self:getEntity():getChildByIndex(99)",
    "self:getEntity():resolvePath(\"^/nowhere\")",
    "self:getEntity():getComponentByName(\"nosuch\")",
    "self:getEntity():resetTransformationFromBone(self:getEntity())",
    "local e = self:getEntity():createChildEntity(\"level-1\", \"spare\") e:detach() e:markForDeletion()",
    "self.bell:play(9)",
    "self.message:setPropertyByName(\"text-alignment\", 7)",
    "self.camera:updateShadowSetup(self.camera, Vec3(0, 0, 0), -1)",
    "body:applyImpulse(Vec3(0 / 0, 0, 0), Vec3(0, 0, 0))",
    "body:setLinearVelocity(Vec3(1 / 0, 0, 0))",
    "body:setPropertyByName(\"shape\", 99)",
    "marble:getMaterialComponent():setUniformFloat(\"nosuch\", 1)",
    "self.ray:getHitEntity(5)",
    "RayTestFilter(world):set({\"nosuch\"})",
    "RayTestFilter(world):setMaskBits({99})",
    "ContainerManager():get(\"\")",
    "Package(world, \"nosuch\"):loadAssets()",
    "Bitfield.enable(\"x\", 99)",
    "TimeInfo(\"garbage\")",
    "world:resizeRenderTarget(1, -5, 0)",
    "world:doesRenderTargetExist(99)",
    "world:setFixedStepMultiplier(-1)",
    "world:setLightIntensityMultiplier(0 / 0)",
    "world:reportAchievement(\"nosuch\")",
    "world:writeSettingsString(\"\", \"x\")",
    "world:readSettingsString(\"\", \"d\")",
    "self:sendEvent(\"nosuchevent\")",
    "FileManager(world):open(\"/nonexistent/x\")",
    "FileManager(world):open(\"../x\")",
    "FileManager(world):write(\"x\")",
    "local f = FileManager(world) f:create() f:write(\"a//b\")",
    "FileManager(world):requestListing(\"/nonexistent\")",
    "FileManager(world):open(\"a.vell~x\")",
    "local f = FileManager(world) f:create() f:write(\"b.vell~y\")",
    "FileManager(world):requestListing(\"c.vell~z\")",
    "ContainerManager():get(\"d.vell~w\")",
    "local c = Container() c:saveAs(\"e.vell~v\")",
    "ContainerManager():get(\"../x\")",
    "ContainerManager():delete(\"\")",
    "ContainerManager():getFileListing(\"/nonexistent\")",
    "local c = Container() c:saveAs(\"\")",
    "RayTestRequest(world):rayTest(Vec3(0 / 0, 0, 0), Vec3(0, 0, 0))",
    "body:applyForce(Vec3(1 / 0, 0, 0), Vec3(0, 0, 0))",
    "self.camera:getRayAtScreenPos(Vec2(0 / 0, 0))",
    "self.camera:setFov(-5)",
    "marble:resetWorldRotationFromBasisVectors(Vec3(0, 0, 0), Vec3(0, 0, 0), Vec3(0, 0, 0))",
    "marble:getMaterialComponent():setUniformInt(\"nosuch\", 1)",
    "self.message:setPropertyByName(\"font-height\", -1)",
    "marble:createChildEntityWithUniqueId(\"nosuch\")",
    "world:setViewportRenderingOrder({0, 40})",
    "world:setViewportLayers(0, {\"nolayer\"})",
};

// The lines of the log that report an error or a warning.
std::vector<std::string> reportLines(const std::string& log) {
    std::vector<std::string> out;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("error ", 0) == 0 || line.rfind("warning ", 0) == 0) out.push_back(line);
    return out;
}

// The script line a report names ("scripts/Puzzle.lua:<line>:"), 0 when it names none.
uint32_t namedLine(const std::string& report) {
    const std::string file = "scripts/Puzzle.lua:";
    const size_t at = report.find(file);
    if (at == std::string::npos) return 0;
    return static_cast<uint32_t>(std::strtoul(report.c_str() + at + file.size(), nullptr, 10));
}

// The line that init's last line is on in the puzzle's scene script: the calls follow it.
const char* const kAnchor = "    self.soundOn = world:readSettingsBool(\"sound\", true)\n";

uint32_t anchorLine() {
    const std::string source = readAll(fixturePath("../../tests/fixtures/physics-puzzle/scripts/Puzzle.lua"));
    const size_t at = source.find(kAnchor);
    EXPECT_NE(at, std::string::npos);
    return static_cast<uint32_t>(std::count(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(at), '\n')) +
           1;
}

// init's end with the lines given after its last line; the first of them is on the anchor's line + 1.
std::string withLines(const std::vector<std::string>& lines) {
    std::string text = kAnchor;
    for (const std::string& line : lines) text += "    " + line + "\n";
    return text;
}

// A call made twice from one line, each time in a protected call.
std::string twice(const std::string& call) { return "for _ = 1, 2 do pcall(function() " + call + " end) end"; }

TEST(BoundCallPlacesTest, WhatABoundCallWithBadArgumentsLogsNamesTheScriptLine) {
    std::vector<std::string> lines = {"local marble = self.level:getChildById(\"marble\")",
                                      "local body = marble:getComponentByType(PhysicsComponent.TYPE)"};
    for (const char* call : kCalls) lines.push_back(twice(call));
    const uint32_t first = anchorLine() + 3;
    DemoHome home;
    const GlimmerfenRun run = playEdited(kPuzzle, {{"scripts/Puzzle.lua", kAnchor, withLines(lines).c_str()}}, home, 8);
    EXPECT_EQ(run.status, 0) << run.log;
    // Each report names a call's own line, and is made once, however often the call is made and
    // however many frames follow.
    for (const std::string& line : reportLines(run.log)) {
        const uint32_t named = namedLine(line);
        EXPECT_TRUE(named >= first && named < first + std::size(kCalls)) << line;
        EXPECT_EQ(occurrences(run.log, line + "\n"), 1u) << line;
    }
    // The first call's line, as an example of the form.
    EXPECT_EQ(occurrences(run.log, "error [ViewportManager] scripts/Puzzle.lua:" + std::to_string(first) +
                                       ": removeViewport: viewport 5 is not made: nothing is done"),
              1u)
        << run.log;
}

// A mistake made from a script line, and what its report says after "scripts/Puzzle.lua:<line>: ".
struct PlacedMistake {
    const char* what;
    std::string line;   // the script line that makes it
    const char* report; // the text that follows the line's place
    const char* absent; // a text the log does not hold (a report of another place), or null
};

// A chain and a navigation agent on an entity of their own, for the calls below.
const char* const kHelpers = R"({
	"entity":	{
		"id":	"helpers",
		"component":	{"type": "spatial"},
		"component":	{"type": "material", "draw-style": "box"},
		"component":	{"type": "chain", "layers": "world"},
		"component":	{"type": "navigation"}
	}
}
)";

TEST(BoundCallPlacesTest, EachMistakeIsNamedOnceAtTheLineOfItsCall) {
    const std::vector<PlacedMistake> mistakes = {
        {"a name kept for the engine's files, written twice", twice("local f = FileManager(world) f:create() f:write(\"b.vell~y\")"),
         "write: the file name \"b.vell~y\" is refused", nullptr},
        {"a file request that cannot start", twice("FileManager(world):open(\"/nonexistent/x\")"),
         "open: \"/nonexistent/x\" names nothing in the documents folder", nullptr},
        {"a render target that is not there", twice("world:setViewportRenderTarget(0, 77, 0)"),
         "setViewportRenderTarget: there is no render target 77", "bindTarget: no render target 77"},
        {"a label's font height past its bound", twice("self.message:setPropertyByName(\"font-height\", 1000)"),
         "the label 'message': \"font-height\" of 1000 points is more than a text is laid out at: taken as 128",
         "templates/start.json: entity 'puzzle/message', component 'text-data', property 'font-height'"},
        {"a layer that is not there, its scissors set", "for _ = 1, 2 do world:setLayerScissors(99, Vec2(0, 0), Vec2(1, 1)) end",
         "setLayerScissors: there is no layer 99 (layers.json makes them, from 0): nothing is done", nullptr},
        {"a layer that is not there, cleaned up", "for _ = 1, 2 do world:cleanupLayer(99) end",
         "cleanupLayer: there is no layer 99 (layers.json makes them, from 0): nothing is done",
         "Layer doesn't exist"},
        {"a path to an entity with no navigation tile",
         twice("self.helpers:getComponentByType(NavigationComponent.TYPE):calculatePathToTile(self.helpers, Vec3(0, 0, "
               "0))"),
         "calculatePathToTile: neither the entity 'helpers' nor one above it has a nav-tile component: no path is "
         "asked for",
         "No NavTileComponent"},
        {"a full route",
         "local chain = self.helpers:getComponentByType(ChainComponent.TYPE) for i = 1, 300 do chain:addRoutePoint(Vec3(i, 0, 0)) end",
         "addRoutePoint: the route of 'helpers' holds 256 points: further points are refused", nullptr},
        {"a text table of a type the game's assets config has not",
         twice("self.message:setPropertyByName(\"asset\", \"strings\")"),
         "the label 'message': Asset-type not defined: Text", nullptr},
    };
    std::vector<std::string> lines = {"self.helpers = self:getEntity():createChildEntity(\"helpers\", \"helpers\")",
                                      "self.helpers:construct()"};
    for (const PlacedMistake& mistake : mistakes) lines.push_back(mistake.line);
    const uint32_t first = anchorLine() + 3;
    DemoHome home;
    const GlimmerfenRun run =
        playEdited(kPuzzle,
                   {{"scripts/Puzzle.lua", kAnchor, withLines(lines).c_str()}, {"templates/helpers.json", nullptr, kHelpers}},
                   home, 8);
    EXPECT_EQ(run.status, 0) << run.log;
    for (size_t i = 0; i < mistakes.size(); ++i) {
        SCOPED_TRACE(mistakes[i].what);
        const std::string place = "scripts/Puzzle.lua:" + std::to_string(first + i) + ": ";
        EXPECT_EQ(occurrences(run.log, place + mistakes[i].report), 1u) << place << mistakes[i].report << "\n" << run.log;
        if (mistakes[i].absent != nullptr) {
            EXPECT_EQ(occurrences(run.log, mistakes[i].absent), 0u) << run.log;
        }
    }
    for (const std::string& line : reportLines(run.log)) EXPECT_EQ(occurrences(run.log, line + "\n"), 1u) << line;
}

}  // namespace
}  // namespace vell::test
