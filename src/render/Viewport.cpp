/*
 * Derives the matrices of one render from a size, a quarter-turn orientation, a projection and an
 * eye pose. The init methods set the sizes and the 2-D rotation, and the projection methods read
 * the oriented size. Both setView overloads end in setLookAt, which combines the stored projection
 * with the new view and builds the frustum. A projection changed afterwards leaves those results
 * stale until the view is set again. The remaining methods only read this state.
 */
#include "render/Viewport.h"

#include "core/Log.h"
#include "core/math/Rotation.h"
#include "core/math/Transform.h"
#include "render/Projection.h"

#include <cmath>

namespace vell {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kOrientationAngles[kViewportOrientationCount] = {0.0f, 0.5f * kPi, kPi, 1.5f * kPi};

}  // namespace

void Viewport::reset() {
    // Saved because the assignment of a default Viewport replaces every field.
    const Frustum keptFrustum = frustum;
    *this = Viewport{};
    frustum = keptFrustum;
}

void Viewport::initSimple(const Vector2& size) { init(size, 1, 1.0f); }

void Viewport::init(const Vector2& size, int32_t scaleMode, float scale) {
    orientation = 0;
    width = size.x;
    height = size.y;
    orientedWidth = size.x;
    orientedHeight = size.y;
    pixelScale = scale;
    scaleFactor = scaleForMode(scaleMode);
    matrix2D = kMatrix33Identity;
    inverseMatrix2D = kMatrix33Identity;
}

void Viewport::initOriented(const Vector2& size, int32_t scaleMode, uint32_t turn, float scale) {
    if (turn >= kViewportOrientationCount) fatal("Viewport", "Invalid viewport orientation: %u", turn);
    init(size, scaleMode, scale);
    // Must follow init, which sets the orientation back to 0 and the 2-D matrices to identity.
    orientation = turn;
    if (turn == 1 || turn == 3) {
        // A 1920 × 1080 size with turn 1 becomes 1080 × 1920, so the aspect ratio is 0.5625.
        orientedWidth = size.y;
        orientedHeight = size.x;
    }
    matrix2D = rotationMatrix2D(orientationAngle());
    inverseMatrix2D = inverseMatrix33(matrix2D);
}

float Viewport::scaleForMode(int32_t scaleMode) { return scaleMode == 0 ? 0.5f : 1.0f; }

float Viewport::orientationAngle() const {
    // The field is public, so an out-of-range value reads as no turn instead of indexing past the
    // table.
    return orientation < kViewportOrientationCount ? kOrientationAngles[orientation] : 0.0f;
}

void Viewport::perspective(float fieldOfView, float near, float far) {
    projection = perspectiveMatrixYFov(fieldOfView, orientedWidth / orientedHeight, near, far, RightHanded,
                                       DepthMinusOneToOne);
}

void Viewport::orthographic(float unitsScale, float near, float far) {
    // An oriented width of 800 with unitsScale 100 gives 4, so the view spans -4 to 4.
    const float halfWidth = 0.5f * orientedWidth / unitsScale;
    const float halfHeight = 0.5f * orientedHeight / unitsScale;
    projection = orthographicMatrix(-halfWidth, halfWidth, -halfHeight, halfHeight, near, far, RightHanded,
                                    DepthMinusOneToOne);
}

void Viewport::setView(const Vector3& eye, const Matrix33& rotation) {
    setLookAt(eye, eye + rotation * kVector3UnitY, rotation * kVector3UnitZ);
}

void Viewport::setView(const Vector3& eye, const Quaternion& rotation) {
    setView(eye, quaternionToMatrix33(rotation));
}

void Viewport::setLookAt(const Vector3& eye, const Vector3& target, const Vector3& up) {
    lookAt = lookAtMatrix(eye, target, up, RightHanded);
    // The turn is applied after the look-at, so it rolls the picture about the viewing axis
    // without moving the eye.
    view = rotationMatrixAboutAxis(2, orientationAngle()) * lookAt;
    inverseView = inverseMatrix44(view);
    viewRotation = matrix33FromMatrix44(view);
    inverseViewRotation = inverseMatrix33(viewRotation);
    viewProjection = projection * view;
    rotationViewProjection = projection * matrix44FromMatrix33(viewRotation);
    eyePosition = eye;
    frustum = Frustum::fromMatrices(view, projection);
}

void Viewport::screenToRay(const Vector2& point, Vector3& origin, Vector3& direction) const {
    // The view already contains the orientation turn, so the point gets the same turn before it is
    // unprojected.
    const Vector3 p = rotationMatrix2D(orientationAngle()) * Vector3{point.x, point.y, 1.0f};
    // S maps depth d of the clip cube to (d + 1) / 2, so 0 and 1 are the near and far planes.
    const Matrix44 s = inverseOrthographic(-1.0f, 1.0f, -1.0f, 1.0f, 0.0f, 1.0f, DepthMinusOneToOne);
    unprojectRay(s * projection * view, p.x, p.y, origin, direction);
}

bool Viewport::worldToScreen(const Vector3& point, Vector2& out) const {
    const Vector4 v = view * toVector4(point, 1.0f);
    // The right-handed view looks along -z: a point 2 units ahead has z = -2 and passes. The
    // negated test also rejects NaN.
    if (!(v.z < -0.5f)) return false;
    // With w = 1 an orthographic projection gives positions too; a perspective one gives the
    // same as without its translation column.
    const Vector4 q = projection * Vector4{v.x, v.y, v.z, 1.0f};
    if (std::fabs(q.w) < 0.00001f) return false;
    // Left turned by the orientation: screen items are placed by these coordinates.
    out = {q.x / q.w, q.y / q.w};
    return true;
}

Vector2 Viewport::toRelativeSize(const Vector2& points) const {
    // With width 400 and scale factor 0.5, 100 points give 0.125.
    return {points.x / width * scaleFactor, points.y / height * scaleFactor};
}

void Viewport::pickFrustum(Frustum& out, const Vector2& a, const Vector2& b) const {
    out = Frustum::fromScreenRect(a, b, kVector2Zero, {width, height}, view, projection);
}

}  // namespace vell
