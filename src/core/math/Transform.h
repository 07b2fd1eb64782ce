#pragma once
// Building and converting transform matrices, and moving vectors through them. 3-D transforms are
// Matrix44 (translation in elements 12-14); 2-D transforms are Matrix33 acting on (x, y, 1).

#include "core/math/Matrix33.h"
#include "core/math/Matrix44.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"

#include <cstdint>

namespace vell {

// T·R·S: columns of the rotation scaled by s, translation p, last row (0, 0, 0, 1). Inline: the
// update walk makes one for every moved entity in every frame.
inline Matrix44 transformMatrixFromTRS(const Vector3& position, const Quaternion& q, const Vector3& scale) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    return {{(1.0f - 2.0f * (y * y + z * z)) * scale.x, 2.0f * (x * y + w * z) * scale.x,
             2.0f * (x * z - w * y) * scale.x, 0.0f,
             2.0f * (x * y - w * z) * scale.y, (1.0f - 2.0f * (z * z + x * x)) * scale.y,
             2.0f * (y * z + w * x) * scale.y, 0.0f,
             2.0f * (x * z + w * y) * scale.z, 2.0f * (y * z - w * x) * scale.z,
             (1.0f - 2.0f * (x * x + y * y)) * scale.z, 0.0f,
             position.x, position.y, position.z, 1.0f}};
}
// The same, also writing the upper-left 3 × 3 of the result.
void transformMatrixFromTRSWith33(const Vector3& position, const Quaternion& rotation, const Vector3& scale,
                                  Matrix44& out, Matrix33& out33);
// T·R·S with the scale (s, s, s), and its upper-left 3 × 3.
void transformMatrixFromTRSUniform(const Vector3& position, const Quaternion& rotation, float scale,
                                   Matrix44& out, Matrix33& out33);
// diag(sx, sy, sz, 1).
Matrix44 scaleMatrix44(const Vector3& scale);

Matrix33 matrix33FromMatrix44(const Matrix44& m);
void matrix33FromMatrix44(const Matrix44& source, Matrix33& destination);
// The 3 × 3 in the upper left, zero translation, element 15 = 1.
Matrix44 matrix44FromMatrix33(const Matrix33& m);
Matrix33 matrix33FromColumns(const Vector3& c0, const Vector3& c1, const Vector3& c2);

// The 2-D transform with rows (m00, m01, m03), (m10, m11, m13), (0, 0, 1): m seen from above.
Matrix33 affine2DFromMatrix44(const Matrix44& m);
// T(t)·S(s).
Matrix33 transform2DFromTranslationScale(const Vector2& t, const Vector2& s);
// T(t)·S(s)·T(pivot)·R(angle)·T(-pivot): rotate about the pivot, then scale, then translate.
Matrix33 transform2D(const Vector2& t, const Vector2& s, const Vector2& pivot, float angle);
// T(-v).
Matrix33 translation2DNegated(const Vector2& v);

// The coordinates of v in the basis (b0·v, b1·v, b2·v).
constexpr Vector3 vectorToBasis(const Vector3& v, const Vector3& b0, const Vector3& b1, const Vector3& b2) {
    return {dot(b0, v), dot(b1, v), dot(b2, v)};
}
// The vector with coordinates v in the basis: b0·v.x + b1·v.y + b2·v.z.
constexpr Vector3 vectorFromBasis(const Vector3& v, const Vector3& b0, const Vector3& b1, const Vector3& b2) {
    return b0 * v.x + b1 * v.y + b2 * v.z;
}

// The upper-left 3 × 3 of m times v: the translation is ignored.
constexpr Vector3 transformDirection(const Matrix44& m, const Vector3& v) {
    return {m.m[0] * v.x + m.m[4] * v.y + m.m[8] * v.z, m.m[1] * v.x + m.m[5] * v.y + m.m[9] * v.z,
            m.m[2] * v.x + m.m[6] * v.y + m.m[10] * v.z};
}
// m·(p, 1) without the division by w.
constexpr Vector3 transformPoint(const Matrix44& m, const Vector3& p) {
    return {m.m[0] * p.x + m.m[4] * p.y + m.m[8] * p.z + m.m[12],
            m.m[1] * p.x + m.m[5] * p.y + m.m[9] * p.z + m.m[13],
            m.m[2] * p.x + m.m[6] * p.y + m.m[10] * p.z + m.m[14]};
}
constexpr Vector3 transformByMatrix33(const Matrix33& m, const Vector3& v) { return m * v; }

// The inverse as adjugate over determinant. No singularity test: a singular matrix gives infinite
// or NaN elements.
Matrix44 inverseMatrix44(const Matrix44& m);
// Right-handed rotation by angle (radians) about world axis 0 x, 1 y or 2 z; any other axis
// throws std::invalid_argument.
Matrix44 rotationMatrixAboutAxis(uint32_t axis, float angle);

}  // namespace vell
