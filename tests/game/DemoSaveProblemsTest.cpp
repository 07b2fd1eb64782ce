// Saves the demo cannot use, through whole headless runs. A save that is there but cannot be read
// (a file without read permission, a folder in its place) or is damaged (a failed checksum, a
// checksummed text that is no document) is named in a warning and kept aside, and the run's save
// at Escape is written beside it. A save that cannot be written is said on the yard's screen, and
// the game goes on instead of ending at that Escape.

#include "DemoTestSupport.h"

#include "core/Container.h"
#include "core/ContainerRequest.h"
#include "core/CoreContext.h"
#include "core/DataStream.h"
#include "core/Environment.h"
#include "core/FilePath.h"
#include "core/ImageFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

namespace vell::test {
namespace {

const char* const kSave = "demo-save";
// Space starts a new run, the yard is there well before frame 30; Escape saves and ends the game.
const char* const kStartAndSave = "2 keydown space\n3 keyup space\n30 keydown Escape\n31 keyup Escape\n";

// A file of the engine's verified format holding these bytes, written through the engine.
void writeVerified(const std::string& path, const std::string& text) {
    CoreContext* core = nullptr;
    {
        ScopedEnv folder("VELL_DOCUMENTS_DIR", std::filesystem::path(path).parent_path().string());
        core = CoreContext::create(CoreContextDesc{}, 0);
    }
    MutableDataStream stream;
    stream.write(0, text.data(), static_cast<uint32_t>(text.size()));
    ASSERT_TRUE(core->environment()->writeVerifiedFile(FilePath(path.c_str()), stream));
    CoreContext::destroy(core);
}

struct BadSave {
    const char* name;
    const char* keptAs;  // what the file's name gets after ".json."
    bool folder;         // a folder stands where the save should be
};

class DemoBadSaveTest : public ::testing::TestWithParam<BadSave> {};

TEST_P(DemoBadSaveTest, IsNamedAndKeptAsideAndTheNewSaveIsWrittenBesideIt) {
    const BadSave& bad = GetParam();
    DemoHome home;
    const std::string file = home.documents() + "/" + kSave + ".json";
    const std::string content = "{\"score\": 5}";
    std::string before;
    if (std::string(bad.name) == "mode-000") {
        writeVerified(file, content);
        before = readAll(file);
        ASSERT_EQ(chmod(file.c_str(), 0), 0);
        // A process that may override file modes (root with its usual capabilities) reads it all the
        // same; tools/test.sh plays this case again without those capabilities.
        if (access(file.c_str(), R_OK) == 0)
            GTEST_SKIP() << "this process reads a file of mode 000 all the same; the folder case stands for a "
                            "save that cannot be read";
    } else if (bad.folder) {
        std::filesystem::create_directories(file);
        writeAll(file + "/inside", content);
    } else if (std::string(bad.name) == "checksum") {
        writeAll(file, content + "xxxx");
        before = readAll(file);
    } else {
        writeVerified(file, "{\"score\": ");
        before = readAll(file);
    }

    writeAll(home.file("input"), kStartAndSave);
    const GlimmerfenRun run = home.run("--headless --frames 200 --input " + home.file("input") + " --screenshot " +
                                       home.file("out.png"));
    EXPECT_EQ(run.status, 0) << run.log;
    // The data tree reports the text it cannot parse as an error of its own.
    for (const std::string& error : errorLines(run.log))
        EXPECT_TRUE(std::string(bad.name) == "no-document" && error.rfind("error [JSONDataTree]", 0) == 0) << error;

    const std::string kept = file + "." + bad.keptAs;
    const std::string warning = "warning [ContainerManager] Save " + file;
    const size_t at = run.log.find(warning);
    ASSERT_NE(at, std::string::npos) << "no warning names " << file << "\n" << run.log;
    const std::string line = run.log.substr(at, run.log.find('\n', at) - at);
    EXPECT_NE(line.find("moved aside to " + kept), std::string::npos) << line;

    if (bad.folder) {
        EXPECT_EQ(readAll(kept + "/inside"), content);
    } else {
        chmod(kept.c_str(), 0644);
        EXPECT_EQ(readAll(kept), before) << "the player's file was not kept as it was";
    }
    int32_t status = ContainerStatusIdle;
    Container* save = loadSavedContainer(home.documents(), kSave, status);
    ASSERT_NE(save, nullptr) << "the run's save did not load (status " << status << ")";
    EXPECT_EQ(save->getInt(save->findAttribute(save->getRootSlot(), "runs")), 1);
    save->release();
}

INSTANTIATE_TEST_SUITE_P(Saves, DemoBadSaveTest,
                         ::testing::Values(BadSave{"mode-000", "unreadable", false},
                                           BadSave{"folder", "unreadable", true},
                                           BadSave{"checksum", "corrupt", false},
                                           BadSave{"no-document", "corrupt", false}),
                         [](const ::testing::TestParamInfo<BadSave>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

// The documents folder is a file, so no save can be written. The run that presses Escape at frame
// 30 goes on (the trace has the key of frame 50) and ends at its last frame; its picture differs
// from that of the same run without the Escape only in the line at the bottom of the screen.
TEST(DemoSaveProblemsTest, ASaveThatCannotBeWrittenIsSaidOnScreenAndTheGameGoesOn) {
    DemoHome home;
    std::filesystem::remove_all(home.documents());
    writeAll(home.documents(), "not a folder");
    const std::string start = "2 keydown space\n3 keyup space\n";
    const std::string walk = "50 keydown Left\n51 keyup Left\n";
    writeAll(home.file("escape"), start + "30 keydown Escape\n31 keyup Escape\n" + walk);
    writeAll(home.file("plain"), start + walk);
    const char* const kRun = "--headless --frames 60 --frame-ms 16";

    const GlimmerfenRun escaped = home.run(std::string(kRun) + " --input " + home.file("escape") + " --trace-input " +
                                           home.file("trace") + " --screenshot " + home.file("escape.png"));
    EXPECT_EQ(escaped.status, 0) << escaped.log;
    EXPECT_NE(escaped.log.find("the save could not be written"), std::string::npos) << escaped.log;
    EXPECT_NE(readAll(home.file("trace")).find("50 key arrowleft down"), std::string::npos)
        << "the game ended at the Escape whose save failed";

    const GlimmerfenRun plain = home.run(std::string(kRun) + " --input " + home.file("plain") + " --screenshot " +
                                         home.file("plain.png"));
    EXPECT_EQ(plain.status, 0) << plain.log;
    const PictureDifference difference = comparePictures(home.file("escape.png"), home.file("plain.png"), 8);
    ASSERT_TRUE(difference.comparable);
    EXPECT_GT(difference.share, 0.0005) << "nothing on screen says the save failed";
    // The line is drawn in the bottom tenth of the screen.
    uint32_t elsewhere = 0;
    for (uint32_t y = 0; y < difference.height * 9 / 10; ++y)
        for (uint32_t x = 0; x < difference.width; ++x)
            if (difference.mask[(size_t(y) * difference.width + x) * 4] != 0) ++elsewhere;
    EXPECT_EQ(elsewhere, 0u) << "the pictures differ outside the bottom line";
}

}  // namespace
}  // namespace vell::test
