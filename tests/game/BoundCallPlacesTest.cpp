// The bound functions called with bad arguments from a game's script: whatever a call logs names
// the script's file and line, so that a developer finds the call that did it. The puzzle's scene
// script makes each call on a line of its own at its start, each in a protected call (a script
// error is the caller's to catch, and names its line itself; a fatal path, which ends the game,
// names the script call that reached it, so no call here takes one).

#include "GameMistakes.h"

#include <gtest/gtest.h>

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

TEST(BoundCallPlacesTest, WhatABoundCallWithBadArgumentsLogsNamesTheScriptLine) {
    // The calls go after init's last line, each on a line of its own.
    const char* const anchor = "    self.soundOn = world:readSettingsBool(\"sound\", true)\n";
    std::string calls = anchor;
    calls += "    local marble = self.level:getChildById(\"marble\")\n";
    calls += "    local body = marble:getComponentByType(PhysicsComponent.TYPE)\n";
    for (const char* call : kCalls) calls += std::string("    pcall(function() ") + call + " end)\n";
    DemoHome home;
    const GlimmerfenRun run = playEdited(kPuzzle, {{"scripts/Puzzle.lua", anchor, calls.c_str()}}, home);
    EXPECT_EQ(run.status, 0) << run.log;
    for (const std::string& line : reportLines(run.log))
        EXPECT_NE(line.find("scripts/Puzzle.lua:"), std::string::npos) << line;
    // The first call's line, as an example of the form.
    EXPECT_EQ(occurrences(run.log, "error [ViewportManager] scripts/Puzzle.lua:24: removeViewport: viewport 5 is "
                                   "not made: nothing is done"),
              1u)
        << run.log;
}

}  // namespace
}  // namespace vell::test
