// The game folder's watcher: each way an editor saves a file is one change, reported once and only
// when the file is whole; folders made later are watched too.

#include "app/linux/FileWatcher.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace vell::test {
namespace {

namespace fs = std::filesystem;

// Each test puts a watcher on a temporary folder, changes files there and compares what the next
// poll lists. The list starts empty at each call, so it holds only what changed since the poll
// before, as paths relative to the watched folder. No test waits between a change and its poll, so
// the watcher has to know of the change by then.
std::vector<std::string> poll(FileWatcher& watcher) {
    std::vector<std::string> changed;
    watcher.poll(changed);
    return changed;
}

// Each case gets a new folder where the file already holds its first text, so there is something
// to rename or remove.
struct SaveCase {
    const char* name;
    std::function<void(const TempDir&)> save;  // saves "scripts/Door.lua" anew
};

TEST(FileWatcherTest, EachWayOfSavingIsOneChangeOfTheFileItself) {
    const SaveCase cases[] = {
        {"in place", [](const TempDir& d) { writeAll(d.file("scripts/Door.lua"), "-- two\n"); }},
        {"in place, written in pieces",
         [](const TempDir& d) {
             // The flush makes two separate writes, but the stream closes once, at the end of the
             // lambda; that makes one report.
             std::ofstream out(d.file("scripts/Door.lua"), std::ios::trunc);
             out << "-- two";
             out.flush();
             out << "\n";
         }},
        {"temporary and rename",
         [](const TempDir& d) {
             // The temporary file is written and closed inside the watched folder too, yet only
             // the name it ends up with may be listed.
             writeAll(d.file("scripts/.Door.lua.tmp"), "-- two\n");
             fs::rename(d.file("scripts/.Door.lua.tmp"), d.file("scripts/Door.lua"));
         }},
        {"delete and create",
         [](const TempDir& d) {
             fs::remove(d.file("scripts/Door.lua"));
             writeAll(d.file("scripts/Door.lua"), "-- two\n");
         }},
        {"backup renamed away, then written",
         [](const TempDir& d) {
             // The backup comes and goes between two polls, so its name must not show up beside
             // the script's.
             fs::rename(d.file("scripts/Door.lua"), d.file("scripts/Door.lua~"));
             writeAll(d.file("scripts/Door.lua"), "-- two\n");
             fs::remove(d.file("scripts/Door.lua~"));
         }},
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::create_directories(dir.file("scripts"));
        writeAll(dir.file("scripts/Door.lua"), "-- one\n");
        // Created after the first text is written: what is there already is no change, as the
        // empty first poll checks.
        std::unique_ptr<FileWatcher> watcher = FileWatcher::create(dir.path());
        ASSERT_NE(watcher, nullptr);
        EXPECT_TRUE(poll(*watcher).empty());
        c.save(dir);
        EXPECT_EQ(poll(*watcher), std::vector<std::string>{"scripts/Door.lua"});
        EXPECT_TRUE(poll(*watcher).empty()) << "reported twice";
    }
}

TEST(FileWatcherTest, AFileIsReportedOnlyOnceItsWriterHasClosedIt) {
    TempDir dir;
    std::unique_ptr<FileWatcher> watcher = FileWatcher::create(dir.path());
    ASSERT_NE(watcher, nullptr);
    std::FILE* file = std::fopen(dir.file("crate.png").c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("half", file);
    // Without the flush the text could still sit in the stdio buffer, and the poll would not be
    // facing a half-written file.
    std::fflush(file);
    EXPECT_TRUE(poll(*watcher).empty()) << "a file still being written was reported";
    std::fputs(" and the rest", file);
    std::fclose(file);
    EXPECT_EQ(poll(*watcher), std::vector<std::string>{"crate.png"});
}

TEST(FileWatcherTest, FoldersMadeLaterAreWatchedWithTheFilesAlreadyInThem) {
    TempDir dir;
    std::unique_ptr<FileWatcher> watcher = FileWatcher::create(dir.path());
    ASSERT_NE(watcher, nullptr);
    // The watched folder itself counts as one.
    EXPECT_EQ(watcher->folderCount(), 1u);
    // Made and filled before the watcher looks: the file's own event came before its folder was watched.
    fs::create_directories(dir.file("textures/stone"));
    writeAll(dir.file("textures/stone/wall.json"), "{}");
    EXPECT_EQ(poll(*watcher), std::vector<std::string>{"textures/stone/wall.json"});
    // The root, textures and textures/stone. The folders are counted but were not listed as
    // changes above.
    EXPECT_EQ(watcher->folderCount(), 3u);
    writeAll(dir.file("textures/stone/wall.json"), "{ }");
    EXPECT_EQ(poll(*watcher), std::vector<std::string>{"textures/stone/wall.json"});

    // A folder renamed in brings its files; renamed away, it is no longer watched.
    TempDir outside;
    // Filled before it is moved in, so no write to the file ever happens below the watched folder;
    // the watcher has to look inside the folder that arrives. The rename needs both temporary
    // folders on one file system.
    fs::create_directories(outside.file("sounds"));
    writeAll(outside.file("sounds/chime.wav"), "RIFF");
    fs::rename(outside.file("sounds"), dir.file("sounds"));
    EXPECT_EQ(poll(*watcher), std::vector<std::string>{"sounds/chime.wav"});
    fs::rename(dir.file("sounds"), outside.file("sounds"));
    // This poll lets the watcher learn that the folder has left, before the file is written at its
    // new place.
    EXPECT_TRUE(poll(*watcher).empty());
    writeAll(outside.file("sounds/chime.wav"), "RIFF again");
    EXPECT_TRUE(poll(*watcher).empty()) << "a folder moved out of the game is still watched";
    // Back to the root, textures and textures/stone.
    EXPECT_EQ(watcher->folderCount(), 3u);
}

TEST(FileWatcherTest, ManyFilesInOnePollAreEachReportedOnceInOrder) {
    TempDir dir;
    std::unique_ptr<FileWatcher> watcher = FileWatcher::create(dir.path());
    ASSERT_NE(watcher, nullptr);
    writeAll(dir.file("b.json"), "1");
    writeAll(dir.file("a.json"), "1");
    writeAll(dir.file("b.json"), "2");
    // The order is that of each file's first change: b.json was written first and last but stands
    // once, in front. Sorting by name or by last write would put a.json first.
    EXPECT_EQ(poll(*watcher), (std::vector<std::string>{"b.json", "a.json"}));
}

TEST(FileWatcherTest, AFolderThatIsNotThereCannotBeWatched) {
    TempDir dir;
    EXPECT_EQ(FileWatcher::create(dir.file("missing")), nullptr);
    // A path that exists but is a plain file is refused just like a missing one.
    writeAll(dir.file("file"), "");
    EXPECT_EQ(FileWatcher::create(dir.file("file")), nullptr);
}

}  // namespace
}  // namespace vell::test
