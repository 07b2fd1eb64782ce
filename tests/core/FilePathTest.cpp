#include "TestSupport.h"

#include "core/FilePath.h"

#include <string>
#include <vector>

using namespace vell;

TEST(FilePath, TextIsCutAtItsCapacity) {
    std::string long600(600, 'x');
    FilePath path(long600.c_str());
    EXPECT_EQ(path.length(), 507u);
    EXPECT_EQ(std::string(path.c_str()), std::string(507, 'x'));

    path.append("more");
    path.appendText(".json");
    EXPECT_EQ(path.length(), 507u);

    FilePath exact(long600.c_str(), 600);
    EXPECT_EQ(exact.length(), 507u);
    EXPECT_EQ(FilePath("abc", 2), FilePath("ab"));
}

TEST(FilePath, JoinPutsOneSeparatorBetween) {
    struct Case {
        const char* base;
        const char* part;
        const char* joined;
    } cases[] = {
        {"Contents/Resources/", "layers.json", "Contents/Resources/layers.json"},
        {"data", "a.json", "data/a.json"},
        {"", "a.json", "a.json"},
        {"/", "etc", "/etc"},
        {"data", "", "data"},
        {"data", "./sub/x/", "data/./sub/x/"},
        {"data", "..hidden/x..y", "data/..hidden/x..y"},
    };
    for (const Case& c : cases) EXPECT_STREQ(FilePath::join(c.base, c.part).c_str(), c.joined) << c.base << " + " << c.part;
}

TEST(FilePath, NamesThatLeaveTheFolderAreRefusedWithoutEndingTheProcess) {
    struct Case {
        const char* part;
        const char* message;
    } cases[] = {
        {"/etc", "Trying to append absolute path into FilePath"},
        {"/", "Trying to append absolute path into FilePath"},
        {"..", "Path leaves its folder: .."},
        {"../secret", "Path leaves its folder: ../secret"},
        {"a/../../b", "Path leaves its folder: a/../../b"},
        {"a/..", "Path leaves its folder: a/.."},
        {"a//b", "Invalid path; consecutive slashes"},
    };
    for (const Case& c : cases) {
        test::LogCapture capture;
        FilePath path("saves");
        EXPECT_FALSE(path.append(c.part)) << c.part;
        EXPECT_STREQ(path.c_str(), "saves");
        EXPECT_TRUE(FilePath::join("saves", c.part).isEmpty());
        EXPECT_TRUE(capture.contains("FilePath", c.message)) << c.part;
    }
}

TEST(FilePath, SplitAndParent) {
    struct Case {
        const char* path;
        std::vector<std::string> components;
        const char* parent;
    } cases[] = {
        {"/a/b", {"/", "a", "b"}, "/a/"},
        {"a/b/", {"a", "b"}, "a/"},
        {"/", {"/"}, ""},
        {"", {}, ""},
        {"/a/b/c", {"/", "a", "b", "c"}, "/a/b/"},
        {"a/b/c", {"a", "b", "c"}, "a/b/"},
        {"/a", {"/", "a"}, "/"},
        {"a", {"a"}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> components{"stale"};
        EXPECT_TRUE(FilePath(c.path).split(components)) << c.path;
        EXPECT_EQ(components, c.components) << c.path;
        EXPECT_STREQ(FilePath::parentPath(c.path).c_str(), c.parent) << c.path;
    }
    // The parent keeps its "/", so appending adds no second one.
    FilePath sibling = FilePath::parentPath("saves/slot1.json");
    sibling.append("slot2.json");
    EXPECT_STREQ(sibling.c_str(), "saves/slot2.json");
}

TEST(FilePath, SplittingConsecutiveSlashesFailsWithAReport) {
    for (const char* path : {"a//b", "//a", "/a//"}) {
        test::LogCapture capture;
        std::vector<std::string> components{"stale"};
        EXPECT_FALSE(FilePath(path).split(components)) << path;
        EXPECT_TRUE(components.empty());
        EXPECT_TRUE(FilePath::parentPath(path).isEmpty());
        EXPECT_TRUE(capture.contains("FilePath", "Invalid path; consecutive slashes"));
    }
}

TEST(FilePath, PrefixesAndExtensions) {
    EXPECT_STREQ(FilePath::makeRelative("/x/y/z", "/x").c_str(), "y/z");
    EXPECT_STREQ(FilePath::makeRelative("/x/y/z", "/x/").c_str(), "y/z");
    EXPECT_TRUE(FilePath::makeRelative("/x/y/z", "/x/y/z").isEmpty());
    EXPECT_TRUE(FilePath("/x/y/z").startsWith("/x/y"));
    EXPECT_FALSE(FilePath("/x").startsWith("/x/y"));
    EXPECT_TRUE(FilePath("level.json").endsWith(".json"));
    EXPECT_FALSE(FilePath("json").endsWith(".json"));
    EXPECT_STREQ(FilePath::withoutExtension("a.b.c").c_str(), "a");
    EXPECT_STREQ(FilePath::withoutExtension("plain").c_str(), "plain");
    EXPECT_TRUE(FilePath("/a").isAbsolute());
    EXPECT_FALSE(FilePath("a/").isAbsolute());
    EXPECT_FALSE(FilePath().isAbsolute());
}
