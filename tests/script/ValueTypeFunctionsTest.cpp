// The value types' functions, each class a table of cases against references computed in double
// with glm, and the edge cases the scripts rely on.

#include "CommaLocale.h"
#include "ScriptTestSupport.h"

#include "core/Hash.h"
#include "script/bindings/ScriptApi.h"

#define GLM_FORCE_SILENT_WARNINGS
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/quaternion.hpp>
#include <gmock/gmock.h>

#include <cmath>
#include <string>
#include <vector>

namespace vell::test {
namespace {

using testing::EndsWith;
using Values = std::vector<double>;

// Evaluates Lua expressions, flattens what they return into a list of doubles and compares it with
// references computed by glm in double precision. An expression goes through values, which wraps
// it in the Lua helper __flat and reads the resulting table back; check then compares sizes and
// components. The of overloads turn a glm reference into the same flat form, so both sides must
// keep the script's component order. Text, hash and error results are checked through eval, run
// and lastError instead.
Values of(const glm::dvec2& v) { return {v.x, v.y}; }
Values of(const glm::dvec3& v) { return {v.x, v.y, v.z}; }
Values of(const glm::dvec4& v) { return {v.x, v.y, v.z, v.w}; }
// Script order: the vector part first, w last.
Values of(const glm::dquat& q) { return {q.x, q.y, q.z, q.w}; }

glm::dquat axisAngle(double angle, glm::dvec3 axis) { return glm::angleAxis(angle, glm::normalize(axis)); }

// One row of a table. The expression is spliced into a call's argument list, so it may hold
// several values separated by commas, and expected lists the components of all of them in order:
// two Vec3 handles need six numbers.
struct Case {
    std::string expression;  // gives numbers, handles or booleans
    Values expected;
};

class ValueTypeFunctionsTest : public ScriptFixture {
protected:
    ValueTypeFunctionsTest() {
        registerScriptApi(*scripts);
        // Components are read by index from 0 until nil, so a Vec2 adds two numbers and a Quat
        // four without a look at the type. ipairs stops at the first nil argument, which then
        // shows up as a size mismatch in check.
        EXPECT_TRUE(run("function __flat(...) local out = {} for _, v in ipairs({...}) do "
                        "if type(v) == 'userdata' then for k = 0, 3 do local c = v[k] if c == nil then break end "
                        "out[#out + 1] = c end elseif type(v) == 'boolean' then out[#out + 1] = v and 1 or 0 "
                        "else out[#out + 1] = v end end return out end"));
    }

    // The results of an expression, vectors spread into their components; empty on an error.
    Values values(const std::string& expression) {
        Values result;
        if (!run("__values = __flat(" + expression + ")")) return result;
        lua_getglobal(state, "__values");
        // Each element is popped before the next is read, which keeps the table on top for index
        // -1. Lua counts from 1, and the first nil marks the end.
        for (int i = 1;; ++i) {
            lua_rawgeti(state, -1, i);
            if (lua_isnil(state, -1)) {
                lua_pop(state, 1);
                break;
            }
            result.push_back(lua_tonumber(state, -1));
            lua_pop(state, 1);
        }
        lua_pop(state, 1);
        return result;
    }

    // Runs the rows and compares them component by component. The tolerance is 2e-6 up to a
    // magnitude of 1 and relative above it, so an expected 5 may be off by 1e-5, which leaves room
    // for float components. A size mismatch, also the sign of a failed script, leaves check at
    // once, before expected could be read out of range.
    void check(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.expression);
            Values actual = values(c.expression);
            ASSERT_EQ(actual.size(), c.expected.size()) << lastError();
            for (size_t i = 0; i < actual.size(); ++i)
                EXPECT_NEAR(actual[i], c.expected[i], 2e-6 * std::max(1.0, std::fabs(c.expected[i]))) << "at " << i;
        }
        recycle();
    }
    void recycle() { scripts->recycleVectors(); }
};

TEST_F(ValueTypeFunctionsTest, Vec2) {
    glm::dvec2 a{3, 4}, b{-1, 0.5};
    // Signed angles are positive from x towards y, and half a turn comes out as plus pi. The last
    // row has the cross product 3 * 0.5 - 4 * -1 = 5.5 and the dot product -1, giving atan2(5.5,
    // -1), about 1.751.
    check({
        {"Vec2.zeroVector()", {0, 0}},
        {"Vec2.getX(Vec2(3, 4)), Vec2.getY(Vec2(3, 4))", {3, 4}},
        {"(function() local v = Vec2(3, 4) Vec2.setX(v, 7) Vec2.setY(v, 8) return v end)()", {7, 8}},
        {"Vec2.add(Vec2(3, 4), Vec2(-1, 0.5))", of(a + b)},
        {"Vec2.sub(Vec2(3, 4), Vec2(-1, 0.5))", of(a - b)},
        {"Vec2.mul(Vec2(3, 4), -1.5)", of(a * -1.5)},
        {"Vec2.dot(Vec2(3, 4), Vec2(-1, 0.5))", {glm::dot(a, b)}},
        {"Vec2.length(Vec2(3, 4))", {glm::length(a)}},
        {"Vec2.lerp(Vec2(3, 4), Vec2(-1, 0.5), 0.3)", of(glm::mix(a, b, 0.3))},
        {"Vec2.normalize(Vec2(3, 4))", of(glm::normalize(a))},
        {"Vec2.distance(Vec2(3, 4), Vec2(-1, 0.5))", {glm::distance(a, b)}},
        {"Vec2.signedAngle(Vec2(1, 0), Vec2(0, 1))", {M_PI / 2}},
        {"Vec2.signedAngle(Vec2(0, 1), Vec2(1, 0))", {-M_PI / 2}},
        {"Vec2.signedAngle(Vec2(1, 0), Vec2(-1, 0))", {M_PI}},
        {"Vec2.unsignedAngle(Vec2(0, 1), Vec2(1, 0))", {M_PI / 2}},
        {"Vec2.signedAngle(Vec2(3, 4), Vec2(-1, 0.5))", {std::atan2(a.x * b.y - a.y * b.x, glm::dot(a, b))}},
    });
}

TEST_F(ValueTypeFunctionsTest, Vec3) {
    glm::dvec3 a{1, 2, 3}, b{-2, 0.5, 4}, axis = glm::normalize(glm::dvec3{1, 1, 0});
    // As the script has it, with six decimals: not quite unit length.
    glm::dquat q(0.921061, 0.118012, -0.196686, 0.314698);
    // HSL to RGB in double: (0.6, 0.5, 0.4).
    auto channel = [](double p, double qq, double t) {
        if (t < 0) t += 1;
        if (t > 1) t -= 1;
        if (6 * t < 1) return p + (qq - p) * 6 * t;
        if (2 * t < 1) return qq;
        if (3 * t < 2) return p + (qq - p) * (2.0 / 3 - t) * 6;
        return p;
    };
    // The form l * (1 + s) holds for a lightness below one half. Here hq is 0.6 and hp 0.2; the
    // hues 0.933, 0.6 and 0.267 then give red 0.2, green 0.36 and blue 0.6.
    double h = 0.6, s = 0.5, l = 0.4, hq = l * (1 + s), hp = 2 * l - hq;
    // The Quat(0, 0, 1, 1) row puts a quaternion of squared length 2 through the matrix formula as
    // it is: x is -1 * 1 - 2 * 2 = -5 and y is 2 * 1 - 1 * 2 = 0. Normalising first would give
    // (-2, 1, 3) instead.
    check({
        {"Vec3.zeroVector(), Vec3.upVector()", {0, 0, 0, 0, 0, 1}},
        {"Vec3.getX(Vec3(1, 2, 3)), Vec3.getY(Vec3(1, 2, 3)), Vec3.getZ(Vec3(1, 2, 3))", {1, 2, 3}},
        {"(function() local v = Vec3(1, 2, 3) Vec3.setX(v, 7) Vec3.setY(v, 8) Vec3.setZ(v, 9) return v end)()",
         {7, 8, 9}},
        {"Vec3.add(Vec3(1, 2, 3), Vec3(-2, 0.5, 4))", of(a + b)},
        {"Vec3.sub(Vec3(1, 2, 3), Vec3(-2, 0.5, 4))", of(a - b)},
        {"Vec3.mul(Vec3(1, 2, 3), 0.25)", of(a * 0.25)},
        {"Vec3.dot(Vec3(1, 2, 3), Vec3(-2, 0.5, 4))", {glm::dot(a, b)}},
        {"Vec3.cross(Vec3(1, 2, 3), Vec3(-2, 0.5, 4))", of(glm::cross(a, b))},
        {"Vec3.length(Vec3(1, 2, 3))", {glm::length(a)}},
        {"Vec3.lerp(Vec3(1, 2, 3), Vec3(-2, 0.5, 4), 0.7)", of(glm::mix(a, b, 0.7))},
        {"Vec3.rotateAroundVec(Vec3(1, 2, 3), Vec3.normalize(Vec3(1, 1, 0)), 0.9)",
         of(glm::rotate(glm::angleAxis(0.9, axis), a))},
        {"Vec3.rotateAroundVec(Vec3(1, 0, 0), Vec3(0, 0, 1), math.pi / 2)", {0, 1, 0}},
        {"Vec3.rotateByQuat(Vec3(1, 2, 3), Quat(" + std::to_string(q.x) + ", " + std::to_string(q.y) + ", " +
             std::to_string(q.z) + ", " + std::to_string(q.w) + "))",
         of(glm::mat3_cast(q) * a)},
        {"Vec3.rotateByQuat(Vec3(1, 2, 3), Quat(0, 0, 1, 1))", {-5, 0, 3}},  // not normalised first
        {"Vec3.normalize(Vec3(1, 2, 3))", of(glm::normalize(a))},
        {"Vec3.distance(Vec3(1, 2, 3), Vec3(-2, 0.5, 4))", {glm::distance(a, b)}},
        {"Vec3.reflect(Vec3(1, 2, 3), Vec3.normalize(Vec3(1, 1, 0)))", of(glm::reflect(a, axis))},
        {"Vec3.hslToRgb(Vec3(0.6, 0.5, 0.4))",
         {channel(hp, hq, h + 1.0 / 3), channel(hp, hq, h), channel(hp, hq, h - 1.0 / 3)}},
        {"Vec3.hslToRgb(Vec3(0.3, 0, 0.25))", {0.25, 0.25, 0.25}},
    });
}

TEST_F(ValueTypeFunctionsTest, Vec4) {
    glm::dvec4 a{1, 2, 3, 4}, b{-1, 0.5, 2, -3};
    glm::dvec3 n = glm::normalize(glm::dvec3{0, 1, 1}), p{1, 2, 3}, point{5, -1, 0}, direction{0, 0.5, 1};
    // A plane keeps its unit normal in x, y, z and, in w, the dot product of that normal with a
    // point on it. The ray is followed for t = 4 here: from (5, -1, 0) along (0, 0.5, 1) it
    // reaches (5, 1, 4), where y + z is 5 as at the point (1, 2, 3).
    double w = glm::dot(n, p);
    double t = (w - glm::dot(n, point)) / glm::dot(n, direction);
    check({
        {"Vec4.getX(Vec4(1, 2, 3, 4)), Vec4.getY(Vec4(1, 2, 3, 4)), Vec4.getZ(Vec4(1, 2, 3, 4)), "
         "Vec4.getW(Vec4(1, 2, 3, 4))",
         {1, 2, 3, 4}},
        {"(function() local v = Vec4(1, 2, 3, 4) Vec4.setX(v, 5) Vec4.setY(v, 6) Vec4.setZ(v, 7) Vec4.setW(v, 8) "
         "return v end)()",
         {5, 6, 7, 8}},
        {"Vec4.add(Vec4(1, 2, 3, 4), Vec4(-1, 0.5, 2, -3))", of(a + b)},
        {"Vec4.sub(Vec4(1, 2, 3, 4), Vec4(-1, 0.5, 2, -3))", of(a - b)},
        {"Vec4.mul(Vec4(1, 2, 3, 4), 3)", of(a * 3.0)},
        {"Vec4.dot(Vec4(1, 2, 3, 4), Vec4(-1, 0.5, 2, -3))", {glm::dot(a, b)}},
        {"Vec4.length(Vec4(1, 2, 3, 4))", {glm::length(a)}},
        {"Vec4.lerp(Vec4(1, 2, 3, 4), Vec4(-1, 0.5, 2, -3), 0.4)", of(glm::mix(a, b, 0.4))},
        {"Vec4.normalize(Vec4(1, 2, 3, 4))", of(glm::normalize(a))},
        {"Vec4.distance(Vec4(1, 2, 3, 4), Vec4(-1, 0.5, 2, -3))", {glm::distance(a, b)}},
        {"Vec4.planeFromNormalAndPoint(Vec3.normalize(Vec3(0, 1, 1)), Vec3(1, 2, 3))", {n.x, n.y, n.z, w}},
        {"Vec4.planeProject(Vec4.planeFromNormalAndPoint(Vec3.normalize(Vec3(0, 1, 1)), Vec3(1, 2, 3)), "
         "Vec3(5, -1, 0), Vec3(0, 0.5, 1))",
         of(point + direction * t)},
    });
    // The ray runs along the plane, so the formula above would divide 1 by 0, and x would become
    // infinity while y and z became NaN. The binding has to return NaN in all three.
    Values parallel = values("Vec4.planeProject(Vec4(0, 0, 1, 2), Vec3(1, 1, 1), Vec3(1, 0, 0))");
    // Without this an empty result from a failed script would pass the loop below.
    ASSERT_EQ(parallel.size(), 3u);
    for (double c : parallel) EXPECT_TRUE(std::isnan(c));
}

TEST_F(ValueTypeFunctionsTest, Quat) {
    glm::dquat a = axisAngle(0.8, {0.3, -0.5, 0.8}), b = axisAngle(-1.9, {1, 2, -0.5});
    auto lua = [](const glm::dquat& q) {
        return "Quat(" + std::to_string(q.x) + ", " + std::to_string(q.y) + ", " + std::to_string(q.z) + ", " +
               std::to_string(q.w) + ")";
    };
    // The inputs as the script has them (six decimals).
    auto rounded = [&](const glm::dquat& q) {
        // Reading the printed text back gives the reference the same rounding as the script's
        // input. Six decimals can be off by 5e-7, a quarter of the tolerance in check.
        return glm::dquat(std::stod(std::to_string(q.w)), std::stod(std::to_string(q.x)),
                          std::stod(std::to_string(q.y)), std::stod(std::to_string(q.z)));
    };
    glm::dquat ra = rounded(a), rb = rounded(b);
    // q and -q are the same turn and the interpolations take the shorter way round, so the second
    // input is flipped when the dot product is negative. For these two it is about 0.69, so rb is
    // kept.
    glm::dquat rbShort = glm::dot(ra, rb) < 0 ? -rb : rb;
    glm::dquat unnormalised(2, 1, -1, 0.5);  // w, x, y, z
    // to - from is (3, -2, 2), so y and z tie for the smallest part and z is picked. The cross
    // product of (0, 0, 1) with it is (2, 3, 0), which points along the x axis the aim must
    // produce.
    glm::dvec3 from{1, 2, 3}, to{4, 0, 5}, z = glm::normalize(to - from);
    // |dy| = |dz| < |dx|: the reference axis is z.
    glm::dvec3 x = glm::normalize(glm::cross(glm::dvec3{0, 0, 1}, z));
    // The columns are the images of the x, y and z axes; handing them to fromBasisVectors must
    // give the quaternion back.
    glm::dmat3 basis = glm::mat3_cast(ra);
    auto toEuler = [](const glm::dquat& q) {
        glm::dmat3 m = glm::mat3_cast(q);  // m[column][row]
        double c = std::sqrt(m[0][0] * m[0][0] + m[0][1] * m[0][1]);
        return Values{std::atan2(m[1][2], m[2][2]), std::atan2(-m[0][2], c), std::atan2(m[0][1], m[0][0])};
    };
    // fromEuler takes its first and third angles both about x: (0.2, -0.7, 0.5) turns by 0.2, then
    // by -0.7 about y, then by 0.5. toEuler gives angles about x, y and z, so the round trip is
    // checked with a turn about x alone.
    glm::dquat xyx = axisAngle(0.5, {1, 0, 0}) * axisAngle(-0.7, {0, 1, 0}) * axisAngle(0.2, {1, 0, 0});
    // The inverse divides the conjugate by the squared length: for Quat(1, -1, 0.5, 2) that is
    // 6.25, which gives (-0.16, 0.16, -0.08, 0.32). Slerp between equal inputs meets an angle of
    // zero, whose sine cannot serve as a divisor. rotationVecToVec also accepts vectors that are
    // not of unit length.
    check({
        {"Quat.identity()", {0, 0, 0, 1}},
        {"Quat.getX(Quat(1, 2, 3, 4)), Quat.getY(Quat(1, 2, 3, 4)), Quat.getZ(Quat(1, 2, 3, 4)), "
         "Quat.getW(Quat(1, 2, 3, 4))",
         {1, 2, 3, 4}},
        {"(function() local q = Quat.identity() Quat.setX(q, 5) Quat.setY(q, 6) Quat.setZ(q, 7) Quat.setW(q, 8) "
         "return q end)()",
         {5, 6, 7, 8}},
        {"Quat.add(" + lua(a) + ", " + lua(b) + ")", of(ra + rb)},
        {"Quat.sub(" + lua(a) + ", " + lua(b) + ")", of(ra - rb)},
        {"Quat.mul(" + lua(a) + ", " + lua(b) + ")", of(ra * rb)},
        {"Quat.mul(Quat.identity(), " + lua(a) + ")", of(ra)},
        {"Quat.normalize(Quat(1, -1, 0.5, 2))", of(glm::normalize(unnormalised))},
        {"Quat.inverse(Quat(1, -1, 0.5, 2))", of(glm::inverse(unnormalised))},
        {"Quat.inverse(" + lua(a) + ")", of(glm::conjugate(ra))},
        {"Quat.nlerp(" + lua(a) + ", " + lua(b) + ", 0.3)", of(glm::normalize(ra * 0.7 + rbShort * 0.3))},
        {"Quat.slerp(" + lua(a) + ", " + lua(b) + ", 0.3)", of(glm::slerp(ra, rbShort, 0.3))},
        {"Quat.slerp(" + lua(a) + ", " + lua(a) + ", 0.3)", of(ra)},
        {"Quat.rotationAxisAngle(Vec3.normalize(Vec3(1, 2, 2)), 1.2)", of(axisAngle(1.2, {1, 2, 2}))},
        {"Quat.rotationVecToVec(Vec3(1, 0, 0), Vec3(0, 1, 0))", of(axisAngle(M_PI / 2, {0, 0, 1}))},
        {"Quat.rotationVecToVec(Vec3.normalize(Vec3(1, 2, 3)), Vec3.normalize(Vec3(1, 2, 3)))", {0, 0, 0, 1}},
        {"Quat.rotationVecToVec(Vec3(1, 2, 3), Vec3(-2, 0.5, 4))",
         of(glm::rotation(glm::normalize(from), glm::normalize(glm::dvec3{-2, 0.5, 4})))},
        {"Vec3.rotateByQuat(Vec3(0, 0, 1), Quat.rotationAimAt(Vec3(1, 2, 3), Vec3(4, 0, 5))), "
         "Vec3.rotateByQuat(Vec3(1, 0, 0), Quat.rotationAimAt(Vec3(1, 2, 3), Vec3(4, 0, 5)))",
         {z.x, z.y, z.z, x.x, x.y, x.z}},
        {"Quat.fromBasisVectors(Vec3(" + std::to_string(basis[0].x) + ", " + std::to_string(basis[0].y) + ", " +
             std::to_string(basis[0].z) + "), Vec3(" + std::to_string(basis[1].x) + ", " +
             std::to_string(basis[1].y) + ", " + std::to_string(basis[1].z) + "), Vec3(" +
             std::to_string(basis[2].x) + ", " + std::to_string(basis[2].y) + ", " + std::to_string(basis[2].z) + "))",
         of(ra)},
        {"Quat.toEuler(" + lua(a) + ")", toEuler(ra)},
        {"Quat.toEuler(Quat.fromEuler(0.3, 0, 0))", {0.3, 0, 0}},
        {"Quat.fromEuler(0.2, -0.7, 0.5)", of(xyx)},
        {"Quat.fromEuler(0, 0, 0.3)", of(axisAngle(0.3, {1, 0, 0}))},
    });
    // Opposite vectors are not guarded.
    Values opposite = values("Quat.rotationVecToVec(Vec3(1, 0, 0), Vec3(-1, 0, 0))");
    ASSERT_EQ(opposite.size(), 4u);
    EXPECT_TRUE(std::isnan(opposite[3]));
}

TEST_F(ValueTypeFunctionsTest, HashId) {
    std::string name = "hashid-0";
    // Looks for a name whose hash has its top bit set, because getHash hands the hash out as a
    // signed number: 0x80000000 would read -2147483648. A smaller hash would not show the sign
    // change.
    for (int i = 0; hashName(name.c_str()) < 0x80000000u; ++i) name = "hashid-" + std::to_string(i);
    uint32_t hash = hashName(name.c_str());
    EXPECT_EQ(eval("HashId.getHash(HashId('" + name + "'))"), std::to_string(static_cast<int32_t>(hash)));
    EXPECT_EQ(eval("HashId.getHash(HashId('#42'))"), "42");
    EXPECT_EQ(eval("HashId.toString(HashId('door-handle'))"), "door-handle");
    EXPECT_EQ(eval("HashId.toString(HashId('#" + std::to_string(hashName("door-handle")) + "'))"), "");
    // Equality goes by the hash, so an id made from the number equals the one made from the name.
    EXPECT_EQ(eval("HashId.equals(HashId('#" + std::to_string(hashName("door-handle")) + "'), HashId('door-handle'))"),
              "true");
    EXPECT_EQ(eval("HashId.equals(HashId('door'), HashId('door-handle'))"), "false");
    EXPECT_EQ(eval("HashId.toString(HashId(string.rep('n', 60)))"), std::string(47, 'n'));
}

TEST_F(ValueTypeFunctionsTest, TextFormPrintsEachComponentLikePercentG) {
    // Six significant digits are kept, so 123456789 becomes 1.23457e+08 and the float nearest 0.1
    // prints as 0.1. A negated zero keeps its sign, and 1/0 is infinity in Lua rather than an
    // error.
    struct {
        const char* expression;
        const char* text;
    } cases[] = {
        {"Vec3.toString(Vec3(1, 2, 3))", "1,2,3"},
        {"Vec2.toString(Vec2(0.5, 0.25))", "0.5,0.25"},
        {"Vec4.toString(Vec4(1e-7, 123456789, -2.5, 0))", "1e-07,1.23457e+08,-2.5,0"},
        {"Quat.toString(Quat.identity())", "0,0,0,1"},
        {"Vec3.toString(-Vec3(0, 0.1, 1/0))", "-0,-0.1,-inf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(eval(c.expression), c.text);
    }
}

// With the process locale at de_DE (a library's setlocale(LC_ALL, "")), the text forms keep their
// points and read back through Lua's own numbers, which print and read the same way.
TEST_F(ValueTypeFunctionsTest, NumbersPrintAndReadTheSameInACommaLocale) {
    CommaLocale comma;
    ASSERT_TRUE(comma.available()) << CommaLocale::kMissing;
    EXPECT_EQ(eval("Vec3.toString(Vec3(1.5, -2.25, 0.125))"), "1.5,-2.25,0.125");
    EXPECT_EQ(eval("Vec2.toString(Vec2(0.5, 1e-7))"), "0.5,1e-07");
    EXPECT_EQ(eval("Quat.toString(Quat(0.5, 0.5, 0.5, 0.5))"), "0.5,0.5,0.5,0.5");
    // With decimal commas the text would be 1,5,-2,25,0,125 and split into six parts instead of
    // three.
    check({{"(function(text) local n = {} for part in text:gmatch('[^,]+') do n[#n + 1] = tonumber(part) end "
            "return Vec3(n[1], n[2], n[3]) end)(Vec3.toString(Vec3(1.5, -2.25, 0.125)))",
            {1.5, -2.25, 0.125}}});
    EXPECT_EQ(eval("tostring(1.5) .. ' ' .. 0.25 .. ' ' .. string.format('%.2f %g', 0.5, 2.5)"), "1.5 0.25 0.50 2.5");
    EXPECT_EQ(eval("tostring(tonumber('2.25') + tonumber(' 1e-1 '))"), "2.35");
    EXPECT_EQ(eval("tostring(tonumber('2,25'))"), "nil");
}

TEST_F(ValueTypeFunctionsTest, ArgumentsAreChecked) {
    // Vec3.TYPE in the last row is a type constant, not a handle, and has to be turned away like a
    // plain number.
    struct {
        const char* code;
        const char* message;
    } cases[] = {
        {"Vec3.add(Vec3(1, 2, 3))", "Got 1 arguments expected 2"},
        {"Vec3.zeroVector(1)", "Got 1 arguments expected 0"},
        {"Quat.toEuler()", "Got 0 arguments expected 1"},
        {"Vec3.length(5)", "Expected vector handle as arg 1"},
        {"Vec3.mul(Vec3(1, 2, 3), Vec3(1, 2, 3))", "number expected, got userdata)"},
        {"Vec3.setX(Vec3(1, 2, 3), 'x')", "number expected, got string)"},
        {"HashId.toString(Vec3.TYPE)", "Expected vector handle as arg 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_FALSE(run(c.code));
        EXPECT_THAT(lastError(), EndsWith(c.message));
    }
}

}  // namespace
}  // namespace vell::test
