// A game developer's mistakes in the files a game reads at start-up, one at a time on a copy of the
// README's first game: each ends the start-up with status 1 after one message that names the
// file and what is wrong with it; a component type the engine does not know is named with its
// hash as it is.

#include "DemoTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace vell::test {
namespace {

namespace fs = std::filesystem;

TEST(FirstGameStartUpTest, AStartUpFileThatCannotBeReadEndsTheGameWithItsCauseAndStatus1) {
    struct Case {
        const char* file;  // under the game's folder
        const char* text;  // null: the file is removed
        const char* cause;  // after the game's folder when it starts with '/'
    };
    const Case cases[] = {
        {"layers.json", "{\"layers\": {\n  \"layer\": \n", "JSON parse error in layers.json at line 3, column 1"},
        {"layers.json", nullptr, "Layer config file not found: layers.json"},
        {"layers.json", "{}", "Invalid layer config file; layers-tag missing in layers.json"},
        {"files-config.json", "{\"types\": [\n  {\"id\": \n", "JSON parse error in files-config.json at line 3, column 1"},
        {"files-config.json", nullptr, "Assets config file not found: files-config.json"},
        {"scripts.json", "{}", "scripts.json has no \"includes\" object."},
        {"LuaBin/Mover.lb", nullptr,
         "scripts.json lists the script Mover, but there is no LuaBin/Mover.lb (compiled from scripts/Mover.lua)"},
        {"templates/start.json", "{}",
         "Could not load templates/start.json: it holds no entity (an \"entity\" object at its top)"},
        {"game-config.json", "{\"device-configs\": \n", "/game-config.json at line 2, column 1"},
        {"game-config.json", "{}",
         "game-config.json has no device config for this machine: no entry of \"device-configs\" tagged \"mac\" or "
         "\"default\""},
        {"scripts.json", "{\"includes\": \n", "/scripts.json at line 2, column 1"},
    };
    DemoHome home;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.text != nullptr ? " holding " + std::string(c.text) : " missing"));
        GameCopy game(VELL_FIRST_GAME_DIR);
        if (c.text != nullptr)
            writeAll(game.file(c.file), c.text);
        else
            fs::remove(game.file(c.file));
        const GlimmerfenRun run = home.run("--headless --frames 3 --screenshot " + home.file("shot.png"), game.path());
        EXPECT_EQ(run.status, 1) << run.log;
        const std::string cause = c.cause[0] == '/' ? "JSON parse error in " + game.path() + c.cause : c.cause;
        EXPECT_EQ(occurrences(run.log, cause), 1u) << run.log;
        // What the missing file leads to is not reported as faults of their own.
        EXPECT_EQ(run.log.find("Asset-type not defined"), std::string::npos) << run.log;
    }
}

TEST(FirstGameStartUpTest, AnAssetTypeMissingFromFilesConfigIsNamed) {
    // The assets config without the "Template" type that the start scene is.
    DemoHome home;
    GameCopy game(VELL_FIRST_GAME_DIR);
    writeAll(game.file("files-config.json"), R"({"types": [
        {"id": "DrawStyle", "paths": [{"path": "draw-styles", "extensions": [".json"], "type": "text", "flags": ["source"]}]},
        {"id": "Mesh", "paths": [{"path": "meshes", "extensions": [".ctm"], "type": "binary", "flags": ["source"]}]}]})");
    const GlimmerfenRun run = home.run("--headless --frames 3 --screenshot " + home.file("shot.png"), game.path());
    EXPECT_EQ(run.status, 1) << run.log;
    EXPECT_NE(run.log.find("Asset-type not defined: Template (2437902325): the assets config lists no such type"),
              std::string::npos)
        << run.log;
}

TEST(FirstGameStartUpTest, AnUnknownComponentTypeIsNamedByItsText) {
    // "spatal" hashes past 2^31: the hash is no help to the reader, and never negative.
    DemoHome home;
    GameCopy game(VELL_FIRST_GAME_DIR);
    std::string scene = readAll(game.file("templates/start.json"));
    scene.replace(scene.find("\"spatial\""), 9, "\"spatal\"");
    writeAll(game.file("templates/start.json"), scene);
    const GlimmerfenRun run = home.run("--headless --frames 3 --screenshot " + home.file("shot.png"), game.path());
    EXPECT_NE(run.log.find("error [entity_io] templates/start.json: entity 'start/camera': there is no component type "
                           "'spatal': component 'spatal' is not made"),
              std::string::npos)
        << run.log;
    EXPECT_EQ(run.log.find("type id"), std::string::npos) << run.log;
}

}  // namespace
}  // namespace vell::test
