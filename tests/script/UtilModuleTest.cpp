// The "util" and "Bitfield" modules.

#include "ScriptTestSupport.h"

#include "script/bindings/ScriptApi.h"

#include <gmock/gmock.h>

namespace vell::test {
namespace {

using testing::EndsWith;

// Runs short Lua snippets against the script bindings and checks what they log, return or raise.
// The constructor registers the bindings first, since the snippets call them. A failing snippet
// makes run return false, and lastError is compared by its end because Lua puts the source
// position in front.
class UtilModuleTest : public ScriptFixture {
protected:
    UtilModuleTest() { registerScriptApi(*scripts); }
};

TEST_F(UtilModuleTest, ErrorLogsItsMessageLiterally) {
    ASSERT_TRUE(run("util.error('door %s jammed %d')"));
    // The percent signs come out as typed, so the message is not used as a format. With two
    // arguments the first one replaces Lua as the module.
    EXPECT_TRUE(logs.contains("Lua", "door %s jammed %d"));
    ASSERT_TRUE(run("util.error('Doors', 'hinge broke')"));
    EXPECT_TRUE(logs.contains("Doors", "hinge broke"));
    EXPECT_FALSE(run("util.error('a', 'b', 'c')"));
    EXPECT_THAT(lastError(), EndsWith("Expected 1 or 2 args."));
    EXPECT_FALSE(run("util.error({})"));
    EXPECT_THAT(lastError(), EndsWith("string expected, got table)"));
}

TEST_F(UtilModuleTest, LogAndWarningCheckTheirCountAndWriteNothing) {
    logs.clear();
    ASSERT_TRUE(run("util.log({}) util.log(1, nil) util.warning(true) util.warning(Vec3(1, 2, 3), 'x')"));
    EXPECT_EQ(logs.size(), 0u);
    for (const char* code : {"util.log()", "util.warning(1, 2, 3)"}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(run(code));
        EXPECT_THAT(lastError(), EndsWith("Expected 1 or 2 args."));
    }
}

TEST_F(UtilModuleTest, RecycleVectorsResetsThePool) {
    // a and b take slots 0 and 1; after the recycling c takes slot 0 again, so its handle equals
    // a's.
    ASSERT_TRUE(run("a = Vec3(1, 2, 3) b = Vec3(4, 5, 6) util.recycleVectors() c = Vec3(7, 8, 9) same = a == c"));
    EXPECT_EQ(eval("same"), "true");
    EXPECT_FALSE(run("util.recycleVectors(1)"));
    EXPECT_THAT(lastError(), EndsWith("Got 1 arguments expected 0"));
}

TEST_F(UtilModuleTest, BitfieldSetsAndClearsBitsCountedFromOne) {
    std::string zeros(32, '0');
    auto mask = [&](std::initializer_list<int> bits) {
        std::string text = "b" + zeros;
        for (int bit : bits) text[1 + bit] = '1';
        return text;
    };
    // Positions lose one and wrap at 32: 3 sets index 2, 33 sets index 0 and 0 sets index 31. The
    // first character is skipped whatever it is, so x1x1 holds bits 0 and 2.
    struct Case {
        const char* code;
        std::string text;
    } cases[] = {
        {"Bitfield.enable('b0', 3)", mask({2})},
        {"Bitfield.enable('b1', 0)", mask({0, 31})},
        {"Bitfield.enable('', 33)", mask({0})},
        {"Bitfield.enable('b', 32)", mask({31})},
        {"Bitfield.disable('b111', 2)", mask({0, 2})},
        {"Bitfield.disable('x1x1', 1)", mask({2})},
        // Digits beyond bit 31 wrap onto the low bits.
        {"Bitfield.disable('b' .. string.rep('0', 32) .. '11', 40)", mask({0, 1})},
        {"Bitfield.enable(Bitfield.enable('b0', 1), 32)", mask({0, 31})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(eval(c.code), c.text);
    }
    EXPECT_FALSE(run("Bitfield.enable('b0')"));
    EXPECT_THAT(lastError(), EndsWith("Got 1 arguments expected 2"));
}

}  // namespace
}  // namespace vell::test
