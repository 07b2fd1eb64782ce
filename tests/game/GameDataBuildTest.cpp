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

class GameDataBuildTest : public ::testing::Test {
protected:
    GameDataBuildTest() {
        fs::create_directories(source_ + "/scripts");
        fs::create_directories(source_ + "/templates");
        fs::create_directories(source_ + "/extra");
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

    ProcessResult build() const { return runProcess({VELL_CMAKE_COMMAND, "--build", build_}); }

    // The output's files, relative to it, in order.
    std::vector<std::string> outputFiles() const {
        std::vector<std::string> files;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(output_))
            files.push_back(fs::relative(entry.path(), output_).string() + (entry.is_directory() ? "/" : ""));
        std::sort(files.begin(), files.end());
        return files;
    }

    TempDir dir_;
    const std::string source_ = dir_.file("source");
    const std::string build_ = dir_.file("build");
    const std::string output_ = dir_.file("output");
};

TEST_F(GameDataBuildTest, DeletedSourcesLeaveNoOutputs) {
    ProcessResult built = build();
    ASSERT_EQ(built.status, 0) << built.output;
    EXPECT_EQ(outputFiles(), (std::vector<std::string>{"LuaBin/", "LuaBin/Gone.lb", "LuaBin/Good.lb", "extra/",
                                                       "extra/notes.txt", "templates/", "templates/a.json",
                                                       "templates/b.json"}));

    fs::remove(source_ + "/templates/b.json");
    fs::remove(source_ + "/scripts/Gone.lua");
    fs::remove_all(source_ + "/extra");
    built = build();
    ASSERT_EQ(built.status, 0) << built.output;
    EXPECT_EQ(outputFiles(),
              (std::vector<std::string>{"LuaBin/", "LuaBin/Good.lb", "templates/", "templates/a.json"}));
}

TEST_F(GameDataBuildTest, AScriptThatDoesNotCompileLeavesNoChunk) {
    ProcessResult built = build();
    ASSERT_EQ(built.status, 0) << built.output;
    ASSERT_TRUE(fs::exists(output_ + "/LuaBin/Good.lb"));

    writeAll(source_ + "/scripts/Good.lua", "local Good = {\nreturn Good\n");
    built = build();
    EXPECT_NE(built.status, 0) << built.output;
    EXPECT_NE(built.output.find("scripts/Good.lua"), std::string::npos) << built.output;
    EXPECT_FALSE(fs::exists(output_ + "/LuaBin/Good.lb"));
    EXPECT_TRUE(fs::exists(output_ + "/LuaBin/Gone.lb"));

    writeAll(source_ + "/scripts/Good.lua", "local Good = {}\nreturn Good\n");
    built = build();
    ASSERT_EQ(built.status, 0) << built.output;
    EXPECT_EQ(readAll(output_ + "/LuaBin/Good.lb").substr(0, 3), "\x1bLJ");
}

}  // namespace
}  // namespace vell::test
