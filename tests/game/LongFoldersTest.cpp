// Whole glimmerfen runs with the player's documents and settings at real folders too long for a
// path: each folder is refused and named, the game plays on as with a folder it cannot write, and
// nothing is written, moved or removed anywhere, a folder of the player's own where a cut of the
// path would end included.

#include "DemoTestSupport.h"

#include "core/FilePath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace vell::test {
namespace {

// The run presses space (the yard starts), Escape at frame 30 (the yard saves) and walks at 50.
TEST(LongFoldersTest, FoldersTooLongForAPathAreRefusedAndNamedAndTheGamePlaysOn) {
    struct Case {
        std::string documentsVariable;
        size_t length;
    } cases[] = {{"VELL_DOCUMENTS_DIR", 600}, {"VELL_DOCUMENTS_DIR", 4000}, {"XDG_DATA_HOME", 600},
                 {"XDG_DATA_HOME", 4000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.documentsVariable + " of " + std::to_string(c.length));
        DemoHome home;
        const LongFolder documents(c.length, FilePath::kMaxLength);
        const LongFolder settings(c.length, FilePath::kMaxLength);
        const std::string documentsBefore = documents.listing();
        const std::string settingsBefore = settings.listing();
        writeAll(home.file("input"), "2 keydown space\n3 keyup space\n30 keydown Escape\n31 keyup Escape\n"
                                     "50 keydown Left\n51 keyup Left\n");
        std::vector<std::string> assignments = {c.documentsVariable + "=" + documents.path(),
                                                "XDG_CONFIG_HOME=" + settings.path()};
        // An empty override counts as none.
        if (c.documentsVariable != "VELL_DOCUMENTS_DIR") assignments.push_back("VELL_DOCUMENTS_DIR=");
        const int process =
            home.start({"--headless", "--frames", "60", "--frame-ms", "16", "--input", home.file("input"),
                        "--trace-input", home.file("trace"), "--screenshot", home.file("shot.png")},
                       VELL_GAME_DIR, assignments);
        ASSERT_GT(process, 0);
        EXPECT_EQ(home.finish(process), 0) << home.output();
        const std::string log = home.output();
        const std::string documentsFolder =
            documents.path() + (c.documentsVariable == "XDG_DATA_HOME" ? "/Glimmerfen" : "");
        EXPECT_NE(log.find("The documents folder from " + c.documentsVariable + " '" + documentsFolder.substr(0, 80) +
                           "...' is longer than 507 characters: nothing is read or written there"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("The settings folder from XDG_CONFIG_HOME '" + settings.path().substr(0, 80) +
                           "...' is longer than 507 characters: nothing is read or written there"),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find("the save could not be written"), std::string::npos) << log;
        EXPECT_NE(readAll(home.file("trace")).find("50 key arrowleft down"), std::string::npos)
            << "the game did not play on";
        EXPECT_EQ(documents.listing(), documentsBefore) << "something was written, moved or removed";
        EXPECT_EQ(settings.listing(), settingsBefore) << "something was written, moved or removed";
        EXPECT_TRUE(std::filesystem::is_directory(documents.cutPoint()));
        EXPECT_TRUE(std::filesystem::is_directory(settings.cutPoint()));
        EXPECT_EQ(log.find("runtime error"), std::string::npos) << log;
        EXPECT_EQ(log.find("Sanitizer"), std::string::npos) << log;
    }
}

}  // namespace
}  // namespace vell::test
