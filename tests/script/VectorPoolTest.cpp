// The temporary-vector pool and the value types' constructors and operators.

#include "ScriptWorldSupport.h"

#include "AllocationCounter.h"
#include "core/Hash.h"
#include "script/bindings/ScriptApi.h"

#include <gmock/gmock.h>

#include <cmath>
#include <cstring>

namespace vell::test {
namespace {

using testing::EndsWith;

// Checks the pool behind the script's temporary vectors: constructors, operators, capacity and
// recycling. Snippets leave handles in Lua globals, and vec3 and slotOf turn those into pool
// contents and slot numbers. A plain run gives its temporaries back when it returns, while
// runInTick keeps them until the step ends, so tests that follow slots across one batch go through
// it. A handle still reads its slot after a reset, until a new value takes that slot.
class VectorPoolTest : public ScriptWorldFixture {
protected:
    VectorPoolTest() {
        pool = scripts->getVectorPool();
    }

    // The value of a global holding a Vec3 handle.
    Vector3 vec3(const char* global) {
        lua_getglobal(state, global);
        const VectorHandle* handle = pool->handleOf(lua_touserdata(state, -1));
        lua_pop(state, 1);
        EXPECT_NE(handle, nullptr) << global;
        return handle != nullptr ? pool->vec3At(*handle) : Vector3{};
    }
    uint32_t slotOf(const char* global) {
        lua_getglobal(state, global);
        const VectorHandle* handle = pool->handleOf(lua_touserdata(state, -1));
        lua_pop(state, 1);
        return handle != nullptr ? ScriptVectorPool::handleIndex(*handle) : 0xFFFFFFFFu;
    }
    // Runs code inside a fixed step of the world, where temporaries stay until the step ends.
    bool runInTick(const std::string& code) {
        struct Call {
            VectorPoolTest* test;
            std::string code;
            bool ok = false;
        } call{this, code};
        // The dispatcher passes call through as a raw pointer, so the entry has to be removed
        // before this function returns. ok stays false if the callback is not reached.
        TickEntry* entry = world->getUpdateDispatcher()->add(0, TickFixedTick, &call, [](void* user, const TickEvent*) {
            auto* c = static_cast<Call*>(user);
            c->ok = c->test->run(c->code);
        });
        world->tick(world->getFixedStepMs());
        world->getUpdateDispatcher()->remove(entry);
        return call.ok;
    }

    ScriptVectorPool* pool = nullptr;
};

TEST_F(VectorPoolTest, ConstructorsTakeTheirComponentsOrOneValue) {
    ASSERT_TRUE(run("a = Vec3(1, 2, 3) b = Vec3(a) c = Vec2(0.5, 0.25)"));
    EXPECT_EQ(vec3("a"), (Vector3{1, 2, 3}));
    EXPECT_EQ(vec3("b"), (Vector3{1, 2, 3}));
    EXPECT_NE(slotOf("a"), slotOf("b"));
    EXPECT_EQ(eval("a[0] .. ',' .. a[1] .. ',' .. a[2] .. ',' .. c[0] .. ',' .. c[1]"), "1,2,3,0.5,0.25");
    EXPECT_EQ(eval("Quat(1, 2, 3, 4)[3] .. Vec4(1, 2, 3, 4)[3]"), "44");

    // The constructors are called through the class table, which is argument 1: that is why a
    // wrong first value is reported as arg 2, and why an empty HashId call counts 1. The vector
    // types leave the table out of their count.
    struct Case {
        const char* code;
        const char* message;
    } cases[] = {
        {"Vec3(1, 2)", "Got 2 arguments expected 1 or 3"},
        {"Vec2()", "Got 0 arguments expected 1 or 2"},
        {"Vec4(1, 2, 3)", "Got 3 arguments expected 1 or 4"},
        {"Quat(1, 2)", "Got 2 arguments expected 1 or 4"},
        {"HashId()", "Got 1 arguments expected 2"},
        {"Vec3({})", "Expected vector handle as arg 2"},
        {"Vec3(1, 'a', 3)", "number expected, got string)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_FALSE(run(c.code));
        EXPECT_THAT(lastError(), EndsWith(c.message));
    }
}

TEST_F(VectorPoolTest, HashIdsFromNamesAndFromNumbers) {
    ASSERT_TRUE(run("a = HashId('#42') b = HashId('door-handle') c = HashId('#" +
                    std::to_string(hashName("door-handle")) + "') d = HashId(17)"));
    auto hashId = [&](const char* global) {
        lua_getglobal(state, global);
        const VectorHandle* handle = pool->handleOf(lua_touserdata(state, -1));
        lua_pop(state, 1);
        return pool->hashIdAt(*handle);
    };
    EXPECT_EQ(hashId("a").hash, 42u);
    EXPECT_STREQ(hashId("a").text, "");
    EXPECT_EQ(hashId("b").hash, hashName("door-handle"));
    EXPECT_STREQ(hashId("b").text, "door-handle");
    EXPECT_EQ(hashId("c").hash, hashId("b").hash);
    // A plain number is taken as text and hashed, unlike '#17', which would set the hash to 17.
    EXPECT_EQ(hashId("d").hash, hashName("17"));
}

TEST_F(VectorPoolTest, OperatorsWorkOnTheFirstOperandsType) {
    ASSERT_TRUE(run("a = Vec3(1, 2, 3) b = Vec3(0.5, 0.5, 0.5) sum = a + b diff = a - b scaled = a * 2 "
                    "negated = -Vec3(1, 0, -2)"));
    EXPECT_EQ(vec3("sum"), (Vector3{1.5f, 2.5f, 3.5f}));
    EXPECT_EQ(vec3("diff"), (Vector3{0.5f, 1.5f, 2.5f}));
    EXPECT_EQ(vec3("scaled"), (Vector3{2, 4, 6}));
    Vector3 negated = vec3("negated");
    EXPECT_EQ(negated, (Vector3{-1, -0.0f, 2}));
    // -0 and 0 compare equal, so the sign needs its own check.
    EXPECT_TRUE(std::signbit(negated.y));

    // A Vec2 added to a Vec3 is read as the Vec3 slot of the same index.
    pool->reset();
    // Both arenas start from slot 0, so v2 and v3 share index 0. The operator follows v3's type
    // and reads that index among the Vec3 values: (1, 1, 1) + (1, 1, 1), with the 100s left out.
    // v3b in slot 1 would show if the wrong index were read.
    ASSERT_TRUE(runInTick("v3 = Vec3(1, 1, 1) v3b = Vec3(7, 8, 9) v2 = Vec2(100, 100) mixed = v3 + v2"));
    EXPECT_EQ(slotOf("v2"), 0u);
    EXPECT_EQ(vec3("mixed"), (Vector3{2, 2, 2}));
    EXPECT_EQ(pool->count(VectorTypeVec3), 0u);  // the step's reset

    // With 2 on the left, Lua still calls the vector's operator but passes 2 as argument 1, so
    // scaling needs the vector first.
    struct Case {
        const char* code;
        const char* message;
    } cases[] = {
        {"x = 2 * Vec3(1, 2, 3)", "Expected vector handle as arg 1"},
        {"x = Vec3(1, 2, 3) + 1", "Expected vector handle as arg 2"},
        {"x = Vec3(1, 2, 3) * Vec3(1, 2, 3)", "number expected, got userdata)"},
        {"x = Vec3(1, 2, 3).x", "number expected, got string)"},
        {"x = Quat(0, 0, 0, 1) + Quat(0, 0, 0, 1)", "Operator not supported for Quat values"},
        {"x = -HashId('a')", "Operator not supported for HashId values"},
        {"x = HashId('a')[0]", "Indexing not supported for HashId values"},
        {"x = Vec3(1, 2, 3) + BoxedNothing", "Expected vector handle as arg 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_FALSE(run(c.code));
        EXPECT_THAT(lastError(), EndsWith(c.message));
    }
    EXPECT_EQ(eval("Vec3(1, 2, 3)[3]"), "nil");
    EXPECT_EQ(eval("Vec3(1, 2, 3)[-1]"), "nil");
}

// Other light userdata carry the same metatable but are no handles.
TEST_F(VectorPoolTest, ATypeConstantIsNoVector) {
    ASSERT_TRUE(components->beginType("Mover", static_cast<int32_t>(hashName("mover")), 0));
    components->endType(static_cast<int32_t>(hashName("mover")));
    publishComponentConstants(*scripts, *components);
    for (const char* code : {"x = Mover.TYPE + Vec3(1, 2, 3)", "x = Mover.TYPE[0]", "x = -Mover.TYPE",
                             "x = Vec3(Mover.TYPE)", "x = Vec3(1, 2, 3) - SpatialComponent.TYPE"}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(run(code));
        // Which argument is named depends on where the constant stands; in a constructor call it
        // is arg 2, because the class table comes first.
        EXPECT_THAT(lastError(), testing::MatchesRegex(".*Expected vector handle as arg [12]"));
    }
}

TEST_F(VectorPoolTest, AnArenaHoldsItsCapacityBetweenResets) {
    const std::string capacity = std::to_string(kScriptVectorCapacity);
    // The loop stops one short of the capacity and last fills the arena exactly, so last sits in
    // the final slot, capacity - 1. The next snippet asks for one value more and must fail.
    ASSERT_TRUE(runInTick("for i = 1, " + capacity + " - 1 do Vec3(i, 0, 0) end last = Vec3(" + capacity + ", 0, 0)"));
    EXPECT_EQ(slotOf("last"), kScriptVectorCapacity - 1);
    EXPECT_EQ(vec3("last").x, static_cast<float>(kScriptVectorCapacity));
    EXPECT_FALSE(runInTick("for i = 1, " + capacity + " do Vec3(i, 0, 0) end Vec3(0, 0, 0)"));
    EXPECT_THAT(lastError(), EndsWith("Too many temporary Vec3 values"));
    // Other arenas are counted apart.
    EXPECT_TRUE(runInTick("for i = 1, " + capacity + " do Vec3(i, 0, 0) Vec2(i, 0) end"));
}

TEST_F(VectorPoolTest, AResetHandsSlotZeroOutAgain) {
    ASSERT_TRUE(runInTick("kept = Vec3(1, 2, 3)"));
    EXPECT_EQ(slotOf("kept"), 0u);
    // kept still points at slot 0, which fresh now occupies, so kept[0] reads 4 instead of 1: a
    // script must not hold a temporary across a reset.
    ASSERT_TRUE(runInTick("fresh = Vec3(4, 5, 6) seen = kept[0]"));
    EXPECT_EQ(slotOf("fresh"), 0u);
    EXPECT_EQ(eval("seen"), "4");
}

// Temporaries of a call outside the world's tick (a script's "init" while a scene loads, an event
// from the engine-context update) go back to the pool when the outermost call returns.
TEST_F(VectorPoolTest, ACallOutsideTheTickRecyclesItsTemporaries) {
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(run("for i = 1, 5000 do Vec3(i, 0, 0) end"));
    EXPECT_EQ(pool->count(VectorTypeVec3), 0u);
    // Inside the tick the world's reset points decide.
    struct Probe {
        ScriptVectorPool* pool;
        uint32_t seen = 0;
    } probe{pool};
    ASSERT_TRUE(run("function makeSome() for i = 1, 10 do Vec3(i, 0, 0) end end"));
    // The entries are added at 0 and 1 so that the script call runs before the probe in the same
    // step. Seeing 10 shows that the call's return left the pool alone.
    TickEntry* a = world->getUpdateDispatcher()->add(0, TickFixedTick, scripts, [](void* user, const TickEvent*) {
        auto* c = static_cast<LuaScriptContext*>(user);
        if (c->beginGlobalCall("makeSome")) {
            c->callGlobal(0);
            c->endGlobalCall();
        }
    });
    TickEntry* b = world->getUpdateDispatcher()->add(1, TickFixedTick, &probe, [](void* user, const TickEvent*) {
        auto* p = static_cast<Probe*>(user);
        p->seen = p->pool->count(VectorTypeVec3);
    });
    world->tick(world->getFixedStepMs());
    world->getUpdateDispatcher()->remove(a);
    world->getUpdateDispatcher()->remove(b);
    EXPECT_EQ(probe.seen, 10u);
}

// Arithmetic allocates nothing, in Lua or in the engine, however many phases run.
TEST_F(VectorPoolTest, MemoryStaysFlatOverManyPhases) {
    ASSERT_TRUE(run("function phase() local v = Vec3(0, 0, 0) for i = 1, 100 do v = v + Vec3(1, 2, 3) * 0.5 end "
                    "return v end"));
    auto runPhases = [&](int count) {
        for (int i = 0; i < count; ++i) {
            // lua_call goes around run, so the pool is reset by hand after each phase. A phase
            // takes 301 slots: one for the start and three per pass, for the constant, the product
            // and the sum.
            lua_getglobal(state, "phase");
            lua_call(state, 0, 1);
            lua_pop(state, 1);
            pool->reset();
        }
    };
    // A warm-up and a full collection settle the Lua state before the baseline is taken. The two
    // counts are whole kilobytes and the bytes left over, added up to a total in bytes.
    runPhases(100);
    lua_gc(state, LUA_GCCOLLECT, 0);
    int luaBefore = lua_gc(state, LUA_GCCOUNTB, 0) + 1024 * lua_gc(state, LUA_GCCOUNT, 0);
    uint64_t newsBefore = allocationCount();
    runPhases(10000);
    // No collection is forced before this reading, so garbage left by the phases would show as
    // growth too.
    int luaAfter = lua_gc(state, LUA_GCCOUNTB, 0) + 1024 * lua_gc(state, LUA_GCCOUNT, 0);
    EXPECT_EQ(allocationCount(), newsBefore);
    EXPECT_EQ(luaAfter, luaBefore);
}

}  // namespace
}  // namespace vell::test
