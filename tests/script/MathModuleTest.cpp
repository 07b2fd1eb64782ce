// The "vell_math" module against references computed in double, and its random numbers against
// the standard MT19937 sequence of the core context's seed.

#include "ScriptWorldSupport.h"

#include "script/bindings/ScriptApi.h"

#include <gmock/gmock.h>

#include <cmath>
#include <random>

namespace vell::test {
namespace {

using testing::EndsWith;

using MathModuleTest = ScriptWorldFixture;

// Each row runs an expression in the script state and compares the result with a reference worked
// out in double.
TEST_F(MathModuleTest, FunctionsMatchDoublePrecisionReferences) {
    const double pi = 3.14159265358979323846;
    struct Case {
        const char* expression;
        // Some rows pin down a choice. Ties round upward, as floor(x + 0.5) does: -2.5 gives -2,
        // where std::round would give -3. With crossed bounds the upper one wins: clamp(5, 3, 1)
        // is 1, not 3.
        double reference;
    } cases[] = {
        {"vell_math.abs(-2.5)", 2.5},
        {"vell_math.abs(3)", 3.0},
        {"vell_math.lerp(2, 6, 0.25)", 3.0},
        {"vell_math.lerp(-1, 1, 0.75)", 0.5},
        {"vell_math.bezier(1, 2, 3, 4, 0.5)", 0.125 * 1 + 0.375 * 2 + 0.375 * 3 + 0.125 * 4},
        {"vell_math.bezier(0, 1, 1, 0, 0.3)", 3 * 0.7 * 0.7 * 0.3 + 3 * 0.7 * 0.3 * 0.3},
        {"vell_math.fmod(7.5, 2)", std::fmod(7.5, 2.0)},
        {"vell_math.fmod(-7.5, 2)", std::fmod(-7.5, 2.0)},
        {"vell_math.sin(0.7)", std::sin(0.7)},
        {"vell_math.cos(0.7)", std::cos(0.7)},
        {"vell_math.tan(0.7)", std::tan(0.7)},
        {"vell_math.asin(0.3)", std::asin(0.3)},
        {"vell_math.acos(0.3)", std::acos(0.3)},
        {"vell_math.atan(2)", std::atan(2.0)},
        {"vell_math.atan2(1, -1)", std::atan2(1.0, -1.0)},
        {"vell_math.atan2(-1, -1)", std::atan2(-1.0, -1.0)},
        {"vell_math.floor(-1.5)", -2.0},
        {"vell_math.ceil(-1.5)", -1.0},
        {"vell_math.round(2.5)", 3.0},
        {"vell_math.round(-2.5)", -2.0},
        {"vell_math.round(-0.5)", 0.0},
        {"vell_math.round(-1.5)", -1.0},
        {"vell_math.clamp(5, 0, 1)", 1.0},
        {"vell_math.clamp(5, 3, 1)", 1.0},
        {"vell_math.clamp(-5, 0, 1)", 0.0},
        {"vell_math.min(2, 3)", 2.0},
        {"vell_math.max(2, 3)", 3.0},
        {"vell_math.toRadian(90)", pi / 2},
        {"vell_math.toAngle(1)", 180.0 / pi},
        {"vell_math.sqrt(2)", std::sqrt(2.0)},
        {"vell_math.pow(2, 0.5)", std::pow(2.0, 0.5)},
        {"vell_math.pow(3, 4)", 81.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        // The tolerance is relative above 1 and absolute below it: pow(3, 4) may be off by 8.1e-5,
        // sin(0.7) by 1e-6. A purely relative one would shrink to nothing at the reference 0 of
        // round(-0.5).
        EXPECT_NEAR(number(c.expression), c.reference, 1e-6 * std::max(1.0, std::fabs(c.reference)));
    }
    EXPECT_TRUE(errors.empty());
}

TEST_F(MathModuleTest, EdgeCasesKeepTheirSinglePrecisionValues) {
    // Exact comparison works because widening a float to double keeps its value. The argument 0.1
    // comes back as 0.1f, about 1.5e-9 above the double 0.1.
    EXPECT_EQ(number("vell_math.PI"), static_cast<double>(3.14159265358979323846f));
    EXPECT_EQ(number("vell_math.toRadian(180)"), number("vell_math.PI"));
    // At t = 0 and t = 1 the curve must return its end point bit for bit, with no residue of the
    // other control points.
    EXPECT_EQ(number("vell_math.bezier(0.1, 2, 3, 0.7, 0)"), static_cast<double>(0.1f));
    EXPECT_EQ(number("vell_math.bezier(0.1, 2, 3, 0.7, 1)"), static_cast<double>(0.7f));
    EXPECT_EQ(number("vell_math.abs(0.1)"), static_cast<double>(0.1f));
    // Arguments outside a function's domain give NaN as a normal result, not a script error.
    EXPECT_TRUE(std::isnan(number("vell_math.sqrt(-1)")));
    EXPECT_TRUE(std::isnan(number("vell_math.fmod(1, 0)")));
    EXPECT_TRUE(std::isnan(number("vell_math.asin(2)")));
    // Unordered comparisons give the second argument.
    EXPECT_TRUE(std::isnan(number("vell_math.min(1, 0/0)")));
    EXPECT_EQ(number("vell_math.max(0/0, 1)"), 1.0);
}

TEST_F(MathModuleTest, ArgumentsAreChecked) {
    struct Case {
        const char* code;
        const char* message;
    } cases[] = {
        {"vell_math.sin()", "Got 0 arguments expected 1"},
        {"vell_math.bezier(1, 2, 3, 4)", "Got 4 arguments expected 5"},
        {"vell_math.pow(2, 'x')", "number expected, got string)"},
        {"vell_math.randomNumber()", "Got 0 arguments expected 1"},
        {"vell_math.randomNumber({})", "Expected script object as arg 1"},
        {"vell_math.randomNumber(5)", "Expected script object as arg 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_FALSE(run(c.code));
        // Only the end of the text is compared, since Lua puts the position of the error in front
        // of it.
        EXPECT_THAT(lastError(), EndsWith(c.message));
    }
}

// Every draw takes the next outputs of the core context's generator, the standard MT19937.
TEST_F(MathModuleTest, RandomDrawsFollowTheEnginesGenerator) {
    ASSERT_TRUE(worldReady);
    // The reference must stay in step with the script: each script draw below is paired with the
    // same number of reference() calls, so one draw added in between shifts all later
    // expectations.
    std::mt19937 reference(kRandomSeed);
    // The cast rounds, so the range includes 1: 0xFFFFFFFF becomes 2^32 as a float and gives 1.0,
    // while 0x80000000 gives 0.5.
    auto toFloat = [](uint32_t u) { return static_cast<float>(u) * 0x1p-32f; };
    auto toSigned = [](uint32_t u) { return static_cast<float>(u) * 2.0f * 0x1p-32f - 1.0f; };

    EXPECT_EQ(number("vell_math.randomInteger(world)"), static_cast<double>(reference()));
    EXPECT_EQ(number("vell_math.randomNumber(world)"), static_cast<double>(toFloat(reference())));
    EXPECT_EQ(number("vell_math.randomSignedNumber(world)"), static_cast<double>(toSigned(reference())));

    // The vector is drawn once and its parts kept in globals; calling the function again for each
    // part would use up further outputs.
    ASSERT_TRUE(run("v = vell_math.randomVectorInsideSphere(world) x, y, z = v[0], v[1], v[2]"));
    Vector3 expected;
    // Points outside the unit ball are thrown away, three outputs at a time. The braces fix the
    // order of evaluation as x, y, z, which a plain function call would not.
    do {
        expected = {toSigned(reference()), toSigned(reference()), toSigned(reference())};
    } while (std::sqrt(expected.x * expected.x + expected.y * expected.y + expected.z * expected.z) > 1.0f);
    EXPECT_EQ(number("x"), expected.x);
    EXPECT_EQ(number("y"), expected.y);
    EXPECT_EQ(number("z"), expected.z);

    ASSERT_TRUE(run("v = vell_math.randomUnitSphereVector(world) x, y, z = v[0], v[1], v[2]"));
    float length;
    // Very short vectors are rejected too, because the result is divided by the length.
    do {
        expected = {toSigned(reference()), toSigned(reference()), toSigned(reference())};
        length = std::sqrt(expected.x * expected.x + expected.y * expected.y + expected.z * expected.z);
    } while (length > 1.0f || std::fabs(length) < 0.00001f);
    EXPECT_EQ(number("x"), (expected / length).x);
    EXPECT_NEAR(number("x*x + y*y + z*z"), 1.0, 1e-6);

    uint32_t u = reference();
    // r can reach 1, and 0.99999 instead of 1 keeps that case in range: floor(5.99999) = 5 gives
    // 6, where floor(6) would give 7. An r of 0.5 gives 1 + 2 = 3.
    double r = u / 4294967295.0;
    EXPECT_EQ(number("vell_math.randomIntegerInRange(world, 1, 6)"), 1.0 + std::floor((5 + 0.99999) * r));
}

TEST_F(MathModuleTest, RandomIntegersCoverTheirRange) {
    ASSERT_TRUE(run("function draws(a, b) local seen = {} local low, high = 1e9, -1e9 for i = 1, 3000 do "
                    "local n = vell_math.randomIntegerInRange(world, a, b) seen[n] = true "
                    "low = math.min(low, n) high = math.max(high, n) "
                    "if n ~= math.floor(n) then return 'fraction' end end "
                    "local count = 0 for _ in pairs(seen) do count = count + 1 end "
                    "return low .. '..' .. high .. ' ' .. count end"));
    EXPECT_EQ(eval("draws(1, 6)"), "1..6 6");
    // With the bounds reversed, the distance 5 is still added to the first argument, giving 6 to
    // 11 rather than 1 to 6.
    EXPECT_EQ(eval("draws(6, 1)"), "6..11 6");
    EXPECT_EQ(eval("draws(2.4, 2.6)"), "2..3 2");
    EXPECT_EQ(eval("(function() for i = 1, 2000 do if vell_math.randomInteger(world) < 0 then return 'negative' "
                   "end end return 'ok' end)()"),
              "ok");
    // An output above 2^31 must arrive as a positive number; passed through a signed 32-bit
    // integer it would turn negative.
    EXPECT_EQ(eval("(function() local high = 0 for i = 1, 2000 do high = math.max(high, "
                   "vell_math.randomInteger(world)) end return high > 2^31 end)()"),
              "true");
}

// An entity or component reaches the generator through its engine context; without one the
// draw is refused.
TEST_F(MathModuleTest, ATwinWithoutAnEngineContextIsRefused) {
    ScriptObject* root = scripts->createObject("Entity", world->getRootEntity(), "root");
    ASSERT_NE(root, nullptr);
    // pushTable belongs to the Lua class, hence the cast from the general ScriptObject.
    static_cast<LuaScriptObject*>(root)->pushTable(state);
    lua_setglobal(state, "root");
    EXPECT_FALSE(run("vell_math.randomInteger(root)"));
    // The object itself is accepted as arg 1; the draw fails one stage later, when its context is
    // looked up.
    EXPECT_THAT(lastError(), EndsWith("No engine context behind arg 1"));
    root->destroy();
}

}  // namespace
}  // namespace vell::test
