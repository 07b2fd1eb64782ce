// What a run leaves in the user's folders: a window run without a display ends with the advice
// alone (no complaint from SDL's Wayland probe about the runtime folder) and makes no folder; a
// headless run that saves nothing makes no documents folder; a game that names itself saves and
// keeps its settings in folders of its name, made by its first save.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vell::test {
namespace {

namespace fs = std::filesystem;

// The entries below the folder, relative to it.
std::vector<std::string> listing(const std::string& folder) {
    std::vector<std::string> names;
    // A missing folder and an empty one both give an empty list, so tests that care about the
    // difference ask fs::exists. The iterator promises no order among siblings; only a parent is
    // sure to come before what it holds.
    if (!fs::exists(folder)) return names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.push_back(fs::relative(entry.path(), folder).string());
    return names;
}

TEST(GlimmerfenFoldersTest, WithoutADisplayTheWindowSaysSoAloneAndMakesNoFolder) {
    TempDir home;
    // With the XDG folders and the documents folder unset, HOME is what is left to derive a
    // default place from, and it points at the empty folder listed below. XDG_RUNTIME_DIR is unset
    // to provoke the complaint that must not appear.
    const ProcessResult run = runProcess({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "XDG_RUNTIME_DIR",
                                          "-u", "SDL_VIDEODRIVER", "-u", "XDG_DATA_HOME", "-u", "XDG_CONFIG_HOME",
                                          "-u", "VELL_DOCUMENTS_DIR", "HOME=" + home.path(), VELL_GLIMMERFEN,
                                          "--resources", VELL_FIRST_GAME_DIR});
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("No display was found (neither DISPLAY nor WAYLAND_DISPLAY is set). The window needs "
                              "an X11 or Wayland display"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("run glimmerfen --headless --frames N --screenshot FILE.png"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("XDG_RUNTIME_DIR"), std::string::npos) << run.output;
    EXPECT_EQ(listing(home.path()), std::vector<std::string>()) << run.output;
}

TEST(GlimmerfenFoldersTest, AHeadlessRunThatSavesNothingMakesNoDocumentsFolder) {
    TempDir home;
    // Software drawing and the null sound driver make the run independent of the machine's
    // graphics and sound devices. VELL_DOCUMENTS_DIR is unset so that it cannot send documents
    // anywhere but the data folder checked below.
    const ProcessResult run = runProcess({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "VELL_DOCUMENTS_DIR",
                                          "LIBGL_ALWAYS_SOFTWARE=1", "LP_NUM_THREADS=2", "ALSOFT_DRIVERS=null",
                                          "XDG_DATA_HOME=" + home.file("data"), "XDG_CONFIG_HOME=" + home.file("config"),
                                          VELL_GLIMMERFEN, "--resources", VELL_FIRST_GAME_DIR, "--headless",
                                          "--frames", "3", "--screenshot", home.file("last.png")});
    EXPECT_EQ(run.status, 0) << run.output;
    // The picture proves that the frames were really run, so the missing data folder is not just
    // the result of an early end.
    EXPECT_TRUE(fs::exists(home.file("last.png"))) << run.output;
    EXPECT_FALSE(fs::exists(home.file("data"))) << run.output;
}

TEST(GlimmerfenFoldersTest, ANamedGameSavesAndKeepsItsSettingsInFoldersOfItsName) {
    TempDir home;
    const std::string game = home.file("game");
    // A copy, because the configuration and a script are rewritten below and the other tests use
    // the original.
    fs::copy(VELL_FIRST_GAME_DIR, game, fs::copy_options::recursive);
    std::stringstream config;
    config << std::ifstream(game + "/game-config.json").rdbuf();
    std::string named = config.str();
    // Puts the name in as the first member of the outermost object: {"a": 1} becomes {"game-name":
    // "Probe Yard","a": 1}. The trailing comma relies on the object having at least one other
    // member.
    named.insert(named.find('{') + 1, "\"game-name\": \"Probe Yard\",");
    writeAll(game + "/game-config.json", named);
    // Saves a container and a setting once the container's read has ended.
    writeAll(game + "/LuaBin/Mover.lb", R"(local Mover = Component.inheritFrom("ScriptComponent")
function Mover:init()
    self.save = self:getContainerManager():get("probe")
end
function Mover:preTick(seconds)
    local save = self.save
    if self.saved or not (save:isCompleted() or save:notFound() or save:hasFailed()) then return end
    save:setNumber(save:getRootSlot(), "runs", 1)
    save:saveAs("probe")
    self:getWorld():writeSettingsString("probed", "yes")
    self.saved = true
end
)");
    // The run has to last until the container's read has ended and a later preTick has saved; with
    // too few frames neither file would be there.
    const ProcessResult run = runProcess({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "VELL_DOCUMENTS_DIR",
                                          "LIBGL_ALWAYS_SOFTWARE=1", "LP_NUM_THREADS=2", "ALSOFT_DRIVERS=null",
                                          "XDG_DATA_HOME=" + home.file("data"), "XDG_CONFIG_HOME=" + home.file("config"),
                                          VELL_GLIMMERFEN, "--resources", game, "--headless", "--frames", "20",
                                          "--screenshot", home.file("last.png")});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("error "), std::string::npos) << run.output;
    // The space in the game's name becomes a hyphen in the folder's name, for documents and
    // settings alike.
    EXPECT_TRUE(fs::is_regular_file(home.file("data/Probe-Yard/probe.json"))) << run.output;
    EXPECT_TRUE(fs::is_regular_file(home.file("config/Probe-Yard/settings.json"))) << run.output;
    // The whole listing is compared, so a second folder or a leftover temporary file would fail
    // too. Each level has one entry, which makes the order certain.
    EXPECT_EQ(listing(home.file("data")), (std::vector<std::string>{"Probe-Yard", "Probe-Yard/probe.json"}));
    EXPECT_FALSE(fs::exists(home.file("config/Glimmerfen")));
}

}  // namespace
}  // namespace vell::test
