// A small game played headless twice over one home: a save made in play and read back by a
// "Continue" gives the player the very position and numbers it saved; and a label whose text
// table a script renames mid-game shows the new table's text, as a label made with it does.

#include "DemoTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vell::test {
namespace {

// The first game's camera and a player entity; the Keeper either saves where the player went and
// the numbers it holds, or, when the save is there, puts the player where it was saved. Both runs
// print the values with digits enough to tell every float ("%.9g") and double ("%.17g") apart.
const char* const kKeeperTemplate = R"({"entity": {"id": "start",
    "component": {"type": "script", "class": "Keeper"},
    "entity": {"id": "player", "component": {"type": "spatial"}}}})";

const char* const kKeeper = R"(local Keeper = Component.inheritFrom("ScriptComponent")

local function describe(p, numbers)
    local text = string.format("%.9g %.9g %.9g", p[0], p[1], p[2])
    for i, n in ipairs(numbers) do text = text .. string.format(" %.17g", n) end
    return text
end

function Keeper:init()
    self.player = self:getEntity():getChildById("player")
    self.save = self:getContainerManager():get("numbers")
    self.steps = 0
end

function Keeper:tick(seconds)
    self.steps = self.steps + 1
    if self.done then return end
    local save = self.save
    if save:notFound() then
        -- A walk of uneven steps, so the position has every digit a float can hold.
        local t = self.steps * seconds
        self.player:setLocalPosition(Vec3(1234.56789 + t / 3, math.sin(t) * 7.77, -0.1 - t / 7))
        local numbers = {1 / 3, t / 7, 1e300}
        local root = save:getRootSlot()
        save:setVec3(root, "position", self.player:getLocalPosition())
        for i, n in ipairs(numbers) do save:setNumber(root, "n" .. i, n) end
        save:saveAs("numbers")
        print("saved " .. describe(self.player:getLocalPosition(), numbers))
        self.done = true
    elseif save:isCompleted() then
        local root = save:getRootSlot()
        local p = save:getVec3(root, "position", nil)
        self.player:resetLocalPosition(Vec3(p[0], p[1], p[2]))
        local numbers = {}
        for i = 1, 3 do numbers[i] = save:getNumber(root, "n" .. i, 0) end
        print("restored " .. describe(self.player:getLocalPosition(), numbers))
        self.done = true
    end
end

return Keeper
)";

// What follows "saved " or "restored " in the log, up to the line's end.
std::string printed(const std::string& log, const std::string& word) {
    const size_t at = log.find(word + " ");
    if (at == std::string::npos) return "";
    const size_t from = at + word.size() + 1;
    return log.substr(from, log.find('\n', from) - from);
}

TEST(SavedNumbersTest, APositionAndNumbersSavedInPlayComeBackBitEqualOnContinue) {
    SmallGame game;
    game.addClass("Keeper", kKeeper);
    game.write("templates/start.json", kKeeperTemplate);
    DemoHome home;
    const GlimmerfenRun first = game.play(home, 8);
    ASSERT_EQ(first.status, 0) << first.log;
    const std::string saved = printed(first.log, "saved");
    ASSERT_FALSE(saved.empty()) << first.log;
    const GlimmerfenRun second = game.play(home, 8);
    ASSERT_EQ(second.status, 0) << second.log;
    EXPECT_EQ(printed(second.log, "restored"), saved) << second.log;
    EXPECT_TRUE(errorLines(first.log + second.log).empty()) << first.log << second.log;
}

// A label over the first game's world: an entry of the table its "asset" names, drawn with the
// text style of the crate yard. The Switcher draws the world through viewport 0 and, at its fifth
// step, renames the label's table when it is made to.
std::string labelTemplate(const char* table) {
    return std::string(R"({"entity": {"id": "start",
    "component": {"type": "script", "class": "Switcher"},
    "entity": {"id": "camera", "component": {"type": "spatial", "position": "0,-6,3"},
        "component": {"type": "camera", "fov": 50, "near": 0.5, "far": 50}},
    "entity": {"id": "label", "component": {"type": "spatial"},
        "component": {"type": "font-asset", "asset": "DejaVuSans"},
        "component": {"type": "text-data", "asset": ")") +
           table + R"(", "asset-entry-id": "greeting", "user-text0": "Ada", "font-height": 48},
        "component": {"type": "text-material", "draw-style": "text", "blend": true, "depth-test": false},
        "component": {"type": "image", "layers": "world", "anchor": "-1,1", "override-position": true,
            "position": "-0.9,0.8"}}}})";
}

const char* const kSwitcher = R"(local Switcher = Component.inheritFrom("ScriptComponent")
local SWITCH = false

function Switcher:init()
    local world = self:getWorld()
    world:createViewport(0)
    world:setViewportLayers(0, {"world"})
    world:setViewportRenderTarget(0, 0, 0)
    local camera = self:getEntity():getChildById("camera")
    world:setViewportCamera(0, camera:getComponentByType(CameraComponent.TYPE))
    world:setViewportRenderingOrder({0})
    self.steps = 0
    self.switch = SWITCH
end

function Switcher:preTick(seconds)
    local size = self:getWorld():getScreenPixelSize()
    if size[0] > 0 and size[1] > 0 then self:getWorld():setViewportSize(0, size) end
end

function Switcher:tick(seconds)
    self.steps = self.steps + 1
    if self.steps == 5 and self.switch then
        local label = self:getEntity():getChildById("label")
        label:getComponentByType(TextDataComponent.TYPE):setPropertyByName("asset", "en")
        print("switched to en")
    end
end

return Switcher
)";

struct LanguageRun {
    const char* name;
    const char* table;
    bool switchToEnglish;
};

TEST(LanguageSwitchTest, ALabelWhoseTableAScriptRenamesShowsTheNewTablesText) {
    const LanguageRun runs[] = {{"switched", "de", true}, {"english", "en", false}, {"german", "de", false}};
    std::vector<std::string> shots;
    for (const LanguageRun& run : runs) {
        SCOPED_TRACE(run.name);
        SmallGame game;
        game.write("fonts/DejaVuSans.ttf", readAll(VELL_SOURCE_DIR "/examples/crate-yard/fonts/DejaVuSans.ttf"));
        for (const char* file : {"GLShaders/Text.vert", "GLShaders/Text.frag", "draw-styles/text.json"})
            game.write(file, readAll(std::string(VELL_SOURCE_DIR "/examples/crate-yard/") + file));
        game.write("texts/en.json", R"({"texts": {"entry": {"id": "greeting", "text": "WELCOME, %s"}}})");
        game.write("texts/de.json", R"({"texts": {"entry": {"id": "greeting", "text": "Hallo %s"}}})");
        std::string config = readAll(VELL_FIRST_GAME_DIR "/files-config.json");
        const std::string text = R"({"id": "Text", "paths": [{"path": "texts", "extensions": [".json"], )"
                                 R"("type": "text", "flags": ["source"]}]}, )";
        config.insert(config.find('{', config.find('[')), text);
        game.write("files-config.json", config);
        std::string switcher = kSwitcher;
        if (run.switchToEnglish) switcher.replace(switcher.find("SWITCH = false"), 14, "SWITCH = true");
        game.addClass("Switcher", switcher);
        game.write("templates/start.json", labelTemplate(run.table));
        DemoHome home;
        const GlimmerfenRun played = game.play(home, 30);
        ASSERT_EQ(played.status, 0) << played.log;
        EXPECT_TRUE(errorLines(played.log).empty()) << played.log;
        EXPECT_EQ(occurrences(played.log, "switched to en"), run.switchToEnglish ? 1u : 0u) << played.log;
        const std::string shot = std::string(VELL_GAME_TEST_OUTPUT_DIR) + "/language-" + run.name + ".png";
        std::filesystem::create_directories(VELL_GAME_TEST_OUTPUT_DIR);
        std::filesystem::copy_file(home.file("shot.png"), shot, std::filesystem::copy_options::overwrite_existing);
        shots.push_back(shot);
    }
    const PictureDifference asEnglish = comparePictures(shots[0], shots[1], 8);
    const PictureDifference asGerman = comparePictures(shots[0], shots[2], 8);
    ASSERT_TRUE(asEnglish.comparable && asGerman.comparable);
    EXPECT_LT(asEnglish.share, 0.001) << "the switched label does not show the English text: " << shots[0];
    EXPECT_GT(asGerman.share, 0.001) << "the switched label still shows the German text: " << shots[0];
}

}  // namespace
}  // namespace vell::test
