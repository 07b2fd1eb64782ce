#include "TestSupport.h"

#include "audio/openal/MusicDecoder.h"
#include "audio/openal/MusicModule.h"

#include <gtest/gtest.h>

#include <unistd.h>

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

}  // namespace
}  // namespace vell
