#include "TestSupport.h"

#include "core/Hash.h"
#include "core/NamePath.h"

#include <string>
#include <vector>

using namespace vell;

TEST(NamePathTest, ParsesTextForms) {
    struct Case {
        const char* text;
        int32_t steps;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"/", -1, {}},
        {"", 0, {}},
        {"^", 1, {}},
        {"^^/a", 2, {"a"}},
        {"^a", 1, {}},  // the character after the run is skipped whatever it is
        {"a//b", 0, {"a", "", "b"}},
        {"/a/", -1, {"a"}},
        {"/level/door", -1, {"level", "door"}},
        {"arm/hand", 0, {"arm", "hand"}},
        {"^^^/x/y^z", 3, {"x", "y^z"}},
        {"#42", 0, {"#42"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        NamePath path;
        path.append("junk");  // parsing starts afresh
        path.parse(c.text);
        EXPECT_EQ(path.parentSteps(), c.steps);
        ASSERT_EQ(path.size(), c.names.size());
        for (uint32_t i = 0; i < path.size(); ++i) {
            EXPECT_EQ(path.component(i).text, c.names[i]);
            EXPECT_EQ(path.component(i).hash, hashName(c.names[i].c_str()));
        }
    }
}

TEST(NamePathTest, KeepsSixteenNamesAndLongTexts) {
    std::string text;
    for (int i = 0; i < 20; ++i) text += "/n" + std::to_string(i);
    NamePath path;
    path.parse(text.c_str());
    ASSERT_EQ(path.size(), kMaxNamePathNames);
    EXPECT_STREQ(path.component(15).text, "n15");
    path.append("more");
    EXPECT_EQ(path.size(), kMaxNamePathNames);

    const std::string longName(60, 'q');
    path.parse(longName.c_str());
    EXPECT_EQ(std::string(path.component(0).text), std::string(47, 'q'));
    EXPECT_EQ(path.component(0).hash, hashName(longName.c_str()));
}

TEST(NamePathTest, AppendGivesHashSyntaxAMeaningThatParseDoesNot) {
    NamePath appended;
    appended.append("#42");
    EXPECT_EQ(appended.component(0).hash, 42u);
    EXPECT_STREQ(appended.component(0).text, "");

    NamePath parsed;
    parsed.parse("#42");
    EXPECT_EQ(parsed.component(0).hash, hashName("#42"));
    EXPECT_FALSE(appended.equals(parsed));

    // Equality looks at steps, count and hashes only.
    NamePath byHash;
    byHash.append(("#" + std::to_string(hashName("door"))).c_str());
    NamePath byName;
    byName.parse("door");
    EXPECT_TRUE(byHash.equals(byName));
    byName.setParentSteps(0);
    EXPECT_FALSE(byHash.equals(byName));
}

TEST(NamePathTest, StartsAndQueries) {
    NamePath path;
    EXPECT_TRUE(path.isSelf());
    path.setRoot();
    EXPECT_TRUE(path.isAbsolute());
    EXPECT_FALSE(path.isSelf());
    path.setParentSteps(2);
    EXPECT_EQ(path.parentSteps(), 2);
    EXPECT_EQ(path.size(), 0u);
}

TEST(NamePathTest, WritesTextForms) {
    struct Case {
        const char* text;
        const char* written;
    };
    const Case cases[] = {
        {"/level/door", "/level/door"}, {"^^/lamp", "^^/lamp"}, {"arm/hand", "arm/hand"}, {"/", "/"},
        {"", ""},  {"^^", "^^/"}, {"a//b", "a//b"}, {"^x", "^/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        NamePath path;
        path.parse(c.text);
        char buffer[64];
        ASSERT_TRUE(path.toString(buffer, sizeof(buffer)));
        EXPECT_STREQ(buffer, c.written);

        // Exactly the text and its NUL fit; one byte less does not.
        const uint32_t needed = static_cast<uint32_t>(std::string(c.written).size()) + 1;
        EXPECT_TRUE(path.toString(buffer, needed));
        EXPECT_FALSE(path.toString(buffer, needed - 1));
        if (needed > 1) {
            EXPECT_EQ(std::string(buffer), std::string(c.written).substr(0, needed - 2));
        }
    }
}

// Whatever a text reads as, its written form reads back as the same path and writes the same text,
// empty names included (a final "/" alone adds no name, so an empty last name is written with one
// "/" more).
TEST(NamePathTest, WrittenFormReadsBackToItself) {
    struct Case {
        const char* text;
        const char* written;
    };
    const Case cases[] = {
        {"a/", "a"},
        {"a//", "a//"},
        {"a///", "a///"},
        {"a//b//", "a//b//"},
        {"/a/", "/a"},
        {"//", "//"},
        {"///", "///"},
        {"/a//", "/a//"},
        {"^/", "^/"},
        {"^//", "^//"},
        {"^^//x", "^^//x"},
        {"^^x/", "^^//"},  // the character after the run is skipped, then "/" ends an empty name
        {"^^///", "^^///"},
        {"^/^a/", "^/^a"},
        {"x^/", "x^"},
        // Sixteen empty names; the seventeenth and later are dropped.
        {"^^/////////////////////lgop", "^^/////////////////"},
        {"////////////////////", "/////////////////"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        NamePath path;
        path.parse(c.text);
        char first[128];
        ASSERT_TRUE(path.toString(first, sizeof(first)));
        EXPECT_STREQ(first, c.written);
        NamePath again;
        again.parse(first);
        EXPECT_TRUE(again.equals(path)) << "read back with " << again.size() << " names, not " << path.size();
        char second[128];
        ASSERT_TRUE(again.toString(second, sizeof(second)));
        EXPECT_STREQ(second, first);
    }
}
