#pragma once
// A free-standing camera that watches a target point from a distance under yaw (about z), pitch
// (about x) and roll (about y), with its own projection. It publishes a camera record like a
// camera component, so a viewport can be filled from it. KeyboardMouseOrbitCameraControl adds
// mouse turning and panning, wheel zoom and key movement; its owner feeds it engine key codes and
// mouse positions and calls update once per frame.

#include "core/math/Matrix33.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"

#include <cstdint>

namespace vell {

class ViewportManager;
struct Viewport;
struct ViewportCamera;

// The view presets: 1 looks along -x, 2 along +x, 3 down, 4 up, 5 along +y, 6 along -y; 0 is
// what any angle setter leaves.
enum OrbitViewPreset : uint32_t {
    OrbitViewCustom = 0,
    OrbitViewNegativeX = 1,
    OrbitViewPositiveX = 2,
    OrbitViewDown = 3,
    OrbitViewUp = 4,
    OrbitViewPositiveY = 5,
    OrbitViewNegativeY = 6,
};

class OrbitCameraControl {
public:
    // When viewports is given, the destructor takes the camera record out of every slot that
    // holds it; otherwise the owner must (ViewportManager::forgetCamera) before deleting.
    explicit OrbitCameraControl(ViewportManager* viewports = nullptr);
    virtual ~OrbitCameraControl();
    OrbitCameraControl(const OrbitCameraControl&) = delete;
    OrbitCameraControl& operator=(const OrbitCameraControl&) = delete;

    ViewportCamera* getCamera() const { return camera_; }

    void setTarget(const Vector3& target) { target_ = target; }
    const Vector3& getTarget() const { return target_; }
    // The angle setters leave the custom preset; pitch is clamped to [-pi/2, pi/2].
    void setYaw(float yaw);
    float getYaw() const { return yaw_; }
    void setPitch(float pitch);
    float getPitch() const { return pitch_; }
    void setRoll(float roll);
    float getRoll() const { return roll_; }
    void setDistance(float distance) { distance_ = distance; }
    float getDistance() const { return distance_; }
    // Presets 1 to 6 set yaw and pitch (never roll); any number is kept as the preset.
    void setViewPreset(uint32_t preset);
    uint32_t getViewPreset() const { return viewPreset_; }
    // fov is vertical, in radians. An orthographic view spans the viewport in units of
    // 400 / distance per point, with depth -far to far.
    void setProjection(uint32_t ortho, float near, float far, float fov);
    uint32_t getOrtho() const { return ortho_; }
    float getNear() const { return near_; }
    float getFar() const { return far_; }
    float getFov() const { return fov_; }

    // Sets projection and view of a reset and initialised viewport.
    void fill(Viewport& viewport) const;

protected:
    Vector3 target_;
    float yaw_ = 0.0f;
    float pitch_ = 0.0f;
    float roll_ = 0.0f;
    float distance_ = 10.0f;
    uint32_t viewPreset_ = OrbitViewPositiveY;
    float near_ = 0.1f;
    float far_ = 256.0f;
    float fov_ = 1.0471976f;
    uint32_t ortho_ = 0;

private:
    static void fillOf(ViewportCamera* camera, Viewport* viewport);

    ViewportCamera* camera_;
    ViewportManager* viewports_;
};

class KeyboardMouseOrbitCameraControl : public OrbitCameraControl {
public:
    explicit KeyboardMouseOrbitCameraControl(ViewportManager* viewports = nullptr) : OrbitCameraControl(viewports) {}
    // hashName("KeyMouseOrbitCameraControl").
    virtual uint32_t getControlTypeId() const;

    // Left mouse button drags (turns, or pans with left shift held), the wheel zooms while not
    // dragging, arrows and page keys hold movement; other codes do nothing.
    void handleKey(uint32_t keyCode, bool pressed);
    void handleMouseMove(const Vector2& position);
    // Moves the target by 2.5 % of the distance per held direction, in the horizontal frame turned
    // by the yaw; per call, not per second. Nothing while dragging.
    void update();

    bool isDragging() const { return dragging_; }
    bool isPanning() const { return panMode_; }

private:
    bool moveForward_ = false;
    bool moveBackward_ = false;
    bool moveLeft_ = false;
    bool moveRight_ = false;
    bool moveUp_ = false;
    bool moveDown_ = false;
    bool panMode_ = false;
    bool dragging_ = false;
    Vector2 dragStart_;
    Vector2 mouse_;
    float yawAtDragStart_ = 0.0f;
    float pitchAtDragStart_ = 0.0f;
    Vector3 targetAtDragStart_;
};

// Right, up and forward: the columns 0, 2 and 1 of Rz(yaw) · Rx(pitch) · Ry(roll).
void orbitBasis(float yaw, float pitch, float roll, Vector3& right, Vector3& up, Vector3& forward);
// The eye's offset from the target without roll: -(Rz(yaw) · Rx(pitch) · (0, 1, 0)) · distance.
Vector3 orbitOffset(float yaw, float pitch, float distance);
// The right-handed rotation about a unit axis by angle (radians).
Matrix33 axisAngleMatrix(const Vector3& axis, float angle);

}  // namespace vell
