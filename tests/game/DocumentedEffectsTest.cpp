// What the guide, the README and the reference say a game's most used functions do, played as small
// games: the README's crate yard copied, with one probe script and the entities it needs added for
// each area. The probe uses the functions as the pages show them, prints what it sees ("effect
// <claim> = <value>") and ends the game once it has seen everything, so each run waits for the
// engine's events (a save written, a path found, an animation at its end), not for a time; the
// variants whose pictures or sound are compared end at the same step. One table holds the claims:
// what the probe printed, the pictures of two runs compared, or whether a run's recorded sound is
// silent.

#include "DemoTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vell::test {
namespace {

namespace fs = std::filesystem;

// Adjacent string literals join at compile time, so this is a fixed path into the source tree.
// AreaGame::make copies the folder before it changes a file, and a game is played from its own
// copy.
const char* const kCrateYard = VELL_SOURCE_DIR "/examples/crate-yard";

// The start of every probe: the class, "say" to print a claim's value, number formats, and the
// frame and step counters; an area's probe defines "begin" (at the first step), "step" (each fixed
// step, true when done) and "input" (each frame, before the steps).
const char* const kProbePrelude = R"(
local Probe = Component.inheritFrom("ScriptComponent")
local function say(key, value) print("effect " .. key .. " = " .. tostring(value)) end
local function num(x)
    local text = string.format("%.2f", x)
    return text == "-0.00" and "0.00" or text
end
local function vec(v, count)
    local parts = {}
    for i = 0, (count or 3) - 1 do parts[#parts + 1] = num(v[i]) end
    return table.concat(parts, ",")
end
function Probe:init()
    self.frames, self.steps = 0, 0
    self.world = self:getWorld()
    self.scene = self:getEntity():getParent()
    say("init sees a screen of", vec(self.world:getScreenPointSize(), 2))
end
function Probe:preTick(seconds)
    self.frames = self.frames + 1
    if self.input then self:input() end
end
function Probe:tick(seconds)
    self.steps = self.steps + 1
    if self.steps == 1 and self.begin then self:begin() end
    if not self.done and self:step() then
        self.done = true
        self.world:requestExit()
    end
end
)";

// A change to a file of the copied game: the first from replaced by to; from null writes the file.
struct Edit {
    // Relative to the copied game's folder. It may lie in a folder the yard lacks, such as
    // animations/slide.json, because apply creates the parent folders first.
    const char* file;
    // Matched byte for byte, tabs and line breaks included. A yard file that is only reformatted
    // therefore fails the edit instead of being played unchanged.
    const char* from;
    // A bare pointer, so the text must outlive the edit's use: make points one at a local string
    // that it keeps until its loop over the edits is done.
    const char* to;
};

// The entries of kAreas fill these fields by position and may stop early, the rest taking their
// defaults. To give a later field, the ones before it must be spelled out: two runs are written as
// {}, "", 2 after the probe. A new field belongs at the end, or such entries shift their values.
struct Area {
    // The key by which the rows of kSaid, kPictures and kHeard find their games. It is compared as
    // text, so renaming an area means renaming it in those rows too.
    const char* name;
    // Spliced in directly before the camera's entity, so a text that is not empty must end with a
    // comma. An empty one adds the probe alone.
    const char* entities;  // entity objects added to the scene's root, before its camera
    // Placed after the prelude and the VARIANT line in one script, so it can use say, num, vec and
    // VARIANT. It must define step, which the prelude calls without a check; begin and input are
    // optional.
    const char* probe;     // the probe's methods
    // Applied after the two edits every game gets, so they search files that already hold the
    // probe and the area's entities. Text that also occurs in those entities would be found there
    // first.
    std::vector<Edit> edits = {};
    const char* input = "";  // an input file's lines
    // The runs share one home and one game folder, and their logs are joined. The probe tells the
    // runs apart by what it finds: the settings probe writes when "player" reads back empty and
    // otherwise prints what it read.
    int runs = 1;            // a second run in the same home reads what the first kept
    // The default holds one empty name, so that an area without variants still makes one game; an
    // empty list would make none. A name goes unescaped into a Lua string and a shell assignment,
    // so it must have no spaces, quotes or shell signs.
    std::vector<const char*> variants = {""};  // one game each, the probe's VARIANT
    // Runs last, after the scripts are compiled, and can read $VARIANT. Its status is the status
    // of the whole command, so its parts are joined with && to let a failing tool stop the game
    // from being made.
    const char* make = nullptr;  // a shell command run in the game's folder, with real tools
};

// A probe's step is called again on each fixed step until it returns true, so it keeps its
// progress in fields of self. Those fields hold numbers or text, as self.lastX and self.mouse do,
// because a vector kept past its step can read as a later one, which the spatials area shows. The
// physics probe wants ten slow steps in a row, since a crate can be slow for a single step without
// being at rest.
const Area kAreas[] = {
    {"entities", "",
     R"(
function Probe:begin()
    say("the first scene's root is", self.scene:getId())
    say("findEntity finds a crate", self.world:findEntity("crate-1") ~= nil)
    self.loose = self.scene:createChildEntity("crate", "loose", Vec3(3, -2, 5))
    self.built = self.scene:createChildEntity("crate", "built", Vec3(4, -2, 5))
    say("construct", self.built:construct())
    self.kept = self.scene:createChildEntity("crate", "kept")
    self.kept:markForDeletion()
    local doomed = self.scene:createChildEntity("crate", "doomed")
    doomed:construct()
    doomed:markForDeletion()
    local camera = self.scene:getChildById("camera"):getComponentByName("camera")
    camera:setPropertyByName("fov", 40)
    say("setPropertyByName reads back", num(camera:getPropertyByName("fov")))
    local lamp = self.scene:getChildById("lamp"):getComponentByType(OmniLightComponent.TYPE)
    lamp:setPropertyByName("light-layer", 3000000000)
    say("a uint of 2^31 or more reads back negative", lamp:getPropertyByName("light-layer"))
end
function Probe:step()
    if self.steps < 60 then return false end
    say("markForDeletion lets a constructed entity go", self.scene:getChildById("doomed") == nil)
    say("markForDeletion keeps an entity never constructed", self.scene:getChildById("kept") ~= nil)
    say("an entity not constructed stays", vec(self.loose:getWorldPosition()))
    say("a constructed crate falls", self.built:getWorldPosition()[2] < 4)
    return true
end
)"},
    {"spatials", R"("entity": {"id": "holder", "component": {"type": "spatial", "position": "1,1,1"},
                   "entity": {"id": "held", "component": {"type": "spatial"}}},
                   "entity": {"id": "mover", "component": {"type": "spatial"}},)",
     R"(
function Probe:step()
    local mover = self.scene:getChildById("mover")
    if self.steps == 1 then
        self.kept = Vec3(1, 2, 3)
        mover:setLocalPosition(Vec3(2, 3, 1))
        say("setLocalPosition reads back in its step", vec(mover:getLocalPosition()))
        local held = self.scene:getChildById("holder"):getChildById("held")
        held:setWorldPosition(Vec3(3, 1, 1))
        say("setWorldPosition is kept in the parent's space", vec(held:getLocalPosition()))
    elseif self.steps == 2 then
        for i = 1, 64 do Vec3(7, 8, 9) end
        say("a vector kept past its step reads a later one", vec(self.kept) ~= "1.00,2.00,3.00")
        mover:resetLocalPosition(Vec3(-4, 0, 1))
    elseif self.steps == 4 then
        say("resetLocalPosition is drawn there at once", vec(mover:getRenderPosition()))
        return true
    end
    return false
end
)"},
    {"world", "",
     R"(
function Probe:step()
    if self.steps < 2 then return false end
    local world = self.world
    say("getScreenPixelSize", vec(world:getScreenPixelSize(), 2))
    say("getScreenPhysicalSize counts 72 pixels an inch", vec(world:getScreenPhysicalSize(), 2))
    local same = false
    for i = 1, 5 do same = same or world:generateProfileId() == world:generateProfileId() end
    say("generateProfileId within a millisecond repeats", same)
    say("getLayerIdByName", world:getLayerIdByName("interface") .. "," .. world:getLayerIdByName("sky"))
    say("getGameConfigString", world:getGameConfigString("device-configs", "desktop", "tags"))
    return true
end
)",
     {{"game-config.json", "\"fixed-step-ms\":\t16", "\"fixed-step-ms\": 16, \"screen-pixels-per-inch\": 144"}}},
    {"containers", "",
     R"(
function Probe:begin()
    self.save = self:getContainerManager():get("my-save")
end
function Probe:step()
    local save = self.save
    if self.saving then
        if save:isCompleted() then say("saveAs completes", true) end
        return save:isCompleted() or save:hasFailed()
    end
    if save:notFound() then
        say("the first run finds no save", true)
        save:setInt(save:getRootSlot(), "best", 7)
        save:saveAs("my-save")
        self.saving = true
    elseif save:isCompleted() then
        say("the second run reads the save", save:getInt(save:getRootSlot(), "best", 0))
        return true
    end
    return save:hasFailed()
end
)",
     {}, "", 2},
    {"settings", "",
     R"(
function Probe:step()
    local world = self.world
    local name = world:readSettingsString("player", "")
    if name == "" then
        world:writeSettingsString("player", "Ada")
        world:writeSettingsBool("music", true)
        say("the first run finds no settings", true)
    else
        say("the second run reads the string", name)
        say("the second run reads the bool", world:readSettingsBool("music", false))
    end
    return true
end
)",
     {}, "", 2},
    {"input", "",
     R"(
function Probe:input()
    local world = self.world
    if world:isKeyDown("space") then self.down = true end
    if world:isKeyPressed("space") then self.pressed = (self.pressed or 0) + 1 end
    local mouse = world:getMousePosition()
    if mouse[0] ~= 0 then self.mouse = vec(mouse, 2) end
    if world:getNumClicks() > 0 then self.click = vec(world:getClickPosition(0), 2) end
    local wheel = world:getWheelDelta()
    if wheel[0] ~= 0 or wheel[1] ~= 0 or wheel[2] ~= 0 then self.wheel = vec(wheel) end
end
function Probe:step()
    if self.frames < 16 then return false end
    say("isKeyDown sees the held key", self.down)
    say("isKeyPressed holds for the frame of its release", self.pressed)
    say("the mouse at window point 80,60 of 320x240", self.mouse)
    say("a click at window point 240,60", self.click)
    say("the wheel", self.wheel)
    return true
end
)",
     {}, "3 keydown Space\n5 keyup Space\n7 mousemove 80 60\n9 mousedown left 240 60\n10 mouseup left 240 60\n"
         "12 wheel 0 1\n"},
    {"camera", "",
     R"(
function Probe:step()
    if self.steps < 5 then return false end
    local camera = self.scene:getChildById("camera"):getComponentByType(CameraComponent.TYPE)
    camera:updateViewportWorldState()
    local seen, at = camera:getScreenPos(Vec3(0, 0, -0.1))
    say("getScreenPos of the point looked at", tostring(seen) .. " " .. vec(at, 2))
    local behind, there = camera:getScreenPos(Vec3(0, -20, 6))
    say("getScreenPos of a point behind", tostring(behind) .. " " .. vec(there, 2))
    local start, direction = camera:getRayAtScreenPos(Vec2(0, 0))
    say("getRayAtScreenPos through the centre", vec(direction))
    local eye = self.scene:getChildById("camera"):getWorldPosition()
    say("getRayAtScreenPos starts on the near plane, metres from the eye", num(Vec3.length(start - eye)))
    local near = camera:getScreenPos(eye + direction * 0.4)
    say("getScreenPos of a point 0.4 m ahead, past the near plane", tostring(near))
    return true
end
)",
     {{"templates/start.json", "\"near\": 0.5", "\"near\": 0.1"}}},
    {"lights and materials", "",
     R"(
function Probe:step()
    if self.steps == 1 then
        local lamp = self.scene:getChildById("lamp"):getComponentByType(OmniLightComponent.TYPE)
        local floor = self.scene:getChildById("floor"):getMaterialComponent()
        if VARIANT == "material-set" then
            floor:setColor(Vec4(1, 0, 0, 1))
            say("setColor changes getColor", vec(floor:getColor(), 4))
        elseif VARIANT == "material-reset" then
            floor:resetColor(Vec4(1, 0, 0, 1))
        elseif VARIANT == "light-set" then
            lamp:setIntensity(0)
            say("setIntensity changes getIntensity", num(lamp:getIntensity()))
        elseif VARIANT == "light-reset" then
            lamp:resetIntensity(0)
        end
    end
    return self.steps == 10
end
)",
     {}, "", 1, {"none", "material-set", "material-reset", "light-set", "light-reset"}},
    {"sound", R"("entity": {"id": "music", "component": {"type": "audio-player", "resource-ids": "theme",
                                                         "fade-duration": 0}},)",
     R"(
function Probe:step()
    if self.steps == 1 then
        if VARIANT == "chime" then
            self.scene:getChildById("chime"):getComponentByType(SoundComponent.TYPE):play(0)
        elseif VARIANT ~= "silence" then
            self.scene:getChildById("music"):getComponentByType(AudioPlayerComponent.TYPE):changeBackgroundMusic(0, 1)
        end
    end
    return self.steps == 100
end
)",
     {}, "", 1, {"silence", "chime", "music", "music-ogg"},
     "mkdir -p Music && sox -n -r 44100 -c 2 music.wav synth 3 sine 440 && "
     "if [ \"$VARIANT\" = music-ogg ]; then sox music.wav Music/theme.ogg; "
     "else ffmpeg -loglevel error -i music.wav -c:a aac Music/theme.m4a; fi && rm music.wav"},
    {"physics bodies", R"("entity": {"id": "hero", "component": {"type": "spatial", "position": "3,-2,1"},
                          "component": {"type": "character", "radius": 0.5}},)",
     R"(
function Probe:step()
    local crate = self.scene:getChildById("crate-2")
    local body = crate:getComponentByType(PhysicsComponent.TYPE)
    local hero = self.scene:getChildById("hero")
    local character = hero:getComponentByType(BulletCharacterControllerComponent.TYPE)
    if self.steps == 1 then
        say("CharacterComponent.TYPE", CharacterComponent.TYPE)
        local p = character:getPosition()
        say("the character starts at its entity", string.format("%.1f,%.1f", p[0], p[1]))
        character:setWalkDirection(Vec3(2, 0, 0))
        return false
    end
    local speed = Vec3.length(body:getLinearVelocity())
    self.still = speed < 0.01 and (self.still or 0) + 1 or 0
    if self.steps < 60 or self.still < 10 then return false end
    say("a moving body falls and its entity follows", num(crate:getWorldPosition()[2]))
    body:applyImpulse(Vec3(0, 0, 20), Vec3(0, 0, 0))
    say("applyImpulse adds impulse / mass to the velocity", num(body:getLinearVelocity()[2]))
    say("the character walks in the physics world", character:getPosition()[0] > 4)
    say("the character's entity stays", vec(hero:getWorldPosition()))
    return true
end
)"},
    {"navigation", R"("entity": {"id": "ground", "component": {"type": "spatial", "position": "10,10,0"},
                      "component": {"type": "nav-tile-mesh", "nav-mesh": "ground"},
                      "component": {"type": "nav-tile"}},
                      "entity": {"id": "walker", "component": {"type": "spatial", "position": "12.5,12.5,0"},
                      "component": {"type": "navigation"}},)",
     R"(
function Probe:step()
    local walker = self.scene:getChildById("walker")
    local agent = walker:getComponentByType(NavigationComponent.TYPE)
    if self.steps == 1 then say("an agent starts at the world's origin", vec(agent:getPosition())) end
    if not self.asked then
        if NavigationManager(self.world):isLoading() or agent:getTileAt(Vec3(12.5, 12.5, 0)) == nil then
            return false
        end
        say("off every tile calculatePath asks nothing", agent:calculatePath(Vec3(16.5, 16.5, 0)))
        agent:resetPosition(walker:getWorldPosition())
        say("placed at its entity calculatePath asks", agent:calculatePath(Vec3(16.5, 16.5, 0)))
        self.asked = true
        return false
    end
    if not agent:hasPath() then return false end
    agent:cancelPath()
    say("cancelPath keeps a path that has arrived", agent:hasPath())
    agent:move(2)
    local walked = Vec3.distance(agent:getPosition(), Vec3(12.5, 12.5, 0))
    say("move walks the agent at most that far along its path", walked > 1.5 and walked < 2.01)
    say("the agent's entity stays", vec(walker:getWorldPosition()))
    return true
end
)",
     {}, "", 1, {""},
     "printf 'v 0 0 0\\nv 8 0 0\\nv 8 8 0\\nv 0 8 0\\nvn 0 0 1\\n"
     "f 1//1 2//1 3//1\\nf 1//1 3//1 4//1\\n' > ground.obj && "
     "ctmconv ground.obj meshes/ground.ctm > /dev/null && rm ground.obj"},
    {"path and spatial animation",
     R"("entity": {"id": "rail", "component": {"type": "spatial", "position": "0,-3,1"},
                   "component": {"type": "path", "path": "rail-end"}},
        "entity": {"id": "rail-end", "component": {"type": "spatial", "position": "4,-3,1"}},
        "entity": {"id": "rider", "component": {"type": "spatial"},
                   "component": {"type": "path-animation", "speed": 2}},
        "entity": {"id": "looper", "component": {"type": "spatial"},
                   "component": {"type": "path-animation", "speed": 2, "repeat": true}},
        "entity": {"id": "mill", "component": {"type": "spatial"},
                   "component": {"type": "skeletal-animation", "skeleton-root": "sails", "animation-ids": "slide",
                                 "animation-frames": "0,1"},
                   "entity": {"id": "sails", "component": {"type": "spatial"},
                              "component": {"type": "spatial-animation", "animation-asset": "slide",
                                            "channel-name": "sails"}}},)",
     R"(
function Probe:step()
    local mill = self.scene:getChildById("mill")
    local skeleton = mill:getComponentByType(SkeletalAnimationComponent.TYPE)
    if self.steps == 1 then
        local rider = self.scene:getChildById("rider")
        local animation = rider:getComponentByType(PathAnimationComponent.TYPE)
        animation:setPath(self.scene:getChildById("rail"))
        animation:play(1)
        say("play(t) puts the entity t seconds along the path", vec(rider:getLocalPosition()))
        animation:stop()
        local looper = self.scene:getChildById("looper"):getComponentByType(PathAnimationComponent.TYPE)
        looper:setPath(self.scene:getChildById("rail"))
        looper:play(0)
        skeleton:changeAnimation("slide", 0, 0, false)
        return false
    end
    local x = self.scene:getChildById("looper"):getLocalPosition()[0]
    self.jumped = self.jumped or (self.lastX ~= nil and self.lastX > 3 and x < 1)
    self.lastX = x
    if skeleton:isAtEnd() and not self.ended then
        self.ended = true
        say("a spatial animation ends at its channel's last key", vec(mill:getChildById("sails"):getLocalPosition()))
    end
    if not (self.ended and self.jumped) then return false end
    say("repeat jumps back to the path's start", true)
    return true
end
)",
     {{"animations/slide.json", nullptr,
       R"({"animation": {"duration": 1, "rate": 1, "channel": {"name": "sails",
           "position_track": {"key": {"time": 0, "value": "0,0,1"}, "key": {"time": 1, "value": "4,0,1"}}}}})"}}},
    {"text", "",
     R"(
function Probe:step()
    local text = self.scene:getChildById("message"):getComponentByType(TextDataComponent.TYPE)
    if self.steps == 1 then
        text:setPropertyByName("text", "Hello")
        say("the text reads back", text:getPropertyByName("text"))
        return false
    end
    if not text:isTextReady() then return false end
    say("the text is laid out", true)
    return true
end
)"},
};

// What the probe printed in an area: "effect <claim> = <value>".
struct Said {
    // The row is looked for in the joined logs of all the area's variants and runs, so it is
    // enough that one of them prints it.
    const char* area;
    // Must equal the first argument of the probe's say call, letter for letter.
    const char* claim;
    // The text as printed, not a number: num and vec give two decimals, so 40 is "40.00", while
    // values passed straight to say go through tostring, which makes a missing one "nil".
    const char* value;
};

// Values worked out from the probes: 3000000000 - 2^32 = -1294967296; the held entity at world
// 3,1,1 under a parent at 1,1,1 is at 2,0,0; 320 pixels * 25.4 / 72 = 112.89 millimetres, though
// the area's edit sets 144 pixels an inch; window point 80,60 gives 80 / 320 * 2 - 1 = -0.50 and 1
// - 60 / 240 * 2 = 0.50; one second at speed 2 along the rail from x = 0 gives x = 2. A claim that
// is printed but has no row here is not checked.
const Said kSaid[] = {
    {"entities", "the first scene's root is", "scene-root"},
    {"entities", "findEntity finds a crate", "true"},
    {"entities", "construct", "true"},
    {"entities", "setPropertyByName reads back", "40.00"},
    {"entities", "a uint of 2^31 or more reads back negative", "-1294967296"},
    {"entities", "markForDeletion lets a constructed entity go", "true"},
    {"entities", "markForDeletion keeps an entity never constructed", "true"},
    {"entities", "an entity not constructed stays", "3.00,-2.00,5.00"},
    {"entities", "a constructed crate falls", "true"},
    {"spatials", "setLocalPosition reads back in its step", "2.00,3.00,1.00"},
    {"spatials", "setWorldPosition is kept in the parent's space", "2.00,0.00,0.00"},
    {"spatials", "a vector kept past its step reads a later one", "true"},
    {"spatials", "resetLocalPosition is drawn there at once", "-4.00,0.00,1.00"},
    {"world", "init sees a screen of", "0.00,0.00"},
    {"world", "getScreenPixelSize", "320.00,240.00"},
    {"world", "getScreenPhysicalSize counts 72 pixels an inch", "112.89,84.67"},
    {"world", "generateProfileId within a millisecond repeats", "true"},
    {"world", "getLayerIdByName", "1,255"},
    {"world", "getGameConfigString", "mac"},
    {"containers", "the first run finds no save", "true"},
    {"containers", "saveAs completes", "true"},
    {"containers", "the second run reads the save", "7"},
    {"settings", "the first run finds no settings", "true"},
    {"settings", "the second run reads the string", "Ada"},
    {"settings", "the second run reads the bool", "true"},
    {"input", "isKeyDown sees the held key", "true"},
    {"input", "isKeyPressed holds for the frame of its release", "1"},
    {"input", "the mouse at window point 80,60 of 320x240", "-0.50,0.50"},
    {"input", "a click at window point 240,60", "0.50,0.50"},
    {"input", "the wheel", "0.00,1.00,0.00"},
    {"camera", "getScreenPos of the point looked at", "true 0.00,0.00"},
    {"camera", "getScreenPos of a point behind", "false 0.00,0.00"},
    {"camera", "getRayAtScreenPos through the centre", "0.00,0.85,-0.52"},
    {"camera", "getRayAtScreenPos starts on the near plane, metres from the eye", "0.10"},
    {"camera", "getScreenPos of a point 0.4 m ahead, past the near plane", "false"},
    {"lights and materials", "setColor changes getColor", "1.00,0.00,0.00,1.00"},
    {"lights and materials", "setIntensity changes getIntensity", "0.00"},
    {"physics bodies", "CharacterComponent.TYPE", "nil"},
    {"physics bodies", "the character starts at its entity", "3.0,-2.0"},
    {"physics bodies", "a moving body falls and its entity follows", "0.50"},
    {"physics bodies", "applyImpulse adds impulse / mass to the velocity", "10.00"},
    {"physics bodies", "the character walks in the physics world", "true"},
    {"physics bodies", "the character's entity stays", "3.00,-2.00,1.00"},
    {"navigation", "an agent starts at the world's origin", "0.00,0.00,0.00"},
    {"navigation", "off every tile calculatePath asks nothing", "false"},
    {"navigation", "placed at its entity calculatePath asks", "true"},
    {"navigation", "cancelPath keeps a path that has arrived", "true"},
    {"navigation", "move walks the agent at most that far along its path", "true"},
    {"navigation", "the agent's entity stays", "12.50,12.50,0.00"},
    {"path and spatial animation", "play(t) puts the entity t seconds along the path", "2.00,-3.00,1.00"},
    {"path and spatial animation", "a spatial animation ends at its channel's last key", "4.00,0.00,1.00"},
    {"path and spatial animation", "repeat jumps back to the path's start", "true"},
    {"text", "the text reads back", "Hello"},
    {"text", "the text is laid out", "true"},
};

// Two runs' last pictures: whether they differ (a share of pixels, not noise).
struct Pictures {
    // Together with a variant's name this picks one game; both pictures of a row come from the
    // same area.
    const char* area;
    const char* variant;
    // The variant to compare with. In the rows below it is "none", whose probe changes neither the
    // material nor the light.
    const char* against;
    // True asks for more than 1 % of the pixels to differ, false for less than 0.01 %. Of the
    // 76800 pixels of a 320x240 picture that is more than 768, or at most 7; a share in between
    // fails either way.
    bool differ;
};

// The set and reset variants pass the same values, so a pair of rows shows the difference between
// the two calls alone. The "false" rows do not come from a call that was ignored: kSaid also asks
// that getColor and getIntensity return the new values.
const Pictures kPictures[] = {
    {"lights and materials", "material-set", "none", false},  // not "animated": drawn as before
    {"lights and materials", "material-reset", "none", true},
    {"lights and materials", "light-set", "none", false},
    {"lights and materials", "light-reset", "none", true},
};

// Whether a run's recorded sound is heard.
struct Heard {
    const char* area;
    const char* variant;
    // Compared with whether the recording's peak is above kSilence, so a row can fail in both
    // directions.
    bool loud;
};

// The silence row is the baseline: it shows that the yard makes no sound by itself, so what the
// chime and music rows hear comes from the probe's call. Both music variants encode the same
// three-second tone and make the same call; only the file's format and name differ.
const Heard kHeard[] = {
    {"sound", "silence", false},
    {"sound", "chime", true},
    {"sound", "music", true},       // Music/<id>.m4a
    {"sound", "music-ogg", false},  // only the .m4a name is looked for
};

// One game of an area's variant, made from the crate yard.
class AreaGame {
public:
    // Only stores the reference and the pointer, so both must outlive the game; entries of kAreas
    // do. The files appear in make, which must succeed before play, and picture and sound are of
    // use only after play.
    AreaGame(const Area& area, const char* variant) : area_(area), variant_(variant) {}

    // Copies and changes the yard; false (with a failure) when a step did not work.
    bool make() const {
        // Copies the folder's contents into the temporary folder. This overload throws on an
        // error, and a file that is already there counts as one, so make can be called only once
        // on a game.
        fs::copy(kCrateYard, game_.path(), fs::copy_options::recursive);
        // The build file is no part of the game being played. A yard without one is no error here,
        // as remove then just returns false.
        fs::remove(game_.file("CMakeLists.txt"));
        // The probe and the area's entities go before the camera; the probe's class is listed first.
        const char* const camera = "\"entity\":\t{\n\t\t\t\"id\":\t\"camera\"";
        // Ends with the camera text that the edit searches for, so the replacement puts the camera
        // back after the new entities. The probe becomes a child of the scene's root, which is why
        // its init finds the scene with getParent. The string must stay alive until the edits are
        // applied, as the first one holds its c_str().
        const std::string entities =
            R"("entity": {"id": "probe", "component": {"type": "script", "class": "Probe"}},)" +
            std::string(area_.entities) + camera;
        // The common edits come first and the area's are appended, and each reads the file as the
        // one before left it. For the camera area, start.json is rewritten twice: once for the
        // probe, then for the near plane.
        std::vector<Edit> edits = {
            {"templates/start.json", camera, entities.c_str()},
            {"scripts.json", "\"includes\":\t{", "\"includes\":\t{\"include\": {\"id\": \"Probe\"},"},
        };
        for (const Edit& edit : area_.edits) edits.push_back(edit);
        for (const Edit& edit : edits)
            if (!apply(edit)) return false;
        // The order matters to Lua: a local is visible only below its declaration, so the area's
        // methods see Probe, say and VARIANT, while the prelude's own functions cannot read
        // VARIANT.
        const std::string probe = std::string(kProbePrelude) + "local VARIANT = \"" + variant_ + "\"\n" + area_.probe;
        writeAll(game_.file("scripts/Probe.lua"), probe);
        // Compiles each script to bytecode, scripts/Probe.lua becoming LuaBin/Probe.lb, so the
        // probe must be written before this runs. The -g keeps debug information. A shell loop
        // returns the status of its last round only; without "|| exit 1" a syntax error in an
        // earlier script would go unnoticed.
        std::string command = "cd '" + game_.path() + "' && mkdir -p LuaBin && for f in scripts/*.lua; do luajit -bg " +
                              "$f LuaBin/$(basename $f .lua).lb || exit 1; done";
        // The assignment is a command of its own, joined with &&. Written directly in front of a
        // command, as in VARIANT=x tool "$VARIANT", the shell would expand $VARIANT before the
        // assignment took effect.
        if (area_.make != nullptr) command += " && VARIANT=" + std::string(variant_) + " && " + area_.make;
        if (std::system(command.c_str()) != 0) {
            ADD_FAILURE() << area_.name << " " << variant_ << ": " << command;
            return false;
        }
        return true;
    }

    // Plays the area's runs one after another and returns them as one: the joined log and a status
    // that is 0 only if every run's was.
    GlimmerfenRun play() const {
        // Written even when the area has no input, because the command line below always names the
        // file.
        writeAll(home_.file("play.input"), area_.input);
        GlimmerfenRun all{0, ""};
        for (int i = 0; i < area_.runs; ++i) {
            // The window size is part of what is tested: the screen sizes, the mouse points and
            // the click in kSaid are worked out for 320x240. Every run is given the same
            // screenshot path, so picture has one file to name however many runs there are.
            const GlimmerfenRun run = home_.run("--headless --frames 3000 --size 320x240 --screenshot " +
                                                    home_.file("shot.png") + " --input " + home_.file("play.input"),
                                                game_.path());
            // A later good run must not hide an earlier bad one: statuses 1 and then 0 give 1. Of
            // several failures the last one's status is kept.
            all.status = run.status != 0 ? run.status : all.status;
            // Joined in the order of the runs, so the claims of the first and the second run are
            // found in one text.
            all.log += run.log;
        }
        return all;
    }

    // Gives a path and does not look whether the file exists; comparePictures reports a picture it
    // cannot use as not comparable.
    std::string picture() const { return home_.file("shot.png"); }
    std::string sound() const { return home_.soundFile(); }

private:
    // Reads and writes the file anew for each edit, so several edits of one file add up. A text
    // that is not found is a test failure naming the text and the file, and nothing is written.
    bool apply(const Edit& edit) const {
        const std::string path = game_.file(edit.file);
        fs::create_directories(fs::path(path).parent_path());
        // A whole new file, replacing one of the same name. With both texts null only the folder
        // is made.
        if (edit.from == nullptr) {
            if (edit.to != nullptr) writeAll(path, edit.to);
            return true;
        }
        std::string text = readAll(path);
        const size_t at = text.find(edit.from);
        if (at == std::string::npos) {
            ADD_FAILURE() << edit.from << " is not in " << edit.file;
            return false;
        }
        // Replaces a single place and does not search again, so the new text may contain the old
        // one, as the camera edit's does.
        text.replace(at, std::string(edit.from).size(), edit.to);
        writeAll(path, text);
        return true;
    }

    const Area& area_;
    const char* variant_;
    // Each game has its own folder and its own home, so games neither find each other's saves and
    // settings nor overwrite each other's pictures.
    TempDir game_;
    DemoHome home_;
};

// Works in stages: make every game, play them all, then check the three tables. The tables come
// last because a row may need the logs or pictures of several games.
TEST(DocumentedEffectsTest, TheFunctionsAGameUsesMostDoWhatThePagesSay) {
    // Held by pointer, so a growing vector does not copy or move a game with its folders. The
    // games live to the end of the test, since the tables read their pictures and recordings after
    // all have been played.
    std::vector<std::unique_ptr<AreaGame>> games;
    // Runs parallel to games: entry i names the area and variant of games[i]. The two must be
    // filled together, as logs and the lookup below use the same index.
    std::vector<std::pair<const Area*, const char*>> named;
    for (const Area& area : kAreas)
        for (const char* variant : area.variants) {
            games.push_back(std::make_unique<AreaGame>(area, variant));
            named.emplace_back(&area, variant);
            // Fatal, unlike the checks after a run: if a game cannot be made, for want of a tool
            // or because the yard's text has changed, the test ends before any is played.
            ASSERT_TRUE(games.back()->make());
        }
    std::vector<size_t> cases(games.size());
    // The cases are plain indices, so that the second function below, which is given only the case
    // and its run, can find both the name and the place for the log.
    for (size_t i = 0; i < cases.size(); ++i) cases[i] = i;
    // Sized before the games are played, so each result has its own slot and the order in which
    // the games finish does not matter.
    std::vector<std::string> logs(games.size());
    playFewAtATime(cases, [&](size_t i) { return games[i]->play(); },
                   [&](size_t i, const GlimmerfenRun& run) {
                       // Adds the area and variant to the failures reported below, which otherwise
                       // would not say which game they belong to.
                       SCOPED_TRACE(std::string(named[i].first->name) + " " + named[i].second);
                       EXPECT_EQ(run.status, 0) << run.log;
                       EXPECT_TRUE(errorLines(run.log).empty()) << run.log;
                       // Reached even after a failed check, because the two above are not fatal;
                       // the claims of a game that ended badly are then still compared.
                       logs[i] = run.log;
                   });
    // Finds a game by the names in a table row. An unknown name is a failure, and 0 is returned
    // only so that the caller has a valid index; what it then compares no longer matters to the
    // result.
    const auto game = [&](const char* area, const char* variant) -> size_t {
        for (size_t i = 0; i < named.size(); ++i)
            if (std::string(named[i].first->name) == area && std::string(named[i].second) == variant) return i;
        ADD_FAILURE() << "no game " << area << " " << variant;
        return 0;
    };
    for (const Said& said : kSaid) {
        // The ending line break makes the match exact: "effect the second run reads the save = 7"
        // is not found in a line that ends in 70. The start and the claim guard the other side.
        const std::string line = std::string("effect ") + said.claim + " = " + said.value + "\n";
        // Joins all variants, as a claim may be printed by just one of them: "setColor changes
        // getColor" comes only from material-set.
        std::string log;  // of the area's games
        for (size_t i = 0; i < named.size(); ++i)
            if (std::string(named[i].first->name) == said.area) log += logs[i];
        EXPECT_NE(log.find(line), std::string::npos) << said.area << ": " << line << log;
    }
    for (const Pictures& pictures : kPictures) {
        const std::string picture = games[game(pictures.area, pictures.variant)]->picture();
        // The 8 is the difference in a colour channel, out of 255, up to which two pixels count as
        // alike.
        const PictureDifference difference =
            comparePictures(picture, games[game(pictures.area, pictures.against)]->picture(), 8);
        // Comes before the share is used, which says nothing when a picture is missing or the
        // sizes differ. Being fatal, it also ends the test before the sound rows.
        ASSERT_TRUE(difference.comparable) << pictures.variant;
        if (pictures.differ) {
            EXPECT_GT(difference.share, 0.01) << pictures.variant;
        } else {
            EXPECT_LT(difference.share, 0.0001) << pictures.variant;
        }
    }
    // Above zero, so that a recording with a trace of signal still counts as silent.
    constexpr double kSilence = 1e-3;
    for (const Heard& heard : kHeard) {
        const double peak = peakAmplitude(games[game(heard.area, heard.variant)]->sound());
        // A silent row holds only on a recording that was read (no file or an unreadable one gives -1).
        EXPECT_GE(peak, 0.0) << heard.variant << ": no recording was read";
        // Comparing the two truth values covers both cases at once: a peak of 0.2 passes a loud
        // row and fails a silent one, and a peak of 0 does the reverse.
        EXPECT_EQ(peak > kSilence, heard.loud) << heard.variant << ": peak " << peak;
    }
}

}  // namespace
}  // namespace vell::test
