/*
 * Checks the orbit camera's arithmetic and input handling against GLM and hand-worked positions.
 * The camera tests set angles, projection or preset on a control, let its camera write into a
 * viewport through filled(), and compare the matrices and eye position found there. The input
 * tests feed key and mouse events to a keyboard and mouse control, then read target, angles and
 * distance back from it. World z is up, yaw 0 looks along +y and a new control sits 10 units from
 * its target; the expected numbers rest on these.
 */
#include "CameraTestSupport.h"

#include "core/CoreContext.h"
#include "core/Hash.h"
#include "scene/KeyCodes.h"
#include "scene/OrbitCameraControl.h"
#include "render/Viewport.h"
#include "scene/ViewportCamera.h"
#include "scene/ViewportManager.h"

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>

namespace vell {
namespace {

using test::expectMatrixNear;
using test::expectNear;
using test::toGlm;

// Compared exactly with the yaw that preset 6 stores, so it must stay the same float value.
constexpr float kPi = 3.1415927f;

Vector3 fromGlm(const glm::vec3& v) { return {v.x, v.y, v.z}; }

Viewport filled(const OrbitCameraControl& control, float width = 800, float height = 600) {
    Viewport v;
    v.reset();
    v.initSimple({width, height});
    ViewportCamera* camera = control.getCamera();
    // The fill function is a plain function pointer, so the camera has to be passed to it
    // explicitly.
    camera->fillRenderState(camera, &v);
    return v;
}

TEST(OrbitCameraControlTest, ANewControlIsAPerspectiveCameraBehindTheTarget) {
    OrbitCameraControl control;
    ViewportCamera* camera = control.getCamera();
    EXPECT_EQ(&control, camera->owner);
    EXPECT_EQ(hashName("orbit_camera_control"), camera->typeId);
    EXPECT_EQ(camera->fillRenderState, camera->fillWorldState);
    // Preset 5 is the view along +y, which is why the eye below is at (0, -10, 0).
    EXPECT_EQ(5u, control.getViewPreset());

    const Viewport v = filled(control);
    // 1.0471976 is 60 degrees in radians, the vertical field of view.
    expectMatrixNear(glm::perspectiveRH_NO(1.0471976f, 800.0f / 600.0f, 0.1f, 256.0f), v.projection);
    // A look-at matrix depends on the direction to the centre and not on its distance, so (0, 1,
    // 0) gives the same view as the real target at the origin.
    expectMatrixNear(glm::lookAtRH(glm::vec3(0, -10, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1)), v.view);
    expectNear({0, -10, 0}, v.eyePosition);

    // Orthographic: 400 / distance units per point, depth -far to far; near is not used.
    control.setProjection(1, 5.0f, 256.0f, 1.0f);
    // At distance 10 one unit takes 400 / 10 = 40 points, so 800 by 600 points span 20 by 15
    // units, or 10 and 7.5 to each side of the centre.
    const Viewport o = filled(control);
    expectMatrixNear(glm::orthoRH_NO(-10.0f, 10.0f, -7.5f, 7.5f, -256.0f, 256.0f), o.projection);
}

TEST(OrbitCameraControlTest, BasisAndHelpersAgreeWithGlm) {
    struct Angles {
        float yaw, pitch, roll;
    };
    const Angles cases[] = {
        {0, 0, 0}, {0.7f, 0, 0}, {0, -0.4f, 0}, {0, 0, 1.1f}, {2.1f, 0.6f, -0.8f}, {-1, -1.2f, 0.3f},
    };
    for (const Angles& a : cases) {
        // GLM multiplies each new rotation on the right, so a vector is rolled about y first, then
        // pitched about x, then yawed about z. Another order agrees only for the cases with a
        // single angle.
        glm::mat4 r = glm::rotate(glm::mat4(1), a.yaw, glm::vec3(0, 0, 1));
        r = glm::rotate(r, a.pitch, glm::vec3(1, 0, 0));
        r = glm::rotate(r, a.roll, glm::vec3(0, 1, 0));
        Vector3 right, up, forward;
        orbitBasis(a.yaw, a.pitch, a.roll, right, up, forward);
        // The columns are the turned x, y and z axes: x is right, y is forward and z is up.
        expectNear(fromGlm(glm::vec3(r[0])), right);
        expectNear(fromGlm(glm::vec3(r[1])), forward);
        expectNear(fromGlm(glm::vec3(r[2])), up);

        const glm::mat4 noRoll =
            glm::rotate(glm::rotate(glm::mat4(1), a.yaw, glm::vec3(0, 0, 1)), a.pitch, glm::vec3(1, 0, 0));
        // The eye lies behind the target, against the forward axis. Roll turns about that same
        // axis and cannot move it, so the offset takes yaw and pitch alone.
        expectNear(fromGlm(-glm::vec3(noRoll[1]) * 7.0f), orbitOffset(a.yaw, a.pitch, 7.0f));

        // The added 0.1 and 0.5 keep the axis from being the zero vector in the first case, where
        // it could not be normalised.
        const Vector3 axis = normalise(Vector3{a.yaw, a.pitch + 0.1f, a.roll + 0.5f});
        const glm::mat4 expected = glm::rotate(glm::mat4(1), a.roll + a.yaw, toGlm(axis));
        const Matrix33 m = axisAngleMatrix(axis, a.roll + a.yaw);
        for (int c = 0; c < 3; ++c) expectNear(fromGlm(glm::vec3(expected[c])), m.column(c));
    }
}

TEST(OrbitCameraControlTest, PresetsSetYawAndPitchOnly) {
    struct Case {
        uint32_t preset;
        Vector3 eye;  // target at the origin, distance 10
        Vector3 up;
    };
    // Straight down and straight up have no horizontal heading, so there the up vector shows the
    // yaw: with yaw 0, looking down has +y at the top of the picture and looking up has -y.
    const Case cases[] = {
        {1, {10, 0, 0}, {0, 0, 1}},   // looks along -x
        {2, {-10, 0, 0}, {0, 0, 1}},  // along +x
        {3, {0, 0, 10}, {0, 1, 0}},   // down
        {4, {0, 0, -10}, {0, -1, 0}}, // up
        {5, {0, -10, 0}, {0, 0, 1}},  // along +y
        {6, {0, 10, 0}, {0, 0, 1}},   // along -y
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        OrbitCameraControl control;
        control.setViewPreset(c.preset);
        EXPECT_EQ(c.preset, control.getViewPreset());
        const Viewport v = filled(control);
        expectNear(c.eye, v.eyePosition, 1e-4f);
        expectNear(c.up, v.viewRotation.row(1), 1e-4f);  // the view's y row is the camera's up
    }

    OrbitCameraControl control;
    control.setRoll(0.3f);
    control.setViewPreset(6);
    // An exact comparison works because the preset leaves the stored roll untouched.
    EXPECT_EQ(0.3f, control.getRoll());
    control.setViewPreset(9);  // unknown: kept as the number, angles unchanged
    EXPECT_EQ(9u, control.getViewPreset());
    EXPECT_EQ(kPi, control.getYaw());

    // Turning by hand leaves the preset, and 0 stands for no preset.
    control.setYaw(0.1f);
    EXPECT_EQ(0u, control.getViewPreset());
    control.setViewPreset(3);
    // Pitch is clamped to a quarter turn either way, so 2.0 becomes 1.5707964 and -7.0 becomes
    // -1.5707964.
    control.setPitch(2.0f);
    EXPECT_EQ(1.5707964f, control.getPitch());
    EXPECT_EQ(0u, control.getViewPreset());
    control.setPitch(-7.0f);
    EXPECT_EQ(-1.5707964f, control.getPitch());
    control.setViewPreset(3);
    // Distance is not part of a preset, so changing it keeps the number.
    control.setDistance(4.0f);
    EXPECT_EQ(3u, control.getViewPreset());
}

TEST(KeyboardMouseOrbitCameraControlTest, WheelZoomsWhileNotDragging) {
    KeyboardMouseOrbitCameraControl control;
    EXPECT_EQ(hashName("KeyMouseOrbitCameraControl"), control.getControlTypeId());
    for (int i = 0; i < 3; ++i) {
        control.handleKey(KeyWheelUp, true);
        control.handleKey(KeyWheelUp, false);
    }
    // Each press of the wheel key scales the distance by 0.9 and the release does nothing: 10 *
    // 0.9 * 0.9 * 0.9 = 7.29. Wheel down divides by 0.9, which leads back to 8.1.
    EXPECT_NEAR(7.29f, control.getDistance(), 1e-5f);
    control.handleKey(KeyWheelDown, true);
    EXPECT_NEAR(8.1f, control.getDistance(), 1e-5f);

    control.handleKey(KeyMouseLeft, true);
    control.handleKey(KeyWheelUp, true);
    control.handleKey(KeyWheelDown, true);
    EXPECT_NEAR(8.1f, control.getDistance(), 1e-5f);
}

TEST(KeyboardMouseOrbitCameraControlTest, DraggingTurnsOrPans) {
    KeyboardMouseOrbitCameraControl control;
    // Moving before the press gives the drag its starting point, (100, 100).
    control.handleMouseMove({100, 100});
    control.handleKey(KeyMouseLeft, true);
    control.handleMouseMove({150, 100});
    // A drag turns by 0.004 radians per point, so 50 points to the right give a yaw of -0.2.
    EXPECT_NEAR(-0.2f, control.getYaw(), 1e-6f);
    control.handleMouseMove({150, 150});  // from the drag start, not the last position
    EXPECT_NEAR(-0.2f, control.getYaw(), 1e-6f);
    EXPECT_NEAR(0.2f, control.getPitch(), 1e-6f);
    control.handleKey(KeyMouseLeft, false);
    control.handleMouseMove({400, 400});  // not dragging: nothing turns
    EXPECT_NEAR(-0.2f, control.getYaw(), 1e-6f);

    // With the shift key held the drag pans the target, by 0.002 of the distance per point.
    KeyboardMouseOrbitCameraControl pan;
    pan.setTarget({1, 2, 3});
    pan.handleKey(KeyLeftShift, true);
    pan.handleMouseMove({100, 100});
    pan.handleKey(KeyMouseLeft, true);
    pan.handleMouseMove({150, 100});
    // At distance 10 a point is worth 0.002 * 10 = 0.02 units, so 50 points move the target one
    // unit against the drag, from x = 1 to x = 0.
    expectNear(Vector3{1, 2, 3} - kVector3UnitX * (50 * 0.02f), pan.getTarget());
    EXPECT_EQ(0.0f, pan.getYaw());

    // Releasing shift mid-drag restarts the drag from there as a turn.
    pan.handleKey(KeyLeftShift, false);
    EXPECT_FALSE(pan.isPanning());
    pan.handleMouseMove({150, 125});
    expectNear(Vector3{1, 2, 3} - kVector3UnitX * (50 * 0.02f), pan.getTarget());
    // Measured from (150, 100), where shift was released: 25 points * 0.004 = 0.1.
    EXPECT_NEAR(0.1f, pan.getPitch(), 1e-6f);
    // And pressing it again restarts it as a pan from the current target.
    pan.handleKey(KeyLeftShift, true);
    pan.handleMouseMove({150, 175});
    EXPECT_NEAR(0.1f, pan.getPitch(), 1e-6f);
    Vector3 right, up, forward;
    // The pan follows the camera's own up axis, which the pitch of 0.1 has tilted away from world
    // z, so the expected shift needs the basis at the current angles.
    orbitBasis(pan.getYaw(), pan.getPitch(), pan.getRoll(), right, up, forward);
    expectNear(Vector3{1, 2, 3} - kVector3UnitX * (50 * 0.02f) - up * (50 * 0.02f), pan.getTarget());
}

TEST(KeyboardMouseOrbitCameraControlTest, HeldKeysMoveTheTargetInTheTurnedGroundFrame) {
    struct Case {
        uint32_t key;
        float yaw;
        Vector3 moved;
    };
    // One update moves 0.25 units. At a yaw of a quarter turn forward is -x and left is -y, while
    // the page keys move along world z at whatever yaw. Space stands for a key that moves nothing.
    const Case cases[] = {
        {KeyArrowUp, 0, {0, 0.25f, 0}},      {KeyArrowUp, kPi / 2, {-0.25f, 0, 0}},
        {KeyArrowDown, 0, {0, -0.25f, 0}},   {KeyArrowRight, 0, {0.25f, 0, 0}},
        {KeyArrowLeft, kPi / 2, {0, -0.25f, 0}}, {KeyPageUp, 1.0f, {0, 0, 0.25f}},
        {KeyPageDown, 0, {0, 0, -0.25f}},    {KeySpace, 0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        KeyboardMouseOrbitCameraControl control;
        control.setYaw(c.yaw);
        control.setPitch(0.8f);  // pitch does not tilt the movement
        control.handleKey(c.key, true);
        control.update();
        expectNear(c.moved, control.getTarget());
        control.update();  // per call: a second frame moves as far again
        expectNear(c.moved * 2.0f, control.getTarget());
        control.handleKey(c.key, false);
        control.update();
        expectNear(c.moved * 2.0f, control.getTarget());
    }

    // While the left button is held, a held arrow key does not move the target.
    KeyboardMouseOrbitCameraControl dragging;
    dragging.handleKey(KeyArrowUp, true);
    dragging.handleKey(KeyMouseLeft, true);
    dragging.update();
    expectNear({0, 0, 0}, dragging.getTarget());
}

// A viewport must not keep the record of a control that is gone.
TEST(OrbitCameraControlTest, ADeletedControlLeavesItsViewports) {
    CoreContext* core = CoreContext::create(CoreContextDesc{}, 0);
    ViewportManager* viewports = ViewportManager::create(*core);
    viewports->createViewport(4);
    {
        // The control is given the manager so that its destructor can take its camera out of the
        // viewport; the inner scope ends the control while the manager is still there to be asked.
        KeyboardMouseOrbitCameraControl control(viewports);
        viewports->setViewportCamera(4, control.getCamera());
    }
    EXPECT_EQ(nullptr, viewports->getViewportCamera(4));
    ViewportManager::destroy(viewports);
    CoreContext::destroy(core);
}

}  // namespace
}  // namespace vell
