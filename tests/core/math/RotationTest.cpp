/*
 * Checks the conversions between Euler angles, quaternions and matrices, then interpolation,
 * vector rotation and aiming, mostly against glm on random inputs. Conversions without a glm
 * counterpart are checked by going there and back, or by properties such as orthonormal columns
 * and a determinant of 1. A quaternion may return with its sign flipped, so sameRotation is used
 * wherever just the rotation matters, and near where the sign matters too.
 */
#include "MathTestSupport.h"

#include "core/math/Rotation.h"
#include "core/math/Transform.h"

#include <glm/gtx/quaternion.hpp>
#include <glm/gtx/rotate_vector.hpp>

#include <cmath>
#include <numbers>

using namespace vell;
using vell::test::near;
using vell::test::toGlm;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

struct EulerCase {
    uint32_t code;
    // Axis indices in the order in which the angles are applied, with 0 for x. In the table below,
    // odd codes repeat the first axis as the third and even codes use three different axes.
    int axes[3];
};

// The axes named by each Euler code, written out independently of the bit layout.
const EulerCase kEulerCodes[] = {
    {0, {0, 1, 2}}, {1, {0, 1, 0}}, {2, {0, 2, 1}},  {3, {0, 2, 0}},  {4, {1, 2, 0}},  {5, {1, 2, 1}},
    {6, {1, 0, 2}}, {7, {1, 0, 1}}, {8, {2, 0, 1}}, {9, {2, 0, 2}}, {10, {2, 1, 0}}, {11, {2, 1, 2}},
};

glm::vec3 axisVector(int a) { return a == 0 ? glm::vec3(1, 0, 0) : (a == 1 ? glm::vec3(0, 1, 0) : glm::vec3(0, 0, 1)); }

Quaternion fromGlm(const glm::quat& q) { return {q.x, q.y, q.z, q.w}; }

// q and -q are the same rotation.
::testing::AssertionResult sameRotation(const Quaternion& a, const Quaternion& b, float tolerance = 1e-5f) {
    if (near(a, b, tolerance) || near(a, -b, tolerance)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs ("
                                         << b.x << ", " << b.y << ", " << b.z << ", " << b.w << ")";
}

}  // namespace

TEST(Rotation, EulerComposesFixedAxisRotationsForEveryCode) {
    test::RandomValues random;
    for (const EulerCase& c : kEulerCodes) {
        for (int n = 0; n < 20; ++n) {
            float a0 = random.uniform(-3, 3), a1 = random.uniform(-3, 3), a2 = random.uniform(-3, 3);
            // A quaternion product applies its right factor first, so a0 turns about axes[0] first
            // and a2 about axes[2] last, all about fixed axes.
            glm::quat expected = glm::angleAxis(a2, axisVector(c.axes[2])) * glm::angleAxis(a1, axisVector(c.axes[1])) *
                                 glm::angleAxis(a0, axisVector(c.axes[0]));
            EXPECT_TRUE(sameRotation(quaternionFromEuler(a0, a1, a2, c.code), fromGlm(expected))) << "code " << c.code;
        }
    }
    // With only the third angle set, the third axis shows: z for XYZ, and x again for XYX.
    EXPECT_TRUE(sameRotation(quaternionFromEuler(0, 0, 0.7f, EulerXYZ), quaternionFromAxisAngle(kVector3UnitZ, 0.7f)));
    EXPECT_TRUE(sameRotation(quaternionFromEuler(0, 0, 0.7f, EulerXYX), quaternionFromAxisAngle(kVector3UnitX, 0.7f)));
}

TEST(Rotation, EulerRoundTripsForEveryCode) {
    test::RandomValues random;
    for (const EulerCase& c : kEulerCodes) {
        const bool repeat = (c.code & 1u) != 0;
        for (int n = 0; n < 50; ++n) {
            float a0 = random.uniform(-3.1f, 3.1f), a2 = random.uniform(-3.1f, 3.1f);
            // With three different axes the middle angle stays inside ±π/2, away from the singular
            // case and within the range where the angles are unique.
            float a1 = repeat ? random.uniform(-3.1f, 3.1f) : random.uniform(-1.5f, 1.5f);
            Quaternion q = quaternionFromEuler(a0, a1, a2, c.code);
            float b0, b1, b2;
            eulerFromMatrix33(quaternionToMatrix33(q), c.code, 0.0001f, b0, b1, b2);
            EXPECT_TRUE(sameRotation(quaternionFromEuler(b0, b1, b2, c.code), q, 1e-4f)) << "code " << c.code;
            // The angles themselves are compared only for codes with three different axes. With a
            // repeated axis, (a0 + π, -a1, a2 + π) is the same rotation, so other angles may
            // rightly come back.
            if (!repeat) {
                EXPECT_NEAR(b0, a0, 1e-3f) << "code " << c.code;
                EXPECT_NEAR(b1, a1, 1e-3f) << "code " << c.code;
                EXPECT_NEAR(b2, a2, 1e-3f) << "code " << c.code;
            }
        }
    }
}

// At these middle angles the first and third rotations share one axis, so only their combination
// can be recovered. For XYX with middle 0, the turns 0.4 and -1.1 about x merge into one of -0.7,
// which must come back with a first angle of 0.
TEST(Rotation, EulerAtTheSingularMiddleAngleFoldsIntoTheThirdAngle) {
    for (const EulerCase& c : kEulerCodes) {
        const bool repeat = (c.code & 1u) != 0;
        for (float middle : {-kPi / 2, kPi / 2, 0.0f, kPi}) {
            // Keeps the singular pairs: 0 and π for repeated axes, ±π/2 for the others. Exact
            // comparison works because middle comes from these same constants.
            if (repeat != (middle == 0.0f || middle == kPi)) continue;
            Quaternion q = quaternionFromEuler(0.4f, middle, -1.1f, c.code);
            float b0, b1, b2;
            eulerFromMatrix33(quaternionToMatrix33(q), c.code, 0.0001f, b0, b1, b2);
            EXPECT_EQ(b0, 0.0f) << "code " << c.code;
            EXPECT_TRUE(sameRotation(quaternionFromEuler(b0, b1, b2, c.code), q, 1e-4f))
                << "code " << c.code << " middle " << middle;
        }
    }
}

TEST(Rotation, MatrixConversionsAgreeWithGlm) {
    test::RandomValues random;
    for (int n = 0; n < 100; ++n) {
        Quaternion q = random.rotation();
        EXPECT_TRUE(near(quaternionToMatrix33(q), glm::mat3_cast(toGlm(q))));
        EXPECT_TRUE(test::near(quaternionToMatrix44(q), glm::mat4_cast(toGlm(q))));
        // The matrix is the same for q and -q, so the sign cannot be recovered from it.
        EXPECT_TRUE(sameRotation(quaternionFromMatrix33(quaternionToMatrix33(q)), q, 1e-5f));
        Matrix33 m = quaternionToMatrix33(q);
        EXPECT_TRUE(sameRotation(quaternionFromBasisVectors(m.column(0), m.column(1), m.column(2)), q, 1e-5f));
    }
    EXPECT_EQ(quaternionFromMatrix33(kMatrix33Identity), kQuaternionIdentity);
    // A half turn has trace -1: each diagonal branch must find the axis.
    for (const Vector3& axis : {kVector3UnitX, kVector3UnitY, kVector3UnitZ}) {
        // A half turn about x has the diagonal (1, -1, -1) and w near 0, so the axis must be found
        // from the largest diagonal element and not by dividing by w.
        Quaternion half = quaternionFromAxisAngle(axis, kPi);
        EXPECT_TRUE(sameRotation(quaternionFromMatrix33(quaternionToMatrix33(half)), half));
    }
}

TEST(Rotation, InterpolationsAgreeWithGlm) {
    test::RandomValues random;
    for (int n = 0; n < 100; ++n) {
        Quaternion a = random.rotation(), b = random.rotation();
        float t = random.uniform(0, 1);
        EXPECT_TRUE(sameRotation(quaternionSlerp(a, b, t, 0.0001f), fromGlm(glm::slerp(toGlm(a), toGlm(b), t)), 1e-4f));
        Quaternion nl = quaternionNlerp(a, b, t);
        EXPECT_NEAR(length(nl), 1.0f, 1e-5f);
        // With a negative dot product the shorter way from a leads to -b, so that is the end value
        // expected at t = 1, sign included.
        Quaternion shortB = dot(a, b) < 0 ? -b : b;
        EXPECT_TRUE(near(quaternionSlerp(a, b, 0, 0.0001f), a));
        EXPECT_TRUE(near(quaternionSlerp(a, b, 1, 0.0001f), shortB));
        EXPECT_TRUE(near(quaternionNlerp(a, b, 1), shortB));
    }
    Quaternion q = random.rotation();
    // Both ends are equal, so the angle between them is 0 and so is its sine; a plain slerp
    // formula would divide by it.
    EXPECT_TRUE(near(quaternionSlerp(q, q, 0.3f, 0.0001f), q));
}

TEST(Rotation, VectorOperationsAgreeWithGlm) {
    test::RandomValues random;
    for (int n = 0; n < 100; ++n) {
        Vector3 v = random.vector(-4, 4);
        Vector3 axis = normalise(random.vector(-1, 1));
        float angle = random.uniform(-3, 3);
        EXPECT_TRUE(near(rotateAroundAxis(v, axis, angle), glm::rotate(toGlm(v), angle, toGlm(axis)), 1e-4f));

        Vector3 a = normalise(random.vector(-1, 1)), b = normalise(random.vector(-1, 1));
        // Opposite vectors have no unique axis for the shortest turn, so pairs more than about 172
        // degrees apart are left out.
        if (dot(a, b) < -0.99f) continue;
        Quaternion q = quaternionFromVectorToVector(a, b, true);
        EXPECT_TRUE(sameRotation(q, fromGlm(glm::rotation(toGlm(a), toGlm(b))), 1e-4f));
        // With false, inputs of any length must give the same quaternion as the unit vectors do
        // with true.
        EXPECT_TRUE(near(quaternionFromVectorToVector(a * 3.0f, b * 0.5f, false), q, 1e-5f));
        EXPECT_TRUE(near(rotateVector(q, a), b, 1e-5f));
    }
    EXPECT_EQ(quaternionFromVectorToVector(kVector3UnitY, kVector3UnitY, true), kQuaternionIdentity);
}

TEST(Rotation, AimAtBuildsARightHandedFrameAroundTheSmallestAxis) {
    struct Case {
        Vector3 d;
        // The reference is the axis on which the direction has its smallest component by size. For
        // (-3, 0.5, 2) that is y, whereas comparing signed values would pick x. For (0, 0, 1), x
        // and y tie and y is taken.
        Vector3 expectedX;  // normalise(reference × z)
    };
    const Case cases[] = {
        {{1, 1, 0}, normalise(cross(kVector3UnitZ, normalise(Vector3{1, 1, 0})))},
        {{0, 0, 1}, kVector3UnitX},  // reference y: y × z = x
        {{0, 1, 1}, normalise(cross(kVector3UnitX, normalise(Vector3{0, 1, 1})))},
        {{-3, 0.5f, 2}, normalise(cross(kVector3UnitY, normalise(Vector3{-3, 0.5f, 2})))},
    };
    const Vector3 from{1, 2, 3};
    for (const Case& c : cases) {
        // The target is from + c.d, so the result must depend on the difference and not on where
        // from lies.
        Matrix33 m = matrix33AimAt(from, from + c.d, true, AxisZYX);
        EXPECT_TRUE(near(m.column(2), normalise(c.d)));
        EXPECT_TRUE(near(m.column(0), c.expectedX));
        // y = z × x makes the frame right-handed, which the determinant of +1 confirms.
        EXPECT_TRUE(near(m.column(1), cross(m.column(2), m.column(0))));
        EXPECT_NEAR(determinant(m), 1.0f, 1e-5f);
    }
    // Every axis order gives a rotation whose first axis points at the target.
    test::RandomValues random;
    for (uint32_t code : {AxisXYZ, AxisXZY, AxisYZX, AxisYXZ, AxisZXY, AxisZYX}) {
        Vector3 d = random.vector(-2, 2);
        Matrix33 m = matrix33AimAt(kVector3Zero, d, true, code);
        // The bits of the code above the lowest two give the column that points at the target,
        // such as column 2 for AxisZYX.
        EXPECT_TRUE(near(m.column(static_cast<int>(code >> 2)), normalise(d))) << code;
        // A transpose that is also the inverse means orthonormal columns; the determinant below
        // then rules out a mirrored frame.
        EXPECT_TRUE(near(transpose(m) * m, kMatrix33Identity)) << code;
        EXPECT_NEAR(determinant(m), 1.0f, 1e-5f) << code;
    }
}
