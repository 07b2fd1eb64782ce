#pragma once
// The view state of one render: size, orientation, view and projection matrices, eye and
// frustum. Built per render (usually on the stack): reset, initialised with a size, then filled
// by a camera (projection first, then the view).

#include "core/math/Frustum.h"
#include "core/math/Matrix33.h"
#include "core/math/Matrix44.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"

#include <cstdint>

namespace vell {

// The picture turned by 0, 90, 180 or 270 degrees.
inline constexpr uint32_t kViewportOrientationCount = 4;

struct Viewport {
    // Orientation 0, zero sizes, pixel scale and scale factor 0, identity matrices, eye at the
    // origin; the frustum is left as it was.
    void reset();
    // Orientation 0, the size, pixel scale 1, scale factor 1.
    void initSimple(const Vector2& size);
    // As initSimple with a pixel scale (pixels per point) and the scale factor of the mode.
    void init(const Vector2& size, int32_t scaleMode, float pixelScale);
    // As init, turned by an orientation 0 to 3 (above 3 is fatal).
    void initOriented(const Vector2& size, int32_t scaleMode, uint32_t orientation, float pixelScale);
    // 1.0, or 0.5 for scale mode 0.
    static float scaleForMode(int32_t scaleMode);

    // Projections over the oriented size; set one before the view.
    void perspective(float fieldOfView, float near, float far);
    // The view spans (oriented width / unitsScale) × (oriented height / unitsScale) world units.
    void orthographic(float unitsScale, float near, float far);
    // Looks along rotation × (0, 1, 0) with rotation × (0, 0, 1) up.
    void setView(const Vector3& eye, const Matrix33& rotation);
    void setView(const Vector3& eye, const Quaternion& rotation);
    // Fills every matrix from the look-at matrix to the frustum.
    void setLookAt(const Vector3& eye, const Vector3& target, const Vector3& up);

    // The ray through a point given in normalised device coordinates (-1..1, y up) of the
    // oriented picture: it starts on the near plane and points away from the eye.
    void screenToRay(const Vector2& point, Vector3& origin, Vector3& direction) const;
    // The normalised device coordinates of a world point, as the view turned by the orientation
    // puts it (not turned back into the oriented picture): the inverse of screenToRay for
    // orientation 0 only. False when the point is less than 0.5 units in front of the eye or
    // behind it.
    bool worldToScreen(const Vector3& point, Vector2& out) const;
    // Points to (x / width · scale factor, y / height · scale factor).
    Vector2 toRelativeSize(const Vector2& points) const;
    // The part of the view inside the rectangle with corners a and b, in points.
    void pickFrustum(Frustum& out, const Vector2& a, const Vector2& b) const;

    // The rotation angle of the orientation, in radians.
    float orientationAngle() const;

    uint32_t orientation = 0;
    float width = 0.0f;
    float height = 0.0f;
    float orientedWidth = 0.0f;  // width and height exchanged for orientations 1 and 3
    float orientedHeight = 0.0f;
    float pixelScale = 0.0f;
    float scaleFactor = 0.0f;
    Matrix44 lookAt = kMatrix44Identity;
    Matrix44 view = kMatrix44Identity;  // rotation about z by the orientation angle × lookAt
    Matrix44 inverseView = kMatrix44Identity;
    Matrix33 viewRotation = kMatrix33Identity;  // upper-left 3 × 3 of view
    Matrix33 inverseViewRotation = kMatrix33Identity;
    Matrix44 projection = kMatrix44Identity;
    Matrix44 viewProjection = kMatrix44Identity;          // projection × view
    Matrix44 rotationViewProjection = kMatrix44Identity;  // projection × viewRotation, no translation
    Vector3 eyePosition;
    Frustum frustum;
    Matrix33 matrix2D = kMatrix33Identity;  // rotation of the 2-D plane by the orientation angle
    Matrix33 inverseMatrix2D = kMatrix33Identity;
};

}  // namespace vell
