/*
 * Builds view and projection matrices by overwriting elements of an identity matrix, and takes
 * points back through inverse matrices. In the column-major layout m[12] to m[14] are the
 * translation, and m[11] feeds z into w. Handedness enters the projections as a sign on the terms
 * that multiply z, while depthRange changes only m[10] and m[14]. The functions share no state, so
 * they can be called in any order.
 */
#include "render/Projection.h"

#include "core/math/Transform.h"

#include <cmath>

namespace vell {

namespace {

float handednessSign(uint32_t handedness) { return handedness == LeftHanded ? 1.0f : -1.0f; }

}  // namespace

Matrix44 lookAtMatrix(const Vector3& eye, const Vector3& target, const Vector3& up, uint32_t handedness) {
    const Vector3 forward = normalise(target - eye);
    const Vector3 f = handedness == LeftHanded ? forward : -forward;
    // up must not be parallel to the viewing direction, or the cross product is zero and has no
    // direction to normalise. y needs no normalising, because f and x are perpendicular unit
    // vectors.
    const Vector3 x = normalise(cross(up, f));
    const Vector3 y = cross(f, x);
    Matrix44 m = kMatrix44Identity;
    const Vector3 rows[3] = {x, y, f};
    for (int r = 0; r < 3; ++r) {
        m.at(r, 0) = rows[r].x;
        m.at(r, 1) = rows[r].y;
        m.at(r, 2) = rows[r].z;
    }
    // For a right-handed eye at (0, 0, 5) looking at the origin with y up, f is (0, 0, 1) and the
    // translation (0, 0, -5), so the target lands at z = -5.
    m.setTranslation({-dot(x, eye), -dot(y, eye), -dot(f, eye)});
    return m;
}

Matrix44 perspectiveMatrix(float left, float right, float bottom, float top, float near, float far,
                           uint32_t handedness, uint32_t depthRange) {
    const float s = handednessSign(handedness);
    Matrix44 m = kMatrix44Identity;
    m[0] = 2.0f * near / (right - left);
    m[5] = 2.0f * near / (top - bottom);
    m[8] = -s * (right + left) / (right - left);
    m[9] = -s * (top + bottom) / (top - bottom);
    // Makes w equal to s * z, which is positive in front of the eye for either hand; m[15] must be
    // 0 so that nothing is added to it.
    m[11] = s;
    m[15] = 0.0f;
    if (depthRange == DepthZeroToOne) {
        m[10] = s * far / (far - near);
        m[14] = -far * near / (far - near);
    } else {
        // Right-handed with near 1 and far 3, m[10] is -2 and m[14] is -3: z = -1 gives -1 / 1 =
        // -1 and z = -3 gives 3 / 3 = 1.
        m[10] = s * (near + far) / (far - near);
        m[14] = -2.0f * far * near / (far - near);
    }
    return m;
}

Matrix44 perspectiveMatrixYFov(float fieldOfView, float aspect, float near, float far, uint32_t handedness,
                               uint32_t depthRange) {
    // A field of view of 90 degrees with near 1 and aspect 2 gives height 2 and width 4, so the
    // rectangle runs from -2 to 2 and from -1 to 1.
    const float height = 2.0f * near * std::tan(fieldOfView * 0.5f);
    const float width = height * aspect;
    return perspectiveMatrix(-width * 0.5f, width * 0.5f, -height * 0.5f, height * 0.5f, near, far, handedness,
                             depthRange);
}

Matrix44 orthographicMatrix(float left, float right, float bottom, float top, float near, float far,
                            uint32_t handedness, uint32_t depthRange) {
    const float s = handednessSign(handedness);
    Matrix44 m = kMatrix44Identity;
    m[0] = 2.0f / (right - left);
    m[5] = 2.0f / (top - bottom);
    m[12] = -(left + right) / (right - left);
    m[13] = -(bottom + top) / (top - bottom);
    if (depthRange == DepthZeroToOne) {
        // Only the z factor carries the sign: near maps to 0 from z = near for the left hand and
        // from z = -near for the right.
        m[10] = s / (far - near);
        m[14] = -near / (far - near);
    } else {
        m[10] = 2.0f * s / (far - near);
        m[14] = -(near + far) / (far - near);
    }
    return m;
}

Matrix44 inverseOrthographic(float left, float right, float bottom, float top, float near, float far,
                             uint32_t depthRange) {
    Matrix44 m = kMatrix44Identity;
    m[0] = (right - left) * 0.5f;
    m[5] = (top - bottom) * 0.5f;
    // With left 0 and right 800, scale and offset are both 400, so -1 goes back to 0 and 1 to 800.
    m[12] = (left + right) * 0.5f;
    m[13] = (bottom + top) * 0.5f;
    if (depthRange == DepthZeroToOne) {
        m[10] = far - near;
        m[14] = near;
    } else {
        m[10] = (far - near) * 0.5f;
        m[14] = (near + far) * 0.5f;
    }
    return m;
}

Matrix33 rotationMatrix2D(float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    return {{c, s, 0.0f, -s, c, 0.0f, 0.0f, 0.0f, 1.0f}};
}

void multiplyMatrix44(Matrix44& out, const Matrix44& a, const Matrix44& b) { out = b * a; }

Vector4 transformVector4(const Matrix44& m, const Vector4& v) { return m * v; }

Matrix33 inverseMatrix33(const Matrix33& m) {
    const Vector3 c0 = m.column(0), c1 = m.column(1), c2 = m.column(2);
    // This is the determinant, as a triple product of the columns. At 0 the division gives
    // infinity, and the result is not usable.
    const float invDet = 1.0f / dot(c0, cross(c1, c2));
    // The rows of the inverse are the cross products of the columns.
    const Vector3 r0 = cross(c1, c2) * invDet;
    const Vector3 r1 = cross(c2, c0) * invDet;
    const Vector3 r2 = cross(c0, c1) * invDet;
    // The rows are written out column by column to suit the storage order.
    return {{r0.x, r1.x, r2.x, r0.y, r1.y, r2.y, r0.z, r1.z, r2.z}};
}

Vector3 unprojectPoint(const Matrix44& m, float x, float y, float z) {
    const Vector4 p = inverseMatrix44(m) * Vector4{x, y, z, 1.0f};
    // Dividing by w undoes the perspective; the product alone is not yet a point.
    return xyz(p) / p.w;
}

void unprojectRay(const Matrix44& m, float x, float y, Vector3& origin, Vector3& direction) {
    const Matrix44 inverse = inverseMatrix44(m);
    // Depth 0 is the near plane only for a zero-to-one range. With depth from -1 to 1, near 1 and
    // far 3, it lies 1.5 in front of the eye.
    const Vector4 a = inverse * Vector4{x, y, 0.0f, 1.0f};
    const Vector4 b = inverse * Vector4{x, y, 1.0f, 1.0f};
    origin = xyz(a) / a.w;
    direction = normalise(xyz(b) / b.w - origin);
}

}  // namespace vell
