/*
 * Checks the functions that build, invert, convert and apply transforms, in 3D against glm and in
 * 2D against points worked out by hand. A fixed table covers translation, rotation and scale
 * together, including a negative scale, a half turn and very uneven scales. Random matrices then
 * exercise the general inverse. Tolerances are loose where large values or inverses amplify
 * rounding, and zero where elements are merely copied.
 */
#include "MathTestSupport.h"

#include "core/math/Rotation.h"
#include "core/math/Transform.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <numbers>
#include <stdexcept>

using namespace vell;
using vell::test::near;
using vell::test::toGlm;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

struct TransformCase {
    Vector3 position;
    Vector3 axis;
    // In radians, about an axis that must have unit length.
    float angle;
    Vector3 scale;
};

const TransformCase kTransforms[] = {
    {{0, 0, 0}, {0, 0, 1}, 0.0f, {1, 1, 1}},
    {{5, 6, 7}, {0, 0, 1}, 0.0f, {2, 3, 4}},
    {{-1, 2, 0.5f}, {1, 0, 0}, kPi / 2, {1, 1, 1}},
    {{0, 0, -10}, {0, 1, 0}, -kPi / 3, {0.5f, 0.5f, 0.5f}},
    {{3, -4, 2}, {0.267261f, 0.534522f, 0.801784f}, 2.5f, {1, -2, 0.25f}},
    {{100, 200, -300}, {-0.57735f, 0.57735f, 0.57735f}, kPi, {10, 10, 1}},
    {{0.1f, 0.2f, 0.3f}, {0, 0.6f, 0.8f}, 0.001f, {1e-3f, 1, 1e3f}},
};

// Each glm call multiplies on the right, so the result is translation × rotation × scale and a
// point is scaled first.
glm::mat4 glmTRS(const TransformCase& c) {
    glm::mat4 m = glm::translate(glm::mat4(1.0f), toGlm(c.position));
    m = m * glm::mat4_cast(glm::angleAxis(c.angle, toGlm(c.axis)));
    return glm::scale(m, toGlm(c.scale));
}

}  // namespace

TEST(Transform, BuildersAndInverseAgreeWithGlmOnATableOfTransforms) {
    for (const TransformCase& c : kTransforms) {
        SCOPED_TRACE(testing::Message() << "position " << c.position.x << " angle " << c.angle);
        Quaternion q = quaternionFromAxisAngle(c.axis, c.angle);
        glm::mat4 expected = glmTRS(c);
        Matrix44 m = transformMatrixFromTRS(c.position, q, c.scale);
        EXPECT_TRUE(near(m, expected, 1e-3f));
        EXPECT_TRUE(near(quaternionToMatrix44(q) * scaleMatrix44(c.scale), glm::mat4_cast(toGlm(q)) *
                                                                               glm::scale(glm::mat4(1), toGlm(c.scale)),
                         1e-3f));

        Matrix44 with;
        Matrix33 with33;
        transformMatrixFromTRSWith33(c.position, q, c.scale, with, with33);
        // Both builders must agree exactly, so callers can switch between them without changing
        // results.
        EXPECT_EQ(with, m);
        EXPECT_TRUE(near(with33, glm::mat3(expected), 1e-3f));

        glm::mat4 inverse = glm::inverse(expected);
        // The tolerance follows the largest scale. The last table row has 1000, giving a tolerance
        // of 1, and its scale of 0.001 puts elements near 1000 into the inverse.
        float scaleRange = std::max(std::fabs(c.scale.x), std::max(std::fabs(c.scale.y), std::fabs(c.scale.z)));
        EXPECT_TRUE(near(inverseMatrix44(m), inverse, 1e-3f * scaleRange));

        Vector3 p{1.5f, -2.0f, 0.25f};
        // A point has w = 1 and picks up the translation; the direction below has w = 0 and does
        // not.
        EXPECT_TRUE(near(transformPoint(m, p), glm::vec3(expected * glm::vec4(toGlm(p), 1.0f)), 1e-2f));
        EXPECT_TRUE(near(transformDirection(m, p), glm::vec3(expected * glm::vec4(toGlm(p), 0.0f)), 1e-2f));
        EXPECT_TRUE(near(transformByMatrix33(with33, p), glm::mat3(expected) * toGlm(p), 1e-2f));
    }
    Matrix44 uniform;
    Matrix33 uniform33;
    transformMatrixFromTRSUniform({1, 2, 3}, kQuaternionIdentity, 2.0f, uniform, uniform33);
    EXPECT_EQ(uniform, transformMatrixFromTRS({1, 2, 3}, kQuaternionIdentity, {2, 2, 2}));
}

TEST(Transform, InverseOfGeneralMatricesAgreesWithGlm) {
    test::RandomValues random(77);
    for (int n = 0; n < 100; ++n) {
        Matrix44 m = random.matrix(-2, 2);
        glm::mat4 g = toGlm(m);
        // Rounding errors in an inverse grow as the determinant nears zero, so such matrices are
        // skipped.
        if (std::fabs(glm::determinant(g)) < 0.1f) continue;
        EXPECT_TRUE(near(inverseMatrix44(m), glm::inverse(g), 1e-3f));
        EXPECT_TRUE(near(inverseMatrix44(m) * m, glm::mat4(1.0f), 1e-4f));
    }
    Matrix44 singular;
    // Equal columns make the determinant zero. The inverse then holds non-finite values, so a
    // caller has to test for that itself.
    for (float& e : singular.m) e = 1.0f;
    Matrix44 inverse = inverseMatrix44(singular);
    EXPECT_FALSE(std::isfinite(inverse.m[0]));
}

TEST(Transform, AxisRotationsAgreeWithGlmAndRejectABadAxis) {
    for (uint32_t axis = 0; axis < 3; ++axis) {
        // Each comparison converts to 0 or 1, which makes the unit vector of the chosen axis.
        glm::vec3 a(axis == 0, axis == 1, axis == 2);
        EXPECT_TRUE(near(rotationMatrixAboutAxis(axis, 0.8f), glm::rotate(glm::mat4(1.0f), 0.8f, a)));
    }
    // Caught by hand so that the message can be checked as well as the exception type.
    try {
        rotationMatrixAboutAxis(3, 1.0f);
        ADD_FAILURE() << "axis 3 accepted";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "invalid function argument");
    }
}

TEST(Transform, ConversionsKeepTheirElements) {
    test::RandomValues random;
    Matrix44 m = random.matrix(-5, 5);
    Matrix33 m33 = matrix33FromMatrix44(m);
    Matrix33 other;
    matrix33FromMatrix44(m, other);
    EXPECT_EQ(m33, other);
    // A tolerance of 0 asks for equal elements, since the conversion only copies.
    EXPECT_TRUE(near(m33, glm::mat3(toGlm(m)), 0));
    Matrix44 back = matrix44FromMatrix33(m33);
    // glm fills the added row and column from the identity, and the library must do the same.
    EXPECT_TRUE(near(back, glm::mat4(glm::mat3(toGlm(m))), 0));
    EXPECT_EQ(matrix33FromColumns(m33.column(0), m33.column(1), m33.column(2)), m33);

    Matrix33 flat = affine2DFromMatrix44(m);
    // Listed column by column. The z row and column are dropped, and the x and y translation,
    // at(0, 3) and at(1, 3), moves into the third column.
    const float expected[9] = {m.at(0, 0), m.at(1, 0), 0, m.at(0, 1), m.at(1, 1), 0, m.at(0, 3), m.at(1, 3), 1};
    EXPECT_TRUE(test::near(flat.m, expected, 9, 0));

    // The three vectors are orthonormal, so plain dot products are enough to undo the change of
    // basis.
    Vector3 b0 = normalise(Vector3{1, 1, 0}), b1 = normalise(Vector3{-1, 1, 0}), b2 = kVector3UnitZ;
    Vector3 v{3, -2, 5};
    EXPECT_TRUE(near(vectorFromBasis(vectorToBasis(v, b0, b1, b2), b0, b1, b2), v));
}

TEST(Transform, TwoDimensionalTransformsMoveThePivotedPoint) {
    struct Case {
        Vector2 t, s, pivot;
        float angle;
        Vector2 point, expected;
    };
    // The point is turned about the pivot, then scaled about the origin, then translated. In the
    // last case (6, 5) turns by π about (5, 5) to (4, 5), doubles to (8, 10) and moves to (9, 11).
    // Scaling about the pivot would give (4, 6) instead.
    const Case cases[] = {
        {{0, 0}, {1, 1}, {1, 0}, kPi / 2, {2, 0}, {1, 1}},
        {{10, 20}, {1, 1}, {1, 0}, kPi / 2, {2, 0}, {11, 21}},
        {{0, 0}, {2, 3}, {0, 0}, 0, {1, 1}, {2, 3}},
        {{1, 1}, {2, 2}, {5, 5}, kPi, {6, 5}, {9, 11}},
    };
    for (const Case& c : cases) {
        Matrix33 m = transform2D(c.t, c.s, c.pivot, c.angle);
        // The third coordinate of 1 lets the translation column act and must come out unchanged.
        Vector3 p = m * Vector3{c.point.x, c.point.y, 1};
        EXPECT_NEAR(p.x, c.expected.x, 1e-5f);
        EXPECT_NEAR(p.y, c.expected.y, 1e-5f);
        EXPECT_EQ(p.z, 1.0f);
    }
    Matrix33 ts = transform2DFromTranslationScale({3, 4}, {2, 5});
    Vector3 p = ts * Vector3{1, 1, 1};
    // Scale comes before translation: 1 × 2 + 3 = 5 and 1 × 5 + 4 = 9.
    EXPECT_EQ(p, (Vector3{5, 9, 1}));
    EXPECT_EQ(translation2DNegated(Vector2{3, 4}) * (Vector3{3, 4, 1}), (Vector3{0, 0, 1}));
}
