// Boxed values: kept across pool resets, refused when foreign, finalised by the collector.

#include "ScriptTestSupport.h"

#include "script/bindings/ScriptApi.h"

#include <gmock/gmock.h>

namespace vell::test {
namespace {

using testing::EndsWith;

// Runs Lua code that makes, reads, sets and finalises boxes, with the script API registered by the
// constructor. Plain vectors and hash ids live in a pool that recycleVectors() starts afresh,
// whereas a box holds its own value until it is finalised. The tests therefore reset the pool or
// step the collector between script calls and look at what is left. The last one gathers the
// highest memory use of each batch in peaks.
class BoxedValueTest : public ScriptFixture {
protected:
    BoxedValueTest() { registerScriptApi(*scripts); }
    std::vector<int> peaks;
};

TEST_F(BoxedValueTest, BoxesStartEmptyOrFromTheirValue) {
    struct Case {
        const char* expression;
        const char* text;
    } cases[] = {
        {"(function() local q = BoxedQuat():get() return q[0] .. q[1] .. q[2] .. q[3] end)()", "0000"},
        {"(function() local v = BoxedVec2():get() return v[0] .. v[1] end)()", "00"},
        {"(function() local v = BoxedVec4(Vec4(1, 2, 3, 4)):get() return v[0] .. v[3] end)()", "14"},
        {"(function() local b = BoxedVec3() b:set(Vec3(5, 6, 7)) return b:get()[2] end)()", "7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(eval(c.expression), c.text);
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(BoxedValueTest, ABoxKeepsItsValueAcrossAReset) {
    ASSERT_TRUE(run("temp = Vec3(1, 2, 3) box = BoxedVec3(temp) name = BoxedHashId(HashId('door'))"));
    scripts->recycleVectors();
    ASSERT_TRUE(run("overwrite = Vec3(9, 9, 9) other = HashId('window')"));
    // The new vector took the slot that temp still points to, which proves that the pool really
    // was reset. The box made from temp must still hold 1, 2, 3.
    EXPECT_EQ(eval("temp[0]"), "9");
    EXPECT_EQ(eval("box:get()[0] .. box:get()[1] .. box:get()[2]"), "123");
    EXPECT_EQ(eval("HashId.toString(name:get())"), "door");
}

TEST_F(BoxedValueTest, EachGetIsANewTemporary) {
    ASSERT_TRUE(run("box = BoxedVec3(Vec3(1, 2, 3)) a = box:get() b = box:get() same = a == b "
                    "equal = a[0] == b[0] and a[1] == b[1] and a[2] == b[2]"));
    // Comparing two handles does not compare their numbers: each get() hands out another
    // temporary, although the components match.
    EXPECT_EQ(eval("same"), "false");
    EXPECT_EQ(eval("equal"), "true");
}

TEST_F(BoxedValueTest, ArgumentsAreChecked) {
    struct Case {
        const char* code;
        const char* message;
    } cases[] = {
        {"BoxedVec3(Vec3(1, 2, 3), 2)", "Got 2 arguments expected 0 or 1"},
        {"BoxedVec3(1)", "Expected vector handle as arg 2"},
        {"BoxedVec3():set(5)", "Expected vector handle as arg 2"},
        {"BoxedVec3():get(5)", "Got 2 arguments expected 1"},
        {"BoxedVec3.get()", "Got 0 arguments expected 1"},
        {"BoxedVec2.get(BoxedHashId())", "Expected BoxedVec2 as arg 1, got BoxedHashId"},
        {"BoxedHashId.set(BoxedVec2(), HashId('a'))", "Expected BoxedHashId as arg 1, got BoxedVec2"},
        {"BoxedVec2.get({})", "Expected BoxedVec2 as arg 1"},
        {"BoxedVec2.get(Vec2(1, 2))", "Expected BoxedVec2 as arg 1"},
        {"BoxedVec2.get(newproxy(true))", "Expected BoxedVec2 as arg 1"},
        {"getmetatable(BoxedVec3()).__gc(Vec3(1, 2, 3))", "Expected BoxedVec3 as arg 1"},
    };
    // For set() the box is argument 1 and the value argument 2. The constructors also name their
    // value as argument 2, but their count covers only the values passed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_FALSE(run(c.code));
        EXPECT_THAT(lastError(), EndsWith(c.message));
    }
}

// The collector runs finalisers at allocation sites inside any script call once it has stepped;
// a box finalised by hand is refused afterwards and finalised again harmlessly.
TEST_F(BoxedValueTest, FinalisedBoxesAreReleasedOnceAndRefusedAfterwards) {
    scripts->gcStep();
    // 30,000 boxes kept alive would take megabytes: the peak shows they were finalised on the way.
    ASSERT_TRUE(run("peakKB = 0"));
    for (int round = 0; round < 10; ++round)
        ASSERT_TRUE(run("for i = 1, 3000 do local b = BoxedVec3(Vec3(i, 0, 0)) local t = {b:get(), b} "
                        "peakKB = math.max(peakKB, collectgarbage('count')) end"));
    // The script samples the use after each box, so the limit of 1024 KB applies during the loops
    // and not just after them.
    EXPECT_LT(number("peakKB"), 1024.0);
    ASSERT_TRUE(run("kept = BoxedVec2(Vec2(1, 2)) getmetatable(kept).__gc(kept)"));
    EXPECT_FALSE(run("kept:get()"));
    EXPECT_THAT(lastError(), EndsWith("Destroyed BoxedVec2 as arg 1"));
    // A second finalising by hand must do nothing. Clearing kept then makes the box unreachable,
    // so the full collection below can run its finaliser once more.
    ASSERT_TRUE(run("getmetatable(kept).__gc(kept) kept = nil"));
    lua_gc(state, LUA_GCCOLLECT, 0);
    EXPECT_TRUE(errors.empty());
}

// One collector step a tick keeps the memory of a script that allocates every tick bounded.
TEST_F(BoxedValueTest, OneStepATickKeepsMemoryBounded) {
    ASSERT_TRUE(run("function tick() local b = BoxedVec3(Vec3(1, 2, 3)) local t = {b, b:get(), {1, 2, 3}} "
                    "return #t end"));
    auto ticks = [&](int count) {
        int peak = 0;
        for (int i = 0; i < count; ++i) {
            // One step for each call, as in a tick; the begin, call and end that follow belong
            // together.
            scripts->gcStep();
            ASSERT_TRUE(scripts->beginGlobalCall("tick"));
            ASSERT_TRUE(scripts->callGlobal(0));
            scripts->endGlobalCall();
            // LUA_GCCOUNT gives whole kilobytes, the unit of the 64 allowed below.
            peak = std::max(peak, lua_gc(state, LUA_GCCOUNT, 0));
        }
        peaks.push_back(peak);
    };
    // Comparing the last batch with the first shows steady growth: a leak of 0.1 KB a tick would
    // add about 900 KB over the 9000 ticks between them, far beyond the 64 KB left for variation.
    for (int i = 0; i < 10; ++i) ticks(1000);
    EXPECT_LE(peaks.back(), peaks.front() + 64) << "KB after 1000 ticks: " << peaks.front();
}

}  // namespace
}  // namespace vell::test
