// Where a copied glimmerfen finds its game: beside itself in game/ (the build folder, a bundle),
// else in ../share/<its own name>/game (an installed tree, where a game is a copy of the player
// under the game's name), both from its own file and whatever the current folder; --resources
// names another; with neither there it names both places and ends.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace vell::test {
namespace {

namespace fs = std::filesystem;

// A link to the program when the folders share a file system (the kernel then names the link as
// the running program's file), else a copy.
void placeProgram(const std::string& where) {
    fs::create_directories(fs::path(where).parent_path());
    std::error_code error;
    fs::create_hard_link(VELL_GLIMMERFEN, where, error);
    if (error) fs::copy_file(VELL_GLIMMERFEN, where);
}

TEST(GlimmerfenLayoutTest, TheGameIsFoundFromTheProgramsOwnFile) {
    struct Case {
        const char* label;
        const char* program;            // below the case's folder
        std::vector<const char*> games;  // folders below the case's folder holding the first game
        std::vector<const char*> empty;  // folders below the case's folder holding nothing
        bool resources;                  // --resources names the first game
        int status;
    } cases[] = {
        {"installed", "bin/glimmerfen", {"share/glimmerfen/game"}, {}, false, 0},
        {"bundled", "glimmerfen", {"game"}, {}, false, 0},
        {"beside before installed", "bin/glimmerfen", {"bin/game"}, {"share/glimmerfen/game"}, false, 0},
        {"named over found", "bin/glimmerfen", {"elsewhere/first-game"}, {"share/glimmerfen/game"}, true, 0},
        {"nowhere", "bin/glimmerfen", {"work/game", "game"}, {}, false, 1},
        {"installed under its own name", "bin/crate-yard", {"share/crate-yard/game"}, {"share/glimmerfen/game"}, false, 0},
        {"another game's folder is not its own", "bin/crate-yard", {"share/glimmerfen/game"}, {}, false, 1},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string program = dir.file(c.program);
        placeProgram(program);
        for (const char* game : c.games) {
            fs::create_directories(dir.file(game));
            fs::copy(VELL_FIRST_GAME_DIR, dir.file(game), fs::copy_options::recursive);
        }
        for (const char* folder : c.empty) fs::create_directories(dir.file(folder));
        fs::create_directories(dir.file("work"));
        std::vector<std::string> command = {"env",
                                            "-u",
                                            "DISPLAY",
                                            "-u",
                                            "WAYLAND_DISPLAY",
                                            "-C",
                                            dir.file("work"),
                                            "LIBGL_ALWAYS_SOFTWARE=1",
                                            "LP_NUM_THREADS=2",
                                            "VELL_DOCUMENTS_DIR=" + dir.file("documents"),
                                            "XDG_CONFIG_HOME=" + dir.file("config"),
                                            program,
                                            "--headless",
                                            "--frames",
                                            "3",
                                            "--screenshot",
                                            dir.file("last.png")};
        if (c.resources) command.insert(command.end(), {"--resources", dir.file("elsewhere/first-game")});
        const ProcessResult run = runProcess(command);
        EXPECT_EQ(c.status, run.status) << c.label << "\n" << run.output;
        if (c.status == 0) {
            EXPECT_TRUE(fs::exists(dir.file("last.png"))) << c.label << "\n" << run.output;
            EXPECT_EQ(std::string::npos, run.output.find("error ")) << c.label << "\n" << run.output;
        } else {
            const std::string folder = fs::canonical(fs::path(program).parent_path()).string();
            EXPECT_NE(std::string::npos,
                      run.output.find("The game's folder is neither " + folder + "/game nor " +
                                      fs::canonical(dir.path()).string() +
                                      "/share/" + fs::path(program).filename().string() +
                                      "/game: name it with --resources DIR"))
                << c.label << "\n" << run.output;
            EXPECT_FALSE(fs::exists(dir.file("last.png"))) << c.label;
        }
    }
}

}  // namespace
}  // namespace vell::test
