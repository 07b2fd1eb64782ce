// The Component script API: properties of every kind by index and by key, list elements and their
// bounds, validity, and inheritFrom inside and outside a class file.

#include "ScriptSceneSupport.h"

#include <gmock/gmock.h>

#include <cstring>

namespace vell::test {
namespace {

using testing::EndsWith;

// Runs the property API against one AllTypes script object, reachable from Lua as the global c.
// The scene gives no property values, so whatever a test reads before writing comes from the
// class's own defaults.
class ComponentApiTest : public ScriptSceneFixture {
protected:
    ComponentApiTest() {
        entity = addScene(R"({"entity": {"id": "box", "component": {"type": "script", "class": "AllTypes"}}})");
        component = findScriptComponentInParents(entity, 0);
        setGlobal("c", component->getScriptObject());
    }
    // The index of an AllTypes property: the script component's four come first.
    static int indexOf(int own) { return 4 + own; }

    Entity* entity = nullptr;
    // The same component as the Lua global c, kept so that a test can check the stored value
    // without going through the script API.
    ScriptComponent* component = nullptr;
};

TEST_F(ComponentApiTest, SingleValuesOfEveryKindByIndexAndByKey) {
    // One row is a property, a value to write as Lua source, and the text expected when it is read
    // back.
    struct Case {
        const char* key;
        int own;  // index among the class's own properties
        const char* value;
        const char* show;  // the class whose toString prints the value, or "" for tostring
        const char* read;
    };
    // Some rows do not read back as written. The mask 4294967295 has all 32 bits set and returns
    // as -1, the signed reading of the same bits, and the tag '#99' returns as an empty string.
    // The repeated tag and target rows also show that a later write replaces the earlier one.
    const Case cases[] = {
        {"flag", 0, "true", "", "true"},
        {"count", 1, "-7", "", "-7"},
        {"mask", 2, "4294967295", "", "-1"},
        {"kind", 3, "2", "", "2"},
        {"mass", 4, "1.5", "", "1.5"},
        {"uv", 5, "Vec2(1, 2)", "Vec2", "1,2"},
        {"size", 6, "Vec3(1, 2, 3)", "Vec3", "1,2,3"},
        {"tint", 7, "Vec4(1, 2, 3, 4)", "Vec4", "1,2,3,4"},
        {"spin", 8, "Quat(0, 0, 1, 0)", "Quat", "0,0,1,0"},
        {"title", 9, "'hello'", "", "hello"},
        {"tag", 10, "'door'", "", "door"},
        {"tag", 10, "'#99'", "", ""},
        {"target", 11, "'^^/arm/hand'", "", "^^/arm/hand"},
        {"target", 11, "'/scene/x'", "", "/scene/x"},
        {"look", 12, "'crate.png'", "", "crate.png"},
    };
    for (const Case& c : cases) {
        const std::string index = std::to_string(indexOf(c.own));
        // Vectors and quaternions are printed by their class's toString, while plain values go
        // straight to eval.
        auto show = [&](const std::string& getter) {
            return eval(c.show[0] == '\0' ? getter : std::string(c.show) + ".toString(" + getter + ")");
        };
        // The write goes through one form of address and the reads through both, so the index and
        // the key must lead to the same property.
        ASSERT_TRUE(run(std::string("c:setProperty(") + index + ", " + c.value + ")")) << c.key << lastError();
        EXPECT_EQ(show("c:getProperty(" + index + ")"), c.read) << c.key;
        EXPECT_EQ(show(std::string("c:getPropertyByName('") + c.key + "')"), c.read) << c.key;
        ASSERT_TRUE(run(std::string("c:setPropertyByName('") + c.key + "', " + c.value + ")")) << c.key;
        // Only the low eight bits of the index count here: count has index 4 + 1 = 5, and reading
        // 256 + 5 = 261 gives the same property.
        EXPECT_EQ(show("c:getProperty(" + std::to_string(256 + indexOf(c.own)) + ")"), c.read) << c.key;
        // A single property reports a list count of 0 and raises no error, which lets a script
        // tell the two kinds apart.
        EXPECT_EQ(eval("c:getListPropertyCount(" + index + ")"), "0") << c.key;
    }
    // The texture name was last written in the loop's final row. The component holds it as a hash,
    // so the native side is compared by hash and not by text.
    EXPECT_EQ(component->getProperties().value(indexOf(12)).hashId().hash, hashName("crate.png"));
}

TEST_F(ComponentApiTest, ListElementsByIndexAndByKey) {
    // One row is a list property, its last element as the class declares it, a replacement value
    // and the element count.
    struct Case {
        const char* key;
        int own;
        const char* show;
        const char* last;  // the last element as read
        const char* value;
        const char* written;
        int count;
    };
    const Case cases[] = {
        {"weights", 13, "", "2.5", "7", "7", 2},
        {"points", 14, "Vec2", "3,4", "Vec2(5, 6)", "5,6", 2},
        {"corners", 15, "Vec3", "1,2,3", "Vec3(7, 8, 9)", "7,8,9", 1},
        {"labels", 16, "", "b", "'c'", "c", 2},
        {"tags", 17, "", "y", "'z'", "z", 2},
    };
    for (const Case& c : cases) {
        const std::string index = std::to_string(indexOf(c.own));
        // Element indices start at 0, so weights with two elements has its last at 1, and corners
        // with one element has it at 0.
        const std::string last = std::to_string(c.count - 1);
        auto show = [&](const std::string& getter) {
            return eval(c.show[0] == '\0' ? getter : std::string(c.show) + ".toString(" + getter + ")");
        };
        EXPECT_EQ(eval("c:getListPropertyCount(" + index + ")"), std::to_string(c.count)) << c.key;
        EXPECT_EQ(eval(std::string("c:getListPropertyCountByName('") + c.key + "')"), std::to_string(c.count));
        EXPECT_EQ(show("c:getListProperty(" + index + ", " + last + ")"), c.last) << c.key;
        // Written by index and read by key on the next line, so both forms must reach the same
        // element.
        ASSERT_TRUE(run("c:setListProperty(" + index + ", " + last + ", " + c.value + ")")) << c.key << lastError();
        EXPECT_EQ(show(std::string("c:getListPropertyByName('") + c.key + "', " + last + ")"), c.written) << c.key;
        // Lists do not grow through the API.
        EXPECT_FALSE(run("c:setListProperty(" + index + ", " + std::to_string(c.count) + ", " + c.value + ")"));
        // The number in the message is the property's index and not the element's. For weights it
        // is 4 + 13 = 17, although the element asked for was 2. The call by key names the key
        // instead.
        EXPECT_THAT(lastError(), EndsWith("Property out of bounds: " + index)) << c.key;
        EXPECT_FALSE(run(std::string("c:getListPropertyByName('") + c.key + "', " + std::to_string(c.count) + ")"));
        EXPECT_THAT(lastError(), EndsWith(std::string("Property out of bounds: ") + c.key)) << c.key;
        // The single-value calls refuse a list outright and do not fall back to its first element.
        EXPECT_FALSE(run("c:getProperty(" + index + ")"));
        EXPECT_THAT(lastError(), EndsWith("Use getListProperty for property Lists"));
        EXPECT_FALSE(run("c:setProperty(" + index + ", 1)"));
        EXPECT_THAT(lastError(), EndsWith("Use setListProperty for property Lists"));
    }
    // The opposite mistake gives two different messages: reading a single property as a list names
    // the right call, while writing it reports the property as out of bounds.
    EXPECT_FALSE(run("c:getListProperty(" + std::to_string(indexOf(0)) + ", 0)"));
    EXPECT_THAT(lastError(), EndsWith("Use getProperty for single properties."));
    EXPECT_FALSE(run("c:setListProperty(" + std::to_string(indexOf(0)) + ", 0, true)"));
    EXPECT_THAT(lastError(), EndsWith("Property out of bounds: " + std::to_string(indexOf(0))));
}

TEST_F(ComponentApiTest, ValidityAndBadAddresses) {
    // Valid means that a property exists and holds something usable. An id needs a value first,
    // whereas the boolean flag below is valid without being set.
    EXPECT_EQ(eval("c:isPropertyValid(AllTypes.ID_TAG)"), "false") << "an unset id";
    EXPECT_EQ(eval("c:isPropertyValidByName('look')"), "false");
    ASSERT_TRUE(run("c:setPropertyByName('tag', 'door')"));
    EXPECT_EQ(eval("c:isPropertyValid(AllTypes.ID_TAG)"), "true");
    EXPECT_EQ(eval("c:isPropertyValid(AllTypes.ID_FLAG)"), "true");
    // The four inherited properties and the class's eighteen fill indices 0 to 21, so 22 is the
    // first one past the end.
    EXPECT_EQ(eval("c:isPropertyValid(22)"), "false");
    EXPECT_EQ(eval("c:isPropertyValidByName('nothing')"), "false");
    EXPECT_EQ(eval("c:getId()"), "script");

    // Argument numbers in the messages count the object itself as the first. The value given to
    // setProperty is therefore argument 3, after the object and the index.
    const std::pair<const char*, const char*> failures[] = {
        {"c:getProperty(22)", "Invalid property index: 22"},
        {"c:setProperty(200, 1)", "Invalid property index: 200"},
        {"c:getListPropertyCount(31)", "Invalid property index: 31"},
        {"c:getPropertyByName('nothing')", "Invalid property id: nothing"},
        {"c:setListPropertyByName('nothing', 0, 1)", "Invalid property id: nothing"},
        {"c.getProperty(c)", "Got 1 arguments expected 2"},
        {"c:setProperty(AllTypes.ID_COUNT, 'many')", "number expected, got string)"},
        {"c:setProperty(AllTypes.ID_SIZE, 5)", "Expected vector handle as arg 3"},
    };
    for (const auto& [code, message] : failures) {
        EXPECT_FALSE(run(code)) << code;
        EXPECT_THAT(lastError(), EndsWith(message)) << code;
    }
}

// An enum's value indexes its names ("wood;metal;glass"); any other is refused at the call, which
// pcall catches, and the value stays.
TEST_F(ComponentApiTest, EnumValuesPastTheirNamesAreRefusedAtTheCall) {
    ASSERT_TRUE(run("c:setPropertyByName('kind', 2)")) << lastError();
    // Three names allow 0 to 2, so 3 is the first value refused. 4294967298 is 2^32 + 2, which
    // would become a valid 2 if it were cut to 32 bits, so the check has to look at the full
    // number.
    for (const char* value : {"3", "-1", "11", "4294967298"}) {
        for (const std::string& call : {std::string("c:setProperty(AllTypes.ID_KIND, ") + value + ")",
                                        std::string("c:setPropertyByName('kind', ") + value + ")"}) {
            SCOPED_TRACE(call);
            // pcall returns false and then the message, and select(2, ...) keeps the message. The
            // position at its front shows that the error is raised at the calling line of the
            // script.
            EXPECT_EQ(eval("select(2, pcall(function() " + call + " end))"),
                      std::string("[string \"test\"]:1: Invalid value ") + value +
                          " for property kind: it has 3 values, from 0");
            EXPECT_EQ(eval("c:getPropertyByName('kind')"), "2");
        }
    }
}

TEST_F(ComponentApiTest, InheritFromTakesANameOrAClassTable) {
    // AllTypes names its base by the class table itself.
    EXPECT_EQ(eval("c:getEntity():getId()"), "box");
    // Both classes reach the base's methods through their metatable, so a method that the class
    // does not define is looked up in ScriptComponent.
    EXPECT_EQ(eval("getmetatable(AllTypes).__index == ScriptComponent"), "true");
    EXPECT_EQ(eval("getmetatable(Recorder).__index == ScriptComponent"), "true");
    // Objects of the class find their methods through AllTypes_mt, which is a different table from
    // the metatable that links the class to its base.
    EXPECT_EQ(eval("AllTypes_mt.__index == AllTypes"), "true");
}

// Outside a class file there is no class to make: the call fails and the last class keeps its
// table and its methods.
TEST_F(ComponentApiTest, InheritFromOutsideAClassFileIsAScriptError) {
    EXPECT_EQ(scripts->getCurrentClassName(), std::string(""));
    // Keeps the table itself, so the comparison after the failed call would notice a new table put
    // under the same name.
    ASSERT_TRUE(run("before = AllTypes"));
    EXPECT_FALSE(run("Component.inheritFrom('ScriptComponent')"));
    EXPECT_THAT(lastError(), EndsWith("Component.inheritFrom called outside a script class file"));
    EXPECT_EQ(eval("AllTypes == before and AllTypes_mt.__index == AllTypes"), "true");
    // A later object of the class still finds its methods.
    Entity* more = addScene(R"({"entity": {"id": "more", "component": {"type": "script", "class": "AllTypes"}}})");
    setGlobal("d", findScriptComponentInParents(more, 0)->getScriptObject());
    EXPECT_EQ(eval("d:getEntity():getId()"), "more");
}

// A class file that fails after its inheritFrom leaves no current class behind either.
TEST_F(ComponentApiTest, AFailedClassFileLeavesNoCurrentClass) {
    // inheritFrom succeeds first and the error comes after it, so the class is already current
    // when the chunk fails.
    const std::string chunk = "Component.inheritFrom('ScriptComponent') error('broken class')";
    StaticDataStream stream(chunk.data(), static_cast<uint32_t>(chunk.size()));
    EXPECT_FALSE(scripts->defineScriptClass(stream, "Broken", "Broken"));
    EXPECT_THAT(lastError(), EndsWith("broken class"));
    EXPECT_EQ(scripts->getCurrentClassName(), std::string(""));
    // The refusal shows that the cleared name has an effect: a later call cannot attach itself to
    // the class that failed.
    EXPECT_FALSE(run("Component.inheritFrom('ScriptComponent')"));
    EXPECT_THAT(lastError(), EndsWith("Component.inheritFrom called outside a script class file"));
}

// A base that is no class fails at the line of inheritFrom, naming it, and makes no class.
TEST_F(ComponentApiTest, InheritFromABaseThatIsNoClassFailsAtItsLine) {
    struct Case {
        const char* chunk;
        const char* error;
    };
    const Case cases[] = {
        {"local x = 1\nlocal Typo = Component.inheritFrom('ScriptComponnet')\n",
         "scripts/Typo.lua:2: Component.inheritFrom: no class named 'ScriptComponnet'"},
        {"local Typo = Component.inheritFrom(ScriptComponnet)\n",
         "scripts/Typo.lua:1: Component.inheritFrom: the base is nil, not a class"},
        {"local Typo = Component.inheritFrom(print)\n",
         "scripts/Typo.lua:1: Component.inheritFrom: the base is function, not a class"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chunk);
        StaticDataStream stream(c.chunk, static_cast<uint32_t>(std::strlen(c.chunk)));
        // Lua takes a chunk name starting with "@" as a file name and prints it without that sign,
        // which gives the "scripts/Typo.lua:2:" form expected above.
        EXPECT_FALSE(scripts->defineScriptClass(stream, "Typo", "@scripts/Typo.lua"));
        EXPECT_THAT(lastError(), EndsWith(c.error));
        // The chunks assign only a local Typo, so a global of that name could come only from the
        // class being made.
        EXPECT_EQ(eval("Typo == nil"), "true");
        EXPECT_EQ(scripts->getCurrentClassName(), std::string(""));
    }
}

}  // namespace
}  // namespace vell::test
