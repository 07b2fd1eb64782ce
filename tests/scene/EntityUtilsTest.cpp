/*
 * Builds small entity trees and checks two things: finding entities by path, and choosing child
 * names that are still free. Each path is parsed into a NamePath and resolved from a start entity,
 * then the reverse way is checked by making a path from an entity and printing it.
 */
#include "SceneTestSupport.h"

#include "core/NamePath.h"
#include "scene/EntityUtils.h"

namespace vell {
namespace {

using EntityUtilsTest = test::SceneFixture;

TEST_F(EntityUtilsTest, EntityPathsResolveFromTheWorldRoot) {
    Entity* level = child(root, "level");
    Entity* door = child(level, "door");
    Entity* outside = make("outside");  // in no world
    struct Case {
        Entity* start;
        const char* path;
        Entity* expected;
    };
    const Case cases[] = {
        {door, "/level/door", door},  {door, "^", level},        {level, "door", door},
        {door, "", door},             {door, "/level/gate", nullptr}, {door, "^^^/level", nullptr},
        {outside, "/level", nullptr},
    };
    for (const Case& c : cases) {
        NamePath path;
        path.parse(c.path);
        EXPECT_EQ(c.expected, resolveEntityPath(c.start, path)) << c.path;
    }
    NamePath made;
    makeEntityPath(door, made);
    char text[64];
    made.toString(text, sizeof(text));
    EXPECT_STREQ("/level/door", text);
    outside->release();
}

TEST_F(EntityUtilsTest, UniqueChildNamesCountFromTheStart) {
    Entity* parent = make("p");
    char name[48];
    struct Case {
        const char* expected;
        uint32_t number;
    };
    // Each created entity takes its name under the parent, so the next request has to move on.
    // "crate" and "crate0" both return 0: the number alone doesn't tell which name was given.
    for (const Case& c : {Case{"crate", 0}, Case{"crate0", 0}, Case{"crate1", 1}, Case{"crate2", 2}}) {
        EXPECT_EQ(c.number, makeUniqueChildName(parent, "crate", 0, name, sizeof(name)));
        EXPECT_STREQ(c.expected, name);
        Entity* e = entities->createEntity(name);
        e->attachTo(parent);
    }
    // crate3 is still free here, but the search begins at 5 and doesn't go back to it.
    EXPECT_EQ(5u, makeUniqueChildName(parent, "crate", 5, name, sizeof(name)));
    EXPECT_STREQ("crate5", name);
    parent->release();
}

}  // namespace
}  // namespace vell
