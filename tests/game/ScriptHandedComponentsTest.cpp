// Small whole games, copies of the README's first game with their own scene and scripts, that hand
// scripts components of every kind and put a mistake in one entity beside scripted ones.

#include "DemoTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vell::test {
namespace {

// Every component type the game registers at start-up that a template can place ("vehicle",
// "vehicle-wheel", "animation-controller" and "profiler" are not registered); the script checks
// that the tree holds a component of every type the game published a "TYPE" for.
const char* const kPlaceableTypes[] = {
    "spatial", "spatial-animation", "script", "material", "rt-material", "text-material", "mesh-asset",
    "gen-rock-mesh", "static-mesh", "skinned-mesh", "image", "text-data", "billboard", "chain", "particle-system",
    "particle-emitter", "font-asset", "background-control", "skybox", "look-at", "camera", "omni-light", "dir-light",
    "light-animator", "sound", "spatial-sound", "listener", "bone-spatial", "skeletal-animation", "path-animation",
    "path", "collision", "physics", "point-constraint", "hinge-constraint", "slider-constraint", "character",
    "nav-tile", "nav-tile-mesh", "navigation", "audio-player",
};

// Creates the tree of one entity per type (not constructed), hands each component to the script
// by name and sets its first plain property to another value; then asks for every published type.
const char* const kProberScript = R"(local Prober = Component.inheritFrom("ScriptComponent")

local function className(object)
    local class = getmetatable(object).__index
    for name, value in pairs(_G) do
        if value == class then return name end
    end
    return "?"
end

-- The first plain property (a boolean or a number; else a text; else a Vec2 or Vec3) set to
-- another value and read back.
local function changed(value)
    if type(value) == "boolean" then return not value end
    if type(value) == "number" then return value == 0 and 1 or 0 end
    if type(value) == "string" then return "probe" end
    if value[2] == nil then return Vec2(value[0] + 1, value[1]) end
    return Vec3(value[0] + 1, value[1], value[2])
end

local function same(a, b)
    if type(a) ~= "userdata" then return a == b end
    return a[0] == b[0]
end

local function setFirstPlainProperty(component)
    local chosen
    for index = 0, 255 do
        local ok, value = pcall(component.getProperty, component, index)
        if not ok and string.find(value, "Invalid property index") then break end
        local rank = not ok and 4 or (type(value) == "boolean" or type(value) == "number") and 1 or
                     type(value) == "string" and 2 or value[3] == nil and 3 or 4
        if rank < 4 and (chosen == nil or rank < chosen.rank) then chosen = {index = index, rank = rank} end
    end
    if chosen == nil then return "no property" end
    local other = changed(component:getProperty(chosen.index))
    component:setProperty(chosen.index, other)
    if not same(component:getProperty(chosen.index), other) then return "property " .. chosen.index .. " kept" end
    return "set"
end

function Prober:init()
    local all = self:getEntity():createChildEntity("every-type", "all")
    for _, name in ipairs(TYPES) do
        local component = all:getChildById(name):getComponentByName(name)
        print("twin " .. name .. " " .. className(component) .. " " .. setFirstPlainProperty(component))
    end
    for name, value in pairs(_G) do
        if type(value) == "table" and rawget(value, "TYPE") ~= nil then
            local found = all:getAllComponentsInheritedFromRecursive(value.TYPE)
            if #found == 0 then print("no component of " .. name) end
        end
    end
    print("probe ended")
end
)";

TEST(ScriptHandedComponentsTest, EveryPlaceableTypeHasATwinWhosePropertiesScriptsReadAndSet) {
    SmallGame game;
    std::string types = "TYPES = {";
    std::string tree = R"({"entity": {"id": "every-type")";
    for (const char* type : kPlaceableTypes) {
        types += std::string("\"") + type + "\", ";
        const std::string extra = std::string(type) == "script" ? R"(, "class": "Prober")" : "";
        tree += std::string(R"(, "entity": {"id": ")") + type + R"(", "component": {"type": ")" + type + "\"" + extra +
                "}}";
    }
    DemoHome home;
    const GlimmerfenRun run = game.playProber(home, tree + "}}", types + "}\n" + kProberScript);
    EXPECT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(occurrences(run.log, "Class not registered"), 0u) << run.log;
    EXPECT_EQ(occurrences(run.log, "no component of "), 0u) << run.log;
    EXPECT_EQ(occurrences(run.log, "probe ended"), 1u) << run.log;
    for (const char* type : kPlaceableTypes) {
        SCOPED_TRACE(type);
        EXPECT_EQ(occurrences(run.log, std::string("twin ") + type + " "), 1u) << run.log;
    }
    EXPECT_EQ(occurrences(run.log, " set\n"), std::size(kPlaceableTypes)) << run.log;
    // A type without a script class of its own is handed out as its nearest registered class.
    EXPECT_EQ(occurrences(run.log, "twin particle-system RenderableComponent set"), 1u) << run.log;
}

// A trigger that names no script component is reported, and every script beside it, before and
// after it in the scene, still gets its init before its first tick.
TEST(ScriptHandedComponentsTest, ATriggerNamingNoScriptSkipsNoOtherEntitysInit) {
    SmallGame game;
    game.addClass("Keeper", R"(local Keeper = Component.inheritFrom("ScriptComponent")

function Keeper:init()
    self.steps = {count = 0}
    print("init " .. self:getEntity():getId())
end

function Keeper:tick(seconds)
    self.steps.count = self.steps.count + 1
    if self.steps.count == 1 then print("ticked " .. self:getEntity():getId()) end
end
)");
    game.write("templates/start.json", R"({"entity": {"id": "start",
        "entity": {"id": "before", "component": {"type": "script", "class": "Keeper"}},
        "entity": {"id": "trap", "component": {"type": "spatial"},
            "component": {"type": "collision", "is-trigger": true, "trigger-script": "nobody"}},
        "entity": {"id": "after", "component": {"type": "script", "class": "Keeper"}},
        "component": {"type": "script", "class": "Keeper"}}})");

    DemoHome home;
    const GlimmerfenRun run = game.play(home);
    EXPECT_EQ(run.status, 0) << run.log;
    const std::vector<std::string> errors = errorLines(run.log);
    ASSERT_EQ(errors.size(), 1u) << run.log;
    EXPECT_NE(errors[0].find("trap"), std::string::npos) << errors[0];
    for (const char* entity : {"before", "after", "scene-root"}) {
        SCOPED_TRACE(entity);
        EXPECT_EQ(occurrences(run.log, std::string("init ") + entity + "\n"), 1u) << run.log;
        EXPECT_EQ(occurrences(run.log, std::string("ticked ") + entity + "\n"), 1u) << run.log;
    }
    EXPECT_EQ(occurrences(run.log, "Script error"), 0u) << run.log;
}

}  // namespace
}  // namespace vell::test
