// What a game developer meets through glimmerfen runs: script errors that name file and line,
// start-up failures and scenes that cannot be made ending with their cause and status 1, assets
// that fail to load reported once with their file and why, the command line's checks, and the
// README's first game running as it is written.

#include "DemoTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace vell::test {
namespace {

namespace fs = std::filesystem;

class GameDeveloperTest : public ::testing::Test {
protected:
    // A run of frames that presses space at frame 2, which leaves the start screen for the yard.
    GlimmerfenRun runToYard(const std::string& game, uint32_t frames = 30) {
        return home.runPressingSpace(game, frames);
    }

    DemoHome home;
};

TEST_F(GameDeveloperTest, AScriptErrorNamesTheScriptsFileAndLine) {
    // The chunk is compiled by the build as the game's scripts are.
    GameCopy game;
    fs::copy_file(std::string(VELL_FAULTY_SCRIPT_DIR) + "/LuaBin/Faulty.lb", game.file("LuaBin/Faulty.lb"));
    game.yardOf("Faulty");
    const GlimmerfenRun run = runToYard(game.path());
    EXPECT_EQ(run.status, 1) << run.log;
    EXPECT_NE(run.log.find("scripts/Faulty.lua:3: attempt to call method 'getEntiti'"), std::string::npos) << run.log;
}

TEST_F(GameDeveloperTest, StartUpFailuresEndWithTheirCauseAndStatus1) {
    struct Case {
        const char* what;
        void (*spoil)(const GameCopy& game);  // null: an empty folder instead of the game
        const char* cause;                     // after the game's folder when it starts with '/'
        const char* file;                      // named once in the log (null: not checked)
    };
    const Case cases[] = {
        {"an empty folder", nullptr, "/game-config.json", nullptr},
        {"a corrupt start.json",
         [](const GameCopy& game) { writeAll(game.file("templates/start.json"), "{\"entity\": {\n\t\"id\": \n"); },
         "JSON parse error in templates/start.json at line 3, column 1", "templates/start.json"},
        {"a truncated font", [](const GameCopy& game) { game.truncate("fonts/DejaVuSans.ttf", 5000); },
         "Could not load fonts/DejaVuSans.ttf: FreeType cannot open the face", "fonts/DejaVuSans.ttf"},
        {"no scripts.json", [](const GameCopy& game) { fs::remove(game.file("scripts.json")); }, "/scripts.json.",
         nullptr},
        {"a Lua syntax error",
         [](const GameCopy& game) { writeAll(game.file("LuaBin/Demo.lb"), "Demo = {}\nlocal x = = 1\n"); },
         "LuaBin/Demo.lb:2: unexpected symbol near '='", "LuaBin/Demo.lb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameCopy game;
        TempDir empty;
        if (c.spoil != nullptr) c.spoil(game);
        const std::string folder = c.spoil != nullptr ? game.path() : empty.path();
        const GlimmerfenRun run = home.run("--headless --frames 3 --screenshot " + home.file("shot.png"), folder);
        EXPECT_EQ(run.status, 1) << run.log;
        const std::string cause = c.cause[0] == '/' ? folder + c.cause : c.cause;
        EXPECT_EQ(occurrences(run.log, cause), 1u) << run.log;
        if (c.file != nullptr) {
            EXPECT_EQ(occurrences(run.log, c.file), 1u) << run.log;
        }
    }
}

TEST_F(GameDeveloperTest, ASceneThatCannotBeMadeEndsTheGameWithItsCause) {
    GameCopy game;
    writeAll(game.file("templates/yard.json"), "{\"entity\": {\n  \"id\": \"yard\",\n  \"component\": {\"type\": }\n}}\n");
    const GlimmerfenRun run = runToYard(game.path());
    EXPECT_EQ(run.status, 1) << run.log;
    EXPECT_EQ(occurrences(run.log, "JSON parse error in templates/yard.json at line 3, column 25"), 1u) << run.log;
    EXPECT_NE(run.log.find("No scene template yard could be made"), std::string::npos) << run.log;
}

TEST_F(GameDeveloperTest, EachAssetThatFailsToLoadIsReportedOnceWithItsFileAndWhy) {
    // Real files made by real tools, then cut short: the game's crate mesh (ctmconv) and images
    // and a chime made here.
    GameCopy game;
    ASSERT_EQ(std::system(("convert -size 64x64 gradient:red-blue png24:" + game.file("images/crate.png") +
                           " && sox -n -r 22050 -c 1 -b 16 " + game.file("sounds/yard-chime.wav") +
                           " synth 0.3 sine 880")
                              .c_str()),
              0);
    game.truncate("images/crate.png", fs::file_size(game.file("images/crate.png")) / 2);
    game.truncate("images/start-sky.png", fs::file_size(game.file("images/start-sky.png")) / 2);
    game.truncate("sounds/yard-chime.wav", 30);
    game.truncate("meshes/crate.ctm", fs::file_size(game.file("meshes/crate.ctm")) / 2);
    const GlimmerfenRun run = runToYard(game.path(), 40);
    EXPECT_EQ(run.status, 0) << run.log;
    const char* const reports[] = {
        "warning [AssetStorage] Could not load images/start-sky.png: Truncated PNG data",
        "warning [AssetStorage] Could not load images/crate.png: ",
        "warning [AssetStorage] Could not load sounds/yard-chime.wav: not a WAV file, or cut short in its header",
        "warning [AssetStorage] Could not load meshes/crate.ctm: not an OpenCTM file, or cut short",
    };
    for (const char* report : reports) EXPECT_EQ(occurrences(run.log, report), 1u) << report << "\n" << run.log;
    EXPECT_EQ(run.log.find("ctm_error"), std::string::npos) << run.log;

    // A missing image names the files it was looked for in.
    fs::remove(game.file("images/crate.png"));
    const GlimmerfenRun missing = runToYard(game.path(), 40);
    EXPECT_EQ(occurrences(missing.log, "Could not load Bitmap 'crate': no file images/crate.png"), 1u) << missing.log;
}

TEST_F(GameDeveloperTest, TheCommandLineHelpsAndChecksBeforeTheFirstFrame) {
    struct Case {
        const char* arguments;
        int status;
        const char* message;
    };
    const std::string shot = " --screenshot " + home.file("shot.png");
    const Case cases[] = {
        {"--help", 0, "usage: glimmerfen"},
        {"-h", 0, "usage: glimmerfen"},
        {"--headless --frames 1 --screenshot shot.jpg", 2, "--screenshot needs a file name ending in .png"},
        {"--headless --frames 1 --screenshot shot.png --size 9000x10", 2, "each from 1 to 8192"},
        {"--headless --frames 1 --screenshot /no-such-folder/shot.png", 1,
         "Cannot write the picture /no-such-folder/shot.png: folder /no-such-folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const GlimmerfenRun run = home.run(c.arguments);
        EXPECT_EQ(run.status, c.status) << run.log;
        EXPECT_NE(run.log.find(c.message), std::string::npos) << run.log;
    }
    // A trace that cannot be written ends the run, with or without a display, before the game starts.
    for (const char* mode : {"--headless --frames 1", ""}) {
        const std::string arguments = std::string(mode) + (*mode != '\0' ? shot : "") +
                                      " --trace-input /no-such-folder/trace.txt";
        const GlimmerfenRun run = home.run(arguments);
        EXPECT_EQ(run.status, 1) << arguments << "\n" << run.log;
        EXPECT_NE(run.log.find("Cannot write the trace /no-such-folder/trace.txt"), std::string::npos) << run.log;
    }
}

TEST_F(GameDeveloperTest, TheReadmesFirstGameRunsAndMovesItsBox) {
    // The example as the README shows it, compiled by the build, copied into a folder of its own.
    TempDir folder;
    fs::copy(VELL_FIRST_GAME_DIR, folder.path(), fs::copy_options::recursive);
    const std::string early = home.file("early.png");
    const std::string late = home.file("late.png");
    for (const auto& [frames, shot] : {std::pair{"2", early}, std::pair{"60", late}}) {
        const GlimmerfenRun run = home.run(std::string("--headless --frames ") + frames + " --screenshot " + shot,
                                           folder.path());
        EXPECT_EQ(run.status, 0) << run.log;
        EXPECT_TRUE(errorLines(run.log).empty()) << run.log;
        EXPECT_EQ(run.log.find("warning"), std::string::npos) << run.log;
    }
    // The README shows the scene and the script as they are in the tree.
    const std::string readme = readAll(fixturePath("../../README.md"));
    for (const char* file : {"templates/start.json", "scripts/Mover.lua"}) {
        const std::string text = readAll(fixturePath(std::string("../../examples/first-game/") + file));
        ASSERT_FALSE(text.empty()) << file;
        EXPECT_NE(readme.find(text), std::string::npos) << file;
    }
    const PictureDifference moved = comparePictures(late, early, 8);
    ASSERT_TRUE(moved.comparable);
    EXPECT_GT(moved.share, 0.002);
}

}  // namespace
}  // namespace vell::test
