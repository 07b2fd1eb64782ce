/*
 * Checks the engine's view, projection and rotation matrices, mostly by building the same matrix
 * with GLM and comparing the two. Handedness and depth range are arguments in the engine but
 * separate functions in GLM, so each combination is paired by hand. Where GLM gives no usable
 * reference, the tests push points through the matrix and compare the results with the clip cube.
 * Inverses are multiplied with the matrix they undo and compared with the identity. The tests
 * share no state and can run in any order.
 */
#include "../core/math/MathTestSupport.h"

#include "core/math/Transform.h"
#include "render/Projection.h"

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <gtest/gtest.h>

#include <cmath>

namespace vell {
namespace {

using test::expectMatrixNear;
using test::toGlm;

TEST(ProjectionTest, LookAtAgreesWithGlm) {
    struct Case {
        Vector3 eye, target, up;
    };
    // No case has an up vector parallel to the line from eye to target: their cross product would
    // be zero and leave the sideways axis undefined.
    const Case cases[] = {
        {{0, 0, 5}, {0, 0, 0}, {0, 1, 0}},
        {{3, -4, 2}, {1, 1, 0.5f}, {0, 0, 1}},
        {{-10, 2, 7}, {4, -3, 1}, {0.2f, 0.1f, 1}},  // up need not be unit or perpendicular
        {{1, 2, 3}, {1, 12, 3}, {0, 0, 1}},           // looking down +y, the viewport's forward
    };
    for (const Case& c : cases) {
        expectMatrixNear(glm::lookAtRH(toGlm(c.eye), toGlm(c.target), toGlm(c.up)),
                         lookAtMatrix(c.eye, c.target, c.up, RightHanded));
        expectMatrixNear(glm::lookAtLH(toGlm(c.eye), toGlm(c.target), toGlm(c.up)),
                         lookAtMatrix(c.eye, c.target, c.up, LeftHanded));
    }
}

// The fields stand in the order in which glm::frustum and glm::ortho take their arguments, so one
// Box feeds both libraries.
struct Box {
    float l, r, b, t, n, f;
};

TEST(ProjectionTest, FrustumsAgreeWithGlm) {
    // The second box exercises the skew terms, which are zero in a centred frustum: (r + l) / (r -
    // l) = 0.2 / 1 = 0.2 across and (t + b) / (t - b) = -0.1 / 0.5 = -0.2 upwards. A wrong sign
    // there would pass with the other two boxes.
    const Box boxes[] = {
        {-1, 1, -1, 1, 1, 100},
        {-0.4f, 0.6f, -0.3f, 0.2f, 0.1f, 500},  // off-centre
        {-2, 2, -1.5f, 1.5f, 2, 3},
    };
    for (const Box& x : boxes) {
        expectMatrixNear(glm::frustumRH_NO(x.l, x.r, x.b, x.t, x.n, x.f),
                         perspectiveMatrix(x.l, x.r, x.b, x.t, x.n, x.f, RightHanded, DepthMinusOneToOne));
        expectMatrixNear(glm::frustumRH_ZO(x.l, x.r, x.b, x.t, x.n, x.f),
                         perspectiveMatrix(x.l, x.r, x.b, x.t, x.n, x.f, RightHanded, DepthZeroToOne));
        for (const bool zeroToOne : {false, true}) {
            const glm::mat4 ortho = zeroToOne ? glm::orthoRH_ZO(x.l, x.r, x.b, x.t, x.n, x.f)
                                              : glm::orthoRH_NO(x.l, x.r, x.b, x.t, x.n, x.f);
            const glm::mat4 orthoLH = zeroToOne ? glm::orthoLH_ZO(x.l, x.r, x.b, x.t, x.n, x.f)
                                                : glm::orthoLH_NO(x.l, x.r, x.b, x.t, x.n, x.f);
            // Must name the same depth convention as the GLM functions chosen above, or the depth
            // terms differ.
            const uint32_t range = zeroToOne ? DepthZeroToOne : DepthMinusOneToOne;
            expectMatrixNear(ortho, orthographicMatrix(x.l, x.r, x.b, x.t, x.n, x.f, RightHanded, range));
            expectMatrixNear(orthoLH, orthographicMatrix(x.l, x.r, x.b, x.t, x.n, x.f, LeftHanded, range));
        }
    }
    // Left-handed perspective agrees for centred frustums; glm's off-centre one does not map the
    // near rectangle onto the clip square, so that case is checked by its corners below.
    expectMatrixNear(glm::frustumLH_NO(-1.f, 1.f, -0.5f, 0.5f, 1.f, 50.f),
                     perspectiveMatrix(-1, 1, -0.5f, 0.5f, 1, 50, LeftHanded, DepthMinusOneToOne));
    expectMatrixNear(glm::frustumLH_ZO(-1.f, 1.f, -0.5f, 0.5f, 1.f, 50.f),
                     perspectiveMatrix(-1, 1, -0.5f, 0.5f, 1, 50, LeftHanded, DepthZeroToOne));
}

TEST(ProjectionTest, OffCentreFrustumsMapTheirCornersOntoTheClipCube) {
    const Box x{-0.4f, 0.6f, -0.3f, 0.2f, 0.5f, 20};
    for (const uint32_t handedness : {RightHanded, LeftHanded}) {
        const float zSign = handedness == RightHanded ? -1.0f : 1.0f;  // the direction the eye looks
        const Matrix44 p = perspectiveMatrix(x.l, x.r, x.b, x.t, x.n, x.f, handedness, DepthMinusOneToOne);
        // The frustum's edges run through the eye, so the far rectangle is the near one scaled by
        // f / n. Here k is 20 / 0.5 = 40, which puts the far left edge at -0.4 * 40 = -16.
        const float k = x.f / x.n;
        // Two opposite corners are enough to fix both ends of each axis. After the division by w,
        // right-top-near must land on (1, 1, -1) and left-bottom-far on (-1, -1, 1).
        const Vector4 nearCorner = p * Vector4{x.r, x.t, zSign * x.n, 1};
        const Vector4 farCorner = p * Vector4{x.l * k, x.b * k, zSign * x.f, 1};
        EXPECT_NEAR(1.0f, nearCorner.x / nearCorner.w, 1e-5f);
        EXPECT_NEAR(1.0f, nearCorner.y / nearCorner.w, 1e-5f);
        EXPECT_NEAR(-1.0f, nearCorner.z / nearCorner.w, 1e-5f);
        EXPECT_NEAR(-1.0f, farCorner.x / farCorner.w, 1e-5f);
        EXPECT_NEAR(-1.0f, farCorner.y / farCorner.w, 1e-5f);
        EXPECT_NEAR(1.0f, farCorner.z / farCorner.w, 1e-4f);
    }
}

TEST(ProjectionTest, FieldOfViewProjectionsAgreeWithGlm) {
    struct Case {
        float fov, aspect, n, f;
    };
    // Angles are in radians, as GLM takes them, and vertical. The cases span a portrait aspect of
    // 0.75 and a far to near ratio of a million.
    const Case cases[] = {{1.0471976f, 16.0f / 9.0f, 0.1f, 500}, {0.3f, 0.75f, 2, 40}, {2.5f, 1, 0.01f, 10000}};
    for (const Case& c : cases) {
        expectMatrixNear(glm::perspectiveRH_NO(c.fov, c.aspect, c.n, c.f),
                         perspectiveMatrixYFov(c.fov, c.aspect, c.n, c.f, RightHanded, DepthMinusOneToOne));
        expectMatrixNear(glm::perspectiveRH_ZO(c.fov, c.aspect, c.n, c.f),
                         perspectiveMatrixYFov(c.fov, c.aspect, c.n, c.f, RightHanded, DepthZeroToOne));
        expectMatrixNear(glm::perspectiveLH_NO(c.fov, c.aspect, c.n, c.f),
                         perspectiveMatrixYFov(c.fov, c.aspect, c.n, c.f, LeftHanded, DepthMinusOneToOne));
        expectMatrixNear(glm::perspectiveLH_ZO(c.fov, c.aspect, c.n, c.f),
                         perspectiveMatrixYFov(c.fov, c.aspect, c.n, c.f, LeftHanded, DepthZeroToOne));
    }
}

TEST(ProjectionTest, InversesUndoTheirMatrices) {
    for (const uint32_t range : {DepthMinusOneToOne, DepthZeroToOne}) {
        // inverseOrthographic() takes no handedness; it undoes the left-handed matrix, so that is
        // the one to pair it with. The box is off-centre on each axis, which keeps the translation
        // terms in play: across, -(5 - 3) / 8 = -0.25.
        const Matrix44 product = inverseOrthographic(-3, 5, -1, 2, 0.5f, 9, range) *
                                 orthographicMatrix(-3, 5, -1, 2, 0.5f, 9, LeftHanded, range);
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(kMatrix44Identity[i], product[i], 1e-6f);
    }
    // The determinant is 12.365 whether the nine numbers are read as rows or as columns, so the
    // inverse exists and is well conditioned enough for the 1e-6 tolerance.
    const Matrix33 m{{2, 0.5f, -1, 0.3f, 3, 0.2f, 1, -0.7f, 1.5f}};
    const Matrix33 product = inverseMatrix33(m) * m;
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(kMatrix33Identity[i], product[i], 1e-6f);
}

TEST(ProjectionTest, TwoDimensionalRotationTurnsCounterClockwise) {
    // The third component of 1 makes this a 2D point in homogeneous form; it must come back
    // exactly 1. A quarter turn takes (1, 0) to (0, 1).
    const Vector3 p = rotationMatrix2D(1.5707964f) * Vector3{1, 0, 1};
    EXPECT_NEAR(0.0f, p.x, 1e-6f);
    EXPECT_NEAR(1.0f, p.y, 1e-6f);
    EXPECT_EQ(1.0f, p.z);
    Matrix44 out;
    // Rotations about two different axes do not commute, so the comparison below tells b * a from
    // a * b.
    const Matrix44 a = rotationMatrixAboutAxis(0, 0.5f), b = rotationMatrixAboutAxis(2, 0.25f);
    multiplyMatrix44(out, a, b);
    EXPECT_EQ(b * a, out);  // a is applied first
}

}  // namespace
}  // namespace vell
