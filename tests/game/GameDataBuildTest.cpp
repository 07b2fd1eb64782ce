// The game-data build (cmake/VellGameData.cmake) run by CMake on a small data folder: its output
// holds what its sources hold after every build, whatever came or went since the last.

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace vell::test {
namespace {

namespace fs = std::filesystem;

// Every test gets its own temporary folder with three siblings in it: the data folder, the CMake
// build folder and the output. The constructor writes the data and configures, but builds nothing,
// so a test starts with no output until it runs a build itself.
class GameDataBuildTest : public ::testing::Test {
protected:
    // EXPECT is used here because GoogleTest's ASSERT macros return from the function, which a
    // constructor does not allow. A failed configure therefore does not stop the test body.
    GameDataBuildTest() {
        fs::create_directories(source_ + "/scripts");
        fs::create_directories(source_ + "/templates");
        fs::create_directories(source_ + "/extra");
        // The project is declared with NONE, so configuring it looks for no compiler. It lies
        // beside the data folder, not inside it, and so is not among the files that the tests
        // expect in the output.
        writeAll(dir_.file("CMakeLists.txt"), "cmake_minimum_required(VERSION 3.20)\nproject(data NONE)\n"
                                              "include(" VELL_SOURCE_DIR "/cmake/VellGameData.cmake)\n"
                                              "vell_game_data(data " + source_ + " " + output_ + ")\n");
        writeAll(source_ + "/templates/a.json", "{\"entity\": {\"id\": \"a\"}}\n");
        writeAll(source_ + "/templates/b.json", "{\"entity\": {\"id\": \"b\"}}\n");
        writeAll(source_ + "/extra/notes.txt", "notes\n");
        writeAll(source_ + "/scripts/Good.lua", "local Good = {}\nreturn Good\n");
        writeAll(source_ + "/scripts/Gone.lua", "return 1\n");
        const ProcessResult configured = runProcess({VELL_CMAKE_COMMAND, "-S", dir_.path(), "-B", build_, "-G",
                                                     VELL_CMAKE_GENERATOR,
                                                     "-DCMAKE_MAKE_PROGRAM=" VELL_CMAKE_MAKE_PROGRAM});
        EXPECT_EQ(configured.status, 0) << configured.output;
    }

    // The status is left to the caller, because a build that fails is what one of the tests wants.
    ProcessResult build() const { return runProcess({VELL_CMAKE_COMMAND, "--build", build_}); }

    // The output's files, relative to it, in order.
    std::vector<std::string> outputFiles(const std::string& output) const {
        std::vector<std::string> files;
        // Folders are listed too, with a slash at the end, so an empty folder left behind shows up
        // as a difference. Iteration order is unspecified, hence the sort, which compares bytes:
        // "LuaBin/" comes before "extra/" because capitals sort first.
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(output))
            files.push_back(fs::relative(entry.path(), output).string() + (entry.is_directory() ? "/" : ""));
        std::sort(files.begin(), files.end());
        return files;
    }

    // Must stay declared before the three paths, since members are initialised in order of
    // declaration and these are made from it.
    TempDir dir_;
    const std::string source_ = dir_.file("source");
    const std::string build_ = dir_.file("build");
    const std::string output_ = dir_.file("output");
};

TEST_F(GameDataBuildTest, DeletedSourcesLeaveNoOutputs) {
    ProcessResult built = build();
    ASSERT_EQ(built.status, 0) << built.output;
    // The whole list is compared, so a stray file fails as surely as a missing one. Scripts appear
    // only as chunks: scripts/Good.lua gives LuaBin/Good.lb, and there is no "scripts/" entry.
    EXPECT_EQ(outputFiles(output_), (std::vector<std::string>{"LuaBin/", "LuaBin/Gone.lb", "LuaBin/Good.lb", "extra/",
                                                       "extra/notes.txt", "templates/", "templates/a.json",
                                                       "templates/b.json"}));

    // Three kinds of loss: a copied file whose folder stays, a script whose output has another
    // name and folder, and a folder with all it holds. The test does not configure again, so the
    // build alone has to notice them.
    fs::remove(source_ + "/templates/b.json");
    fs::remove(source_ + "/scripts/Gone.lua");
    fs::remove_all(source_ + "/extra");
    built = build();
    ASSERT_EQ(built.status, 0) << built.output;
    EXPECT_EQ(outputFiles(output_),
              (std::vector<std::string>{"LuaBin/", "LuaBin/Good.lb", "templates/", "templates/a.json"}));
}

TEST_F(GameDataBuildTest, AScriptThatDoesNotCompileLeavesNoChunk) {
    ProcessResult built = build();
    ASSERT_EQ(built.status, 0) << built.output;
    ASSERT_TRUE(fs::exists(output_ + "/LuaBin/Good.lb"));

    // The table is never closed, so the parser meets "return" inside it and the script cannot
    // compile.
    writeAll(source_ + "/scripts/Good.lua", "local Good = {\nreturn Good\n");
    built = build();
    EXPECT_NE(built.status, 0) << built.output;
    EXPECT_NE(built.output.find("scripts/Good.lua"), std::string::npos) << built.output;
    // The chunk of the earlier build must be gone too, or the game would go on running the old
    // script. The chunk of the other script, which still compiles, stays.
    EXPECT_FALSE(fs::exists(output_ + "/LuaBin/Good.lb"));
    EXPECT_TRUE(fs::exists(output_ + "/LuaBin/Gone.lb"));

    writeAll(source_ + "/scripts/Good.lua", "local Good = {}\nreturn Good\n");
    built = build();
    ASSERT_EQ(built.status, 0) << built.output;
    // LuaJIT bytecode begins with the escape byte and "LJ", so this tells a compiled chunk from
    // copied source text.
    EXPECT_EQ(readAll(output_ + "/LuaBin/Good.lb").substr(0, 3), "\x1bLJ");
}

// A game kept as a CMake project of its own, built in a folder inside its own (`-B build`): the
// build folder, game output and all, is never copied into the game, however often it is built.
TEST_F(GameDataBuildTest, ABuildFolderInsideTheGamesFolderIsNoPartOfTheGame) {
    // Here the data folder is itself the project. CMake, not C++, fills in the two variables, so
    // the output lands in build/game under the folder that is being copied.
    writeAll(source_ + "/CMakeLists.txt", "cmake_minimum_required(VERSION 3.20)\nproject(game NONE)\n"
                                          "include(" VELL_SOURCE_DIR "/cmake/VellGameData.cmake)\n"
                                          "vell_game_data(game ${CMAKE_CURRENT_SOURCE_DIR} "
                                          "${CMAKE_CURRENT_BINARY_DIR}/game)\n");
    const std::string inside = source_ + "/build";
    const ProcessResult configured = runProcess({VELL_CMAKE_COMMAND, "-S", source_, "-B", inside, "-G",
                                                 VELL_CMAKE_GENERATOR,
                                                 "-DCMAKE_MAKE_PROGRAM=" VELL_CMAKE_MAKE_PROGRAM});
    ASSERT_EQ(configured.status, 0) << configured.output;
    // The first pass builds without c.json and then adds it; the second pass has to pick it up.
    // The write after the second pass changes nothing that is checked.
    for (int build = 0; build < 2; ++build) {
        const ProcessResult built = runProcess({VELL_CMAKE_COMMAND, "--build", inside});
        ASSERT_EQ(built.status, 0) << built.output;
        // The second build configures again: the first one's output is in the folder by then.
        writeAll(source_ + "/templates/c.json", "{\"entity\": {\"id\": \"c\"}}\n");
    }
    const std::vector<std::string> files = outputFiles(inside + "/game");
    // Paths are relative to the output, so a copied build folder would be listed as "build/" with
    // its contents after it.
    EXPECT_EQ(std::count_if(files.begin(), files.end(), [](const std::string& f) { return f.starts_with("build"); }),
              0);
    // Shows that the second build did bring its output up to date, so the count above is not taken
    // from the first one.
    EXPECT_NE(std::find(files.begin(), files.end(), "templates/c.json"), files.end());
}

}  // namespace
}  // namespace vell::test
