#pragma once
// Matrix builders of the views: look-at, perspective and orthographic projections, the 2-D
// orientation rotation and unprojection. Column-major matrices acting on column vectors.
// Viewports use right-handed matrices with depth in [-1, 1], which are OpenGL's.

#include "core/math/Matrix33.h"
#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"
#include "core/math/Vector4.h"

#include <cstdint>

namespace vell {

enum Handedness : uint32_t {
    RightHanded = 0,  // the eye looks down -z
    LeftHanded = 1,   // the eye looks down +z
};

enum DepthRange : uint32_t {
    DepthMinusOneToOne = 0,
    DepthZeroToOne = 1,
};

// Rows of the upper 3 × 3 are x, y and f, with f = ∓normalise(target − eye) (minus for right-
// handed), x = normalise(up × f), y = f × x; the translation moves the eye to the origin.
Matrix44 lookAtMatrix(const Vector3& eye, const Vector3& target, const Vector3& up, uint32_t handedness);
// The off-centre perspective projection of the near-plane rectangle (glFrustum for right-handed).
Matrix44 perspectiveMatrix(float left, float right, float bottom, float top, float near, float far,
                           uint32_t handedness, uint32_t depthRange);
// The symmetric perspective with a vertical field of view in radians and aspect width / height.
Matrix44 perspectiveMatrixYFov(float fieldOfView, float aspect, float near, float far, uint32_t handedness,
                               uint32_t depthRange);
Matrix44 orthographicMatrix(float left, float right, float bottom, float top, float near, float far,
                            uint32_t handedness, uint32_t depthRange);
// The inverse of the left-handed orthographicMatrix of the same arguments.
Matrix44 inverseOrthographic(float left, float right, float bottom, float top, float near, float far,
                             uint32_t depthRange);
// Rotation of the 2-D plane by angle (radians, counter-clockwise) acting on (x, y, 1).
Matrix33 rotationMatrix2D(float angle);
// out = b × a: a is applied first.
void multiplyMatrix44(Matrix44& out, const Matrix44& a, const Matrix44& b);
Vector4 transformVector4(const Matrix44& m, const Vector4& v);
// The inverse by cofactors; no singularity test.
Matrix33 inverseMatrix33(const Matrix33& m);
// The inverse of m applied to (x, y, z, 1), divided by its fourth component.
Vector3 unprojectPoint(const Matrix44& m, float x, float y, float z);
// The points of the screen point (x, y) at depth 0 and 1 of m's space: origin and the
// normalised direction from the first to the second.
void unprojectRay(const Matrix44& m, float x, float y, Vector3& origin, Vector3& direction);

}  // namespace vell
