/*
 * Checks a camera viewport: the state left by reset and the initialisers, the frustum, and the
 * conversion between points of the picture and rays in the world. The projection tests build their
 * viewport with camera() and run in both perspective and orthographic form. Points go out through
 * screenToRay and come back through worldToScreen, which shows whether the two agree. Picture
 * points are measured from the centre at (0, 0), and results that pass through the matrices are
 * compared with a tolerance.
 */
#include "../core/math/MathTestSupport.h"
#include "TestSupport.h"

#include "core/math/Quaternion.h"
#include "render/Projection.h"
#include "render/Viewport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vell {
namespace {

constexpr float kPi = 3.14159265f;

using test::expectNear;

// A camera at (2, -3, 1) looking along +y (the identity rotation), as the camera component fills it.
Viewport camera(bool ortho, uint32_t orientation) {
    // reset comes first because it zeroes the width and the scales, which initOriented then fills.
    // The orientation must be below 4, or initOriented ends in a fatal error.
    Viewport v;
    v.reset();
    v.initOriented({800, 600}, 1, orientation, 2.0f);
    if (ortho) v.orthographic(40.0f, 0.1f, 100.0f);
    else v.perspective(60.0f * kPi / 180.0f, 0.1f, 100.0f);
    v.setView(Vector3{2, -3, 1}, kQuaternionIdentity);
    return v;
}

// Starts from orientation 3 so that reset has a turn to undo; an index outside the table would
// make the later setLookAt read past it.
TEST(ViewportTest, ResetKeepsTheOrientationInsideTheAngleTable) {
    Viewport v = camera(false, 3);
    const Frustum before = v.frustum;
    v.reset();
    EXPECT_LT(v.orientation, kViewportOrientationCount);
    EXPECT_EQ(0.0f, v.orientationAngle());
    EXPECT_EQ(0.0f, v.width);
    EXPECT_EQ(0.0f, v.pixelScale);
    EXPECT_EQ(0.0f, v.scaleFactor);
    EXPECT_EQ(kMatrix44Identity, v.view);
    EXPECT_EQ(kMatrix44Identity, v.projection);
    EXPECT_EQ(kMatrix33Identity, v.inverseMatrix2D);
    EXPECT_EQ(kVector3Zero, v.eyePosition);
    // reset does not touch the frustum: the near plane is still the one from the camera before it.
    EXPECT_EQ(before.plane(FrustumNear).w, v.frustum.plane(FrustumNear).w);
    // A camera that fills a reset viewport without initialising it reads the angle table.
    v.setLookAt({0, 0, 0}, {0, 1, 0}, {0, 0, 1});
    // Orientation 0 adds no turn, so the view is the plain look-at matrix.
    EXPECT_EQ(v.lookAt, v.view);
}

TEST(ViewportTest, InitialisersSetSizesAndScales) {
    struct Case {
        int32_t scaleMode;
        float scaleFactor;
    };
    // Mode 0 halves relative sizes, modes 1 and 2 keep them. For 320 by 200, the size {160, 50} is
    // {0.5, 0.25} of the picture, and {0.25, 0.125} in mode 0. The pixel scale of 3 has no part in
    // this.
    for (const Case c : {Case{0, 0.5f}, Case{1, 1.0f}, Case{2, 1.0f}}) {
        Viewport v;
        v.init({320, 200}, c.scaleMode, 3.0f);
        EXPECT_EQ(c.scaleFactor, v.scaleFactor);
        EXPECT_EQ(c.scaleFactor, Viewport::scaleForMode(c.scaleMode));
        EXPECT_EQ(3.0f, v.pixelScale);
        EXPECT_EQ(320.0f, v.orientedWidth);
        EXPECT_EQ((Vector2{0.5f * c.scaleFactor, 0.25f * c.scaleFactor}), v.toRelativeSize({160, 50}));
    }
    Viewport shadow;
    shadow.initSimple({4096, 4096});
    EXPECT_EQ(1.0f, shadow.pixelScale);
    EXPECT_EQ(1.0f, shadow.scaleFactor);

    for (uint32_t orientation = 0; orientation < 4; ++orientation) {
        Viewport v;
        v.initOriented({320, 200}, 1, orientation, 1.0f);
        // An odd number of quarter turns swaps width and height; a half turn leaves them.
        const bool turned = orientation % 2 == 1;
        EXPECT_EQ(turned ? 200.0f : 320.0f, v.orientedWidth);
        EXPECT_EQ(turned ? 320.0f : 200.0f, v.orientedHeight);
        const Matrix33 product = v.matrix2D * v.inverseMatrix2D;
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(kMatrix33Identity[i], product[i], 1e-6f);
    }
    Viewport v;
    // 4 is the first value past the quarter turns 0 to 3.
    EXPECT_FATAL(v.initOriented({320, 200}, 1, 4, 1.0f), "Invalid viewport orientation: 4");
}

TEST(ViewportTest, TheCentreOfThePictureIsWhereTheCameraLooks) {
    for (const bool ortho : {false, true}) {
        SCOPED_TRACE(ortho ? "orthographic" : "perspective");
        const Viewport v = camera(ortho, 0);
        // Starts with a value outside the picture, so a call that returned true without writing
        // its result would fail the checks.
        Vector2 screen{9, 9};
        ASSERT_TRUE(v.worldToScreen({2, 7, 1}, screen));
        EXPECT_NEAR(0.0f, screen.x, 1e-5f);
        EXPECT_NEAR(0.0f, screen.y, 1e-5f);
        EXPECT_FALSE(v.worldToScreen({2, -5, 1}, screen));    // behind the eye
        // The eye is at y = -3, so this point is 0.3 ahead: beyond the near plane at 0.1 but still
        // refused by the limit of 0.5.
        EXPECT_FALSE(v.worldToScreen({2, -2.7f, 1}, screen));  // closer than 0.5 units

        Vector3 origin, direction;
        v.screenToRay({0, 0}, origin, direction);
        expectNear(kVector3UnitY, direction, 1e-5f);
        // Only x and z are compared, since how far along the view direction the ray starts is left
        // open.
        EXPECT_NEAR(2.0f, origin.x, 1e-4f);
        EXPECT_NEAR(1.0f, origin.z, 1e-4f);
        EXPECT_TRUE(v.frustum.contains({2, 7, 1}));
        EXPECT_FALSE(v.frustum.contains({2, -5, 1}));
    }
}

TEST(ViewportTest, ScreenToRayAndWorldToScreenInvertEachOtherUnturned) {
    const Vector2 points[] = {{0.5f, -0.25f}, {-0.9f, 0.8f}, {0.0f, 0.99f}, {0.3f, 0.3f}};
    for (const bool ortho : {false, true}) {
        const Viewport v = camera(ortho, 0);
        for (const Vector2& p : points) {
            SCOPED_TRACE(testing::Message() << (ortho ? "ortho" : "perspective") << " point " << p.x << "," << p.y);
            Vector3 origin, direction;
            v.screenToRay(p, origin, direction);
            EXPECT_NEAR(1.0f, length(direction), 1e-5f);
            // Two distances along the ray are needed: a wrong origin and a wrong direction could
            // cancel out at one of them, but not at both.
            for (const float t : {1.0f, 20.0f}) {
                Vector2 back;
                ASSERT_TRUE(v.worldToScreen(origin + direction * t, back));
                EXPECT_NEAR(p.x, back.x, 2e-4f);
                EXPECT_NEAR(p.y, back.y, 2e-4f);
            }
        }
    }
}

// screenToRay takes a point of the oriented picture; worldToScreen leaves its result turned by
// the orientation (a quarter turn counter-clockwise per step), where screen items are placed.
TEST(ViewportTest, WorldToScreenLeavesTheResultTurnedByTheOrientation) {
    struct Case {
        uint32_t orientation;
        Vector2 picture, screen;
    };
    // One step maps (x, y) to (-y, x). From (0.5, -0.25) that gives (0.25, 0.5), then (-0.5,
    // 0.25), then (-0.25, -0.5), which are the rows for orientations 1, 2 and 3.
    const Case cases[] = {
        {1, {0.5f, -0.25f}, {0.25f, 0.5f}},   {1, {-0.9f, 0.8f}, {-0.8f, -0.9f}},
        {2, {0.5f, -0.25f}, {-0.5f, 0.25f}},  {2, {0.0f, 0.99f}, {0.0f, -0.99f}},
        {3, {0.5f, -0.25f}, {-0.25f, -0.5f}}, {3, {0.3f, 0.6f}, {0.6f, -0.3f}},
    };
    for (const bool ortho : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (ortho ? "ortho" : "perspective") << " orientation " << c.orientation
                                            << " point " << c.picture.x << "," << c.picture.y);
            const Viewport v = camera(ortho, c.orientation);
            Vector3 origin, direction;
            v.screenToRay(c.picture, origin, direction);
            for (const float t : {1.0f, 20.0f}) {
                Vector2 screen;
                ASSERT_TRUE(v.worldToScreen(origin + direction * t, screen));
                EXPECT_NEAR(c.screen.x, screen.x, 2e-4f);
                EXPECT_NEAR(c.screen.y, screen.y, 2e-4f);
            }
        }
    }
}

// The rectangle is given in pixels by two opposite corners. It is centred on (400, 300), the
// middle of an 800 by 600 picture, so the view axis runs through it and the point straight ahead
// is held. The other point is 8 across at a depth of 10, about 39 degrees off the axis.
TEST(ViewportTest, PickFrustumHoldsOnlyTheRectangle) {
    Viewport v;
    v.init({800, 600}, 1, 1.0f);
    v.perspective(1.0f, 0.1f, 100.0f);
    v.setLookAt({0, 0, 0}, {0, 1, 0}, {0, 0, 1});
    Frustum pick;
    v.pickFrustum(pick, {300, 200}, {500, 400});  // the middle of the picture
    EXPECT_TRUE(pick.contains({0, 10, 0}));
    EXPECT_FALSE(pick.contains({8, 10, 0}));
}

}  // namespace
}  // namespace vell
