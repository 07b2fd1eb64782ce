#include "TestSupport.h"

#include "audio/openal/MusicDecoder.h"
#include "audio/openal/MusicModule.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

namespace vell {
namespace {

const std::string kTrack = test::fixturePath("audio/track.m4a");

// Whether a library of that name ("libavformat") is mapped into this process.
bool libraryMapped(const char* name) {
    return test::readAll("/proc/self/maps").find(std::string("/") + name + ".so") != std::string::npos;
}

// In a fresh process of its own: the program maps no FFmpeg library until a track opens, and an
// empty track name opens nothing.
TEST(MusicModuleTest, FFmpegIsMappedOnlyOnceATrackOpens) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int step = 1;
            if (!libraryMapped("libavformat") && !libraryMapped("libavcodec")) step = 2;
            MusicDecoder decoder;
            if (step == 2 && !decoder.open("") && !libraryMapped("libavformat")) step = 3;
            if (step == 3 && decoder.open(kTrack.c_str()) && libraryMapped("libavformat")) step = 0;
            _exit(step);
        },
        testing::ExitedWithCode(0), "");
}

// A module that is not there, or is no module, is named once and no track opens through it.
TEST(MusicModuleTest, AMissingOrBrokenModuleIsNamedOnceAndOpensNothing) {
    test::TempDir dir;
    const std::string missing = dir.file("vell_music_ffmpeg.so");
    const std::string broken = dir.file("broken.so");
    test::writeAll(broken, "not a shared object\n");
    struct Case {
        std::string path;
        std::string message;  // the report's beginning
    } cases[] = {
        {missing, "The music decoding module vell_music_ffmpeg.so is missing (looked for as " + missing +
                      "): music stays silent"},
        {broken, "The music decoding module " + broken + " does not load ("},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        const char* paths[] = {c.path.c_str()};
        MusicModule module(paths, 1);
        EXPECT_EQ(nullptr, module.api()) << c.path;
        MusicDecoder decoder(&module);
        for (int i = 0; i < 2; ++i) {
            EXPECT_FALSE(decoder.open(kTrack.c_str())) << c.path;
            int16_t out[8];
            EXPECT_EQ(0u, decoder.read(out, 4));
        }
        const std::vector<test::LogRecord> records = log.records();
        ASSERT_EQ(1u, records.size()) << c.path;
        EXPECT_EQ("Music", records[0].module);
        EXPECT_EQ(0u, records[0].message.rfind(c.message, 0)) << records[0].message;
        EXPECT_NE(std::string::npos, records[0].message.find("music stays silent")) << records[0].message;
    }
}

// Run by the next test in a copy of this program (VELL_MUSIC_PROBE set): opens the track through
// the process's own module and prints whether it opened, what was reported and which module files
// are mapped.
TEST(MusicModuleTest, ProbeOpensATrackThroughTheProgramsModule) {
    if (std::getenv("VELL_MUSIC_PROBE") == nullptr) GTEST_SKIP() << "run in a copied program by the next test";
    test::LogCapture log;
    MusicDecoder decoder;
    std::printf("opened %d\n", decoder.open(kTrack.c_str()) ? 1 : 0);
    for (const test::LogRecord& record : log.records()) std::printf("log %s\n", record.message.c_str());
    std::set<std::string> mapped;
    std::istringstream maps(test::readAll("/proc/self/maps"));
    for (std::string line; std::getline(maps, line);)
        if (line.find(kMusicModuleFileName) != std::string::npos) mapped.insert(line.substr(line.find('/')));
    for (const std::string& file : mapped) std::printf("mapped %s\n", file.c_str());
}

// The module is looked for beside the program, then in ../lib/<the program's name> and in
// ../lib/glimmerfen from it, and nowhere else: a copy of this program finds a copied module in the first place that holds one, and one
// with none there plays silent, though a module of that name lies in its current folder, on
// LD_LIBRARY_PATH and in a lib/glimmerfen beside it.
TEST(MusicModuleTest, TheModuleIsFoundOnlyFromTheProgramsOwnFile) {
    namespace fs = std::filesystem;
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string name = kMusicModuleFileName;
    struct Case {
        const char* label;
        std::vector<std::string> modules;  // folders below the case's folder that get a copy of the module
        std::string expected;              // the module file mapped, below the case's folder; empty: none
    } cases[] = {
        {"installed", {"lib/glimmerfen"}, "lib/glimmerfen/" + name},
        {"installed under the program's own name", {"lib/tests_audio_openal"}, "lib/tests_audio_openal/" + name},
        {"own name before the player's", {"lib/glimmerfen", "lib/tests_audio_openal"},
         "lib/tests_audio_openal/" + name},
        {"beside", {"bin"}, "bin/" + name},
        {"beside before installed", {"bin", "lib/glimmerfen"}, "bin/" + name},
        {"elsewhere only", {"work", "libraries", "bin/lib/glimmerfen"}, ""},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        fs::create_directories(dir.file("bin"));
        fs::create_directories(dir.file("work"));
        const std::string program = dir.file("bin/tests_audio_openal");
        fs::copy_file(self, program);
        for (const std::string& folder : c.modules) {
            fs::create_directories(dir.file(folder));
            fs::copy_file(VELL_MUSIC_MODULE_FILE, dir.file(folder + "/" + name));
        }
        const test::ProcessResult run =
            test::runProcess({"env", "-C", dir.file("work"), "VELL_MUSIC_PROBE=1",
                              "LD_LIBRARY_PATH=" + dir.file("libraries"), program,
                              "--gtest_filter=MusicModuleTest.ProbeOpensATrackThroughTheProgramsModule"});
        ASSERT_EQ(0, run.status) << c.label << "\n" << run.output;
        if (c.expected.empty()) {
            EXPECT_NE(std::string::npos, run.output.find("opened 0")) << c.label << "\n" << run.output;
            EXPECT_EQ(std::string::npos, run.output.find("mapped ")) << c.label << "\n" << run.output;
            EXPECT_NE(std::string::npos, run.output.find("The music decoding module " + name +
                                                             " is missing (looked for as " + dir.file("bin/" + name) +
                                                             ", " + dir.file("bin/../lib/tests_audio_openal/" + name) +
                                                             ", " + dir.file("bin/../lib/glimmerfen/" + name) +
                                                             "): music stays silent"))
                << c.label << "\n" << run.output;
        } else {
            EXPECT_NE(std::string::npos, run.output.find("opened 1")) << c.label << "\n" << run.output;
            const std::string mapped = fs::canonical(dir.file(c.expected)).string();
            EXPECT_NE(std::string::npos, run.output.find("mapped " + mapped + "\n")) << c.label << "\n" << run.output;
            EXPECT_EQ(run.output.find("mapped "), run.output.rfind("mapped ")) << c.label << "\n" << run.output;
        }
    }
}

}  // namespace
}  // namespace vell
