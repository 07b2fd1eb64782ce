/*
 * Checks how a path type of bounded length behaves at its limits and with malformed names. A
 * shared helper states what a path that did not fit must look like, and the tests run it on
 * results of construction, assignment, appending, joining and the static path functions. The
 * remaining tests go through tables of inputs for joining, splitting and taking the parent. Where
 * a refusal must be reported, a log capture is alive around the call, since the message is looked
 * up there.
 */
#include "TestSupport.h"

#include "core/FilePath.h"

#include <string>
#include <vector>

using namespace vell;

// A too-long path holds no text, so nothing can be opened under a cut of it.
void expectTooLong(const FilePath& path, const std::string& what) {
    // Such a path also reads as empty, so only this flag tells it from a path that was never given
    // any text.
    EXPECT_TRUE(path.isTooLong()) << what;
    EXPECT_TRUE(path.isEmpty()) << what;
    EXPECT_STREQ(path.c_str(), "") << what;
    // Unequal even to itself: two names that did not fit both hold "", and must not pass for the
    // same file.
    EXPECT_FALSE(path == path) << what;
}

TEST(FilePath, TextThatDoesNotFitIsRefusedNeverCut) {
    // The two lengths stand on either side of the limit: 507 characters is the longest text held,
    // 508 the shortest refused.
    const std::string fits(507, 'x');
    const std::string over(508, 'x');
    EXPECT_EQ(FilePath(fits).length(), 507u);
    EXPECT_FALSE(FilePath(fits).isTooLong());
    expectTooLong(FilePath(over), "508 characters");
    expectTooLong(FilePath(std::string(4000, 'x')), "4000 characters");
    expectTooLong(FilePath(over.c_str(), 508), "508 bytes");
    // A count below the text's length is the caller's own choice of a prefix, so it gives "ab" and
    // not a refusal.
    EXPECT_EQ(FilePath("abc", 2), FilePath("ab"));

    FilePath assigned("a");
    EXPECT_FALSE(assigned.assign(over.c_str()));
    expectTooLong(assigned, "assigned");
    // Assigning replaces the whole state, so a text that fits clears the mark; appending to a path
    // that is too long does not.
    EXPECT_TRUE(assigned.assign("b"));
    EXPECT_STREQ(assigned.c_str(), "b");
    EXPECT_FALSE(assigned.isTooLong());
}

TEST(FilePath, AnOperationThatDoesNotFitLeavesTheWholePathTooLong) {
    const std::string folder = "/" + std::string(499, 'f');  // 500 characters
    // With asText the part is added as it stands, without a separator: 500 + 7 for ".jsonxx" gives
    // 507 and fits, while one more character gives 508.
    struct Case {
        const char* part;
        bool asText;
        bool fits;
    } cases[] = {
        {"abcdef", false, true},   // 500 + "/" + 6 = 507
        {"abcdefg", false, false},
        {".jsonxx", true, true},
        {".jsonxxx", true, false},
    };
    for (const Case& c : cases) {
        FilePath path(folder);
        const bool done = c.asText ? path.appendText(c.part) : path.append(c.part);
        EXPECT_EQ(done, c.fits) << c.part;
        if (c.fits) {
            EXPECT_EQ(path.length(), 507u) << c.part;
            continue;
        }
        expectTooLong(path, c.part);
        // Too long for good: nothing appended after makes it a path again.
        EXPECT_FALSE(path.append("a"));
        EXPECT_FALSE(path.appendText("a"));
        expectTooLong(path, c.part);
    }

    const FilePath tooLong(std::string(600, 'x'));
    expectTooLong(FilePath::join(tooLong, "save.json"), "a folder too long");
    expectTooLong(FilePath::join("/saves", tooLong), "a name too long joins to no folder");
    expectTooLong(FilePath::join(folder.c_str(), "abcdefg"), "joined");
    expectTooLong(FilePath::parentPath(tooLong), "parent");
    expectTooLong(FilePath::makeRelative(tooLong, "/"), "relative");
    // The old entry shows that a failed split empties the caller's vector instead of leaving
    // earlier components in it.
    std::vector<std::string> components{"stale"};
    EXPECT_FALSE(tooLong.split(components));
    EXPECT_TRUE(components.empty());
    // An empty prefix would match any text, so false here shows that the mark is decided before
    // the text is compared.
    EXPECT_FALSE(tooLong.startsWith(""));
    EXPECT_FALSE(FilePath("/a").startsWith(tooLong));
    EXPECT_FALSE(tooLong.endsWith(""));
}

TEST(FilePath, TextFromOutsideThatDoesNotFitIsNamed) {
    test::LogCapture capture;
    // 600 characters in all; the first 100 are the same letter, so the 80 quoted in the message
    // are all 'n'.
    const std::string name = std::string(100, 'n') + std::string(500, 'm');
    expectTooLong(FilePath::fromOutside(name.c_str(), "The save name"), "from outside");
    const std::string named = "The save name '" + std::string(80, 'n') +
                              "...' is longer than 507 characters: nothing is read or written there";
    EXPECT_TRUE(capture.contains("FilePath", named));
    EXPECT_STREQ(FilePath::fromOutside("fits", "The save name").c_str(), "fits");
    // One record after two calls: the name that fits is returned without a report.
    EXPECT_EQ(capture.size(), 1u);
}

TEST(FilePath, JoinPutsOneSeparatorBetween) {
    // A separator is added only between two parts that are not empty, and only if the base does
    // not end in one. The part's own "./" and trailing "/" are kept, and dots inside a longer
    // name, as in "..hidden", do not count as "..".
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
    // A ".." component is refused even where the path would not climb above the folder: "a/.."
    // would come back to it.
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
        // A new capture for each case, as several share a message and an earlier report would
        // otherwise satisfy a later check.
        test::LogCapture capture;
        FilePath path("saves");
        EXPECT_FALSE(path.append(c.part)) << c.part;
        // Unlike a part that is too long, a refused name leaves the path as it was and usable;
        // join has no earlier path to keep and gives an empty one.
        EXPECT_STREQ(path.c_str(), "saves");
        EXPECT_TRUE(FilePath::join("saves", c.part).isEmpty());
        EXPECT_TRUE(capture.contains("FilePath", c.message)) << c.part;
    }
}

TEST(FilePath, SplitAndParent) {
    // A leading "/" is a component of its own, while a trailing one adds none. The parent drops
    // the last component, so "a/b/" gives "a/", and a path of a single component has an empty
    // parent.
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
    EXPECT_TRUE(sibling.append("slot2.json"));
    EXPECT_STREQ(sibling.c_str(), "saves/slot2.json");
}

TEST(FilePath, SplittingConsecutiveSlashesFailsWithAReport) {
    // The doubled slash is tried in the middle, at the start and at the end.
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
    // The folder may be given with or without its trailing "/": neither form leaves a slash at the
    // front of the result.
    EXPECT_STREQ(FilePath::makeRelative("/x/y/z", "/x").c_str(), "y/z");
    EXPECT_STREQ(FilePath::makeRelative("/x/y/z", "/x/").c_str(), "y/z");
    EXPECT_TRUE(FilePath::makeRelative("/x/y/z", "/x/y/z").isEmpty());
    EXPECT_TRUE(FilePath("/x/y/z").startsWith("/x/y"));
    EXPECT_FALSE(FilePath("/x").startsWith("/x/y"));
    EXPECT_TRUE(FilePath("level.json").endsWith(".json"));
    EXPECT_FALSE(FilePath("json").endsWith(".json"));
    // The cut is at the first dot, not the last, so "a.b.c" loses both of its endings.
    EXPECT_STREQ(FilePath::withoutExtension("a.b.c").c_str(), "a");
    EXPECT_STREQ(FilePath::withoutExtension("plain").c_str(), "plain");
    EXPECT_TRUE(FilePath("/a").isAbsolute());
    EXPECT_FALSE(FilePath("a/").isAbsolute());
    EXPECT_FALSE(FilePath().isAbsolute());
}
