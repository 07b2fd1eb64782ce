/*
 * Turns a target point, three angles and a distance into the eye, axes and projection of a
 * viewport. The camera record made in the constructor points back at the control, and its
 * callbacks lead through fillOf to fill, which computes everything afresh from the current fields.
 * The keyboard and mouse subclass only edits those fields: key events set flags and drag anchors,
 * mouse moves turn or pan relative to the anchors, and update applies held movement keys. Moves
 * and key events must therefore arrive in the order they happened.
 */
#include "scene/OrbitCameraControl.h"

#include "core/HashId.h"
#include "core/math/Quaternion.h"
#include "core/math/Rotation.h"
#include "scene/KeyCodes.h"
#include "render/Viewport.h"
#include "scene/ViewportCamera.h"
#include "scene/ViewportManager.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace vell {

namespace {

constexpr float kHalfPi = 1.5707964f;
constexpr float kPi = 3.1415927f;
constexpr float kOrthoScaleDistance = 400.0f;  // the orthographic scale is this over the distance
// Wheel up multiplies the distance by this and wheel down divides by it, so opposite steps cancel:
// 10 to 9 and back to 10.
constexpr float kWheelStep = 0.9f;
constexpr float kTurnPerPoint = 0.004f;       // radians per point dragged
constexpr float kPanPerPoint = 0.002f;        // of the distance per point dragged
constexpr float kMovePerUpdate = 0.025f;      // of the distance per update

const NamedId& orbitCameraId() {
    static const NamedId id("orbit_camera_control");
    return id;
}

const NamedId& keyMouseControlId() {
    static const NamedId id("KeyMouseOrbitCameraControl");
    return id;
}

struct Preset {
    float yaw;
    float pitch;
};
// Indexed by preset - 1.
constexpr Preset kPresets[] = {
    {kHalfPi, 0.0f}, {-kHalfPi, 0.0f}, {0.0f, -kHalfPi}, {0.0f, kHalfPi}, {0.0f, 0.0f}, {kPi, 0.0f},
};

// Roll acts first, about y, which is also the forward axis. It therefore turns the picture about
// the line of sight without changing where the camera looks.
Matrix33 orbitRotation(float yaw, float pitch, float roll) {
    const Quaternion q = quaternionFromAxisAngle(kVector3UnitZ, yaw) * quaternionFromAxisAngle(kVector3UnitX, pitch) *
                         quaternionFromAxisAngle(kVector3UnitY, roll);
    return quaternionToMatrix33(q);
}

}  // namespace

// With all angles zero, right is +x, forward +y and up +z. A yaw of pi/2 turns forward to -x, as
// preset 1 expects.
void orbitBasis(float yaw, float pitch, float roll, Vector3& right, Vector3& up, Vector3& forward) {
    const Matrix33 r = orbitRotation(yaw, pitch, roll);
    right = r.column(0);
    forward = r.column(1);
    up = r.column(2);
}

// Example: pitch -pi/2 looks straight down, so distance 10 gives the offset (0, 0, 10), above the
// target.
Vector3 orbitOffset(float yaw, float pitch, float distance) {
    return -(orbitRotation(yaw, pitch, 0.0f).column(1)) * distance;
}

// The axis must have unit length, or the result is no rotation. About z by pi/2, c is 0 and s is
// 1, so column 0 becomes (0, 1, 0): +x turns to +y.
Matrix33 axisAngleMatrix(const Vector3& a, float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float t = 1.0f - c;
    Matrix33 m;
    m.setColumn(0, {c + a.x * a.x * t, a.y * a.x * t + a.z * s, a.z * a.x * t - a.y * s});
    m.setColumn(1, {a.x * a.y * t - a.z * s, c + a.y * a.y * t, a.z * a.y * t + a.x * s});
    m.setColumn(2, {a.x * a.z * t + a.y * s, a.y * a.z * t - a.x * s, c + a.z * a.z * t});
    return m;
}

OrbitCameraControl::OrbitCameraControl(ViewportManager* viewports)
    : camera_(new ViewportCamera{this, &OrbitCameraControl::fillOf, &OrbitCameraControl::fillOf, orbitCameraId().id}),
      viewports_(viewports) {}

OrbitCameraControl::~OrbitCameraControl() {
    // Must come before the delete, or viewport slots would keep a pointer to a freed record.
    if (viewports_ != nullptr) viewports_->forgetCamera(camera_);
    delete camera_;
}

void OrbitCameraControl::setYaw(float yaw) {
    yaw_ = yaw;
    viewPreset_ = OrbitViewCustom;
}

void OrbitCameraControl::setPitch(float pitch) {
    pitch_ = std::clamp(pitch, -kHalfPi, kHalfPi);
    viewPreset_ = OrbitViewCustom;
}

void OrbitCameraControl::setRoll(float roll) {
    roll_ = roll;
    viewPreset_ = OrbitViewCustom;
}

// Writes the angles directly, since setYaw and setPitch would reset the preset to custom. A number
// outside 1 to 6 is stored but leaves the angles as they were.
void OrbitCameraControl::setViewPreset(uint32_t preset) {
    viewPreset_ = preset;
    if (preset < 1 || preset > std::size(kPresets)) return;
    yaw_ = kPresets[preset - 1].yaw;
    pitch_ = kPresets[preset - 1].pitch;
}

void OrbitCameraControl::setProjection(uint32_t ortho, float near, float far, float fov) {
    ortho_ = ortho;
    near_ = near;
    far_ = far;
    fov_ = fov;
}

void OrbitCameraControl::fill(Viewport& viewport) const {
    Vector3 right, up, forward;
    orbitBasis(yaw_, pitch_, roll_, right, up, forward);
    const Vector3 eye = target_ - forward * distance_;
    // Moving the eye does not change sizes in an orthographic view, so distance acts through the
    // scale: 10 gives 40, 20 gives 20. The distance must not be zero here.
    if (ortho_ != 0)
        viewport.orthographic(kOrthoScaleDistance / distance_, -far_, far_);
    else
        viewport.perspective(fov_, near_, far_);
    // Aiming one unit past the target, not at it, keeps eye and aim point apart even at distance
    // 0.
    viewport.setLookAt(eye, target_ + forward, up);
}

void OrbitCameraControl::fillOf(ViewportCamera* camera, Viewport* viewport) {
    static_cast<const OrbitCameraControl*>(camera->owner)->fill(*viewport);
}

uint32_t KeyboardMouseOrbitCameraControl::getControlTypeId() const { return keyMouseControlId().id; }

void KeyboardMouseOrbitCameraControl::handleKey(uint32_t keyCode, bool pressed) {
    switch (keyCode) {
        case KeyMouseLeft:
            dragging_ = pressed;
            dragStart_ = mouse_;
            if (!pressed) break;
            // Only the anchor of the active mode is taken; the left shift case takes the other one
            // when the mode changes.
            if (panMode_) {
                targetAtDragStart_ = target_;
            } else {
                yawAtDragStart_ = yaw_;
                pitchAtDragStart_ = pitch_;
            }
            break;
        case KeyWheelUp:
            if (pressed && !dragging_) distance_ *= kWheelStep;
            break;
        case KeyWheelDown:
            if (pressed && !dragging_) distance_ /= kWheelStep;
            break;
        case KeyArrowLeft: moveLeft_ = pressed; break;
        case KeyArrowRight: moveRight_ = pressed; break;
        case KeyArrowUp: moveForward_ = pressed; break;
        case KeyArrowDown: moveBackward_ = pressed; break;
        case KeyLeftShift:
            // A drag in progress restarts from here in the new mode.
            if (dragging_) {
                dragStart_ = mouse_;
                if (pressed) {
                    targetAtDragStart_ = target_;
                } else {
                    yawAtDragStart_ = yaw_;
                    pitchAtDragStart_ = pitch_;
                }
            }
            panMode_ = pressed;
            break;
        case KeyPageUp: moveUp_ = pressed; break;
        case KeyPageDown: moveDown_ = pressed; break;
        default: break;
    }
}

void KeyboardMouseOrbitCameraControl::handleMouseMove(const Vector2& position) {
    // Stored outside drags too, because key events carry no position and handleKey anchors a drag
    // at this one.
    mouse_ = position;
    if (!dragging_) return;
    // Measured from the anchor, not from the last event, so returning the pointer to its start
    // restores the starting angles or target.
    const float dx = position.x - dragStart_.x;
    const float dy = position.y - dragStart_.y;
    if (!panMode_) {
        // Dragging 100 points along +x lowers the yaw by 0.4 radians.
        setYaw(yawAtDragStart_ - dx * kTurnPerPoint);
        setPitch(pitchAtDragStart_ + dy * kTurnPerPoint);
        return;
    }
    Vector3 right, up, forward;
    orbitBasis(yaw_, pitch_, roll_, right, up, forward);
    // At distance 10 this is 0.02 units per point, so 100 points along +x shift the target 2 units
    // against right.
    const float s = distance_ * kPanPerPoint;
    target_ = targetAtDragStart_ - right * (dx * s) - up * (dy * s);
}

void KeyboardMouseOrbitCameraControl::update() {
    if (dragging_) return;
    // Opposite keys cancel. Two perpendicular directions add up unnormalised, so a diagonal step
    // is about 1.41 times as long.
    Vector3 m;
    if (moveForward_) m += kVector3UnitY;
    if (moveBackward_) m -= kVector3UnitY;
    if (moveRight_) m += kVector3UnitX;
    if (moveLeft_) m -= kVector3UnitX;
    if (moveUp_) m += kVector3UnitZ;
    if (moveDown_) m -= kVector3UnitZ;
    // Only the yaw is applied, so a pitched camera still moves level. At yaw pi/2 and distance 10,
    // the forward key moves the target 0.25 along -x.
    target_ = target_ + axisAngleMatrix(kVector3UnitZ, yaw_) * (m * (distance_ * kMovePerUpdate));
}

}  // namespace vell
