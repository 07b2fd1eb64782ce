/*
 * Builds, converts and inverts column-major matrices, where the element at row r and column c of a
 * 4 × 4 matrix is m[4 * c + r] and of a 3 × 3 matrix m[3 * c + r]. Most builders start from the
 * identity and overwrite the few elements that differ. Products apply their rightmost factor
 * first, so the order of factors in the 2-D builders is part of their result.
 */
#include "core/math/Transform.h"

#include "core/math/Rotation.h"

#include <cmath>
#include <stdexcept>

namespace vell {

void transformMatrixFromTRSWith33(const Vector3& position, const Quaternion& rotation, const Vector3& scale,
                                  Matrix44& out, Matrix33& out33) {
    // out must be complete before the next line reads it; out33 therefore carries the scale as
    // well as the rotation.
    out = transformMatrixFromTRS(position, rotation, scale);
    matrix33FromMatrix44(out, out33);
}

void transformMatrixFromTRSUniform(const Vector3& position, const Quaternion& rotation, float scale,
                                   Matrix44& out, Matrix33& out33) {
    transformMatrixFromTRSWith33(position, rotation, {scale, scale, scale}, out, out33);
}

Matrix44 scaleMatrix44(const Vector3& s) {
    Matrix44 m = kMatrix44Identity;
    m.m[0] = s.x;
    m.m[5] = s.y;
    m.m[10] = s.z;
    return m;
}

Matrix33 matrix33FromMatrix44(const Matrix44& m) {
    Matrix33 r;
    matrix33FromMatrix44(m, r);
    return r;
}

void matrix33FromMatrix44(const Matrix44& source, Matrix33& destination) {
    // The strides differ because each source column has a fourth element to skip: destination
    // element 5 (column 1, row 2) comes from source element 6.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) destination.m[3 * c + r] = source.m[4 * c + r];
}

Matrix44 matrix44FromMatrix33(const Matrix33& m) {
    Matrix44 r;
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 3; ++i) r.m[4 * c + i] = m.m[3 * c + i];
    r.m[15] = 1.0f;
    return r;
}

Matrix33 matrix33FromColumns(const Vector3& c0, const Vector3& c1, const Vector3& c2) {
    return {{c0.x, c0.y, c0.z, c1.x, c1.y, c1.z, c2.x, c2.y, c2.z}};
}

Matrix33 affine2DFromMatrix44(const Matrix44& m) {
    // Row 2 and column 2 of m are dropped and its translation column moves into the third column,
    // so z has no influence on the result.
    return {{m.at(0, 0), m.at(1, 0), 0.0f, m.at(0, 1), m.at(1, 1), 0.0f, m.at(0, 3), m.at(1, 3), 1.0f}};
}

namespace {

// Elements 6 and 7 are the top of the third column, which multiplies the 1 in (x, y, 1).
Matrix33 translation2D(const Vector2& t) {
    Matrix33 m = kMatrix33Identity;
    m.m[6] = t.x;
    m.m[7] = t.y;
    return m;
}

Matrix33 scale2D(const Vector2& s) {
    Matrix33 m = kMatrix33Identity;
    m.m[0] = s.x;
    m.m[4] = s.y;
    return m;
}

}  // namespace

Matrix33 transform2DFromTranslationScale(const Vector2& t, const Vector2& s) { return translation2D(t) * scale2D(s); }

Matrix33 transform2D(const Vector2& t, const Vector2& s, const Vector2& pivot, float angle) {
    Matrix33 rotation = kMatrix33Identity;
    const float c = std::cos(angle), sn = std::sin(angle);
    rotation.at(0, 0) = c;
    rotation.at(1, 0) = sn;
    rotation.at(0, 1) = -sn;
    rotation.at(1, 1) = c;
    // The pivot itself is unmoved by the rotation but is still scaled and translated. With t =
    // (10, 0), s = (2, 2), pivot (1, 0) and a quarter turn, (2, 0) goes to (1, 0), (0, 1), (1, 1),
    // (2, 2) and finally (12, 2).
    return translation2D(t) * scale2D(s) * translation2D(pivot) * rotation * translation2D(-pivot);
}

Matrix33 translation2DNegated(const Vector2& v) { return translation2D(-v); }

Matrix44 inverseMatrix44(const Matrix44& a) {
    const float* m = a.m;
    // 2 × 2 minors of the left two columns and of the right two columns.
    const float s0 = m[0] * m[5] - m[1] * m[4];
    const float s1 = m[0] * m[6] - m[2] * m[4];
    const float s2 = m[0] * m[7] - m[3] * m[4];
    const float s3 = m[1] * m[6] - m[2] * m[5];
    const float s4 = m[1] * m[7] - m[3] * m[5];
    const float s5 = m[2] * m[7] - m[3] * m[6];
    const float c5 = m[10] * m[15] - m[11] * m[14];
    const float c4 = m[9] * m[15] - m[11] * m[13];
    const float c3 = m[9] * m[14] - m[10] * m[13];
    const float c2 = m[8] * m[15] - m[11] * m[12];
    const float c1 = m[8] * m[14] - m[10] * m[12];
    const float c0 = m[8] * m[13] - m[9] * m[12];
    // Each product pairs a minor of the left columns with the right-hand minor of the other two
    // rows: s0 uses rows 0 and 1, c5 rows 2 and 3. For diag(2, 2, 2, 1), s0 = 4 and c5 = 2 give 8,
    // and r.m[0] becomes 2 · 2 / 8 = 0.5.
    const float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    const float inv = 1.0f / det;
    Matrix44 r;
    r.m[0] = (m[5] * c5 - m[6] * c4 + m[7] * c3) * inv;
    r.m[1] = (-m[1] * c5 + m[2] * c4 - m[3] * c3) * inv;
    r.m[2] = (m[13] * s5 - m[14] * s4 + m[15] * s3) * inv;
    r.m[3] = (-m[9] * s5 + m[10] * s4 - m[11] * s3) * inv;
    r.m[4] = (-m[4] * c5 + m[6] * c2 - m[7] * c1) * inv;
    r.m[5] = (m[0] * c5 - m[2] * c2 + m[3] * c1) * inv;
    r.m[6] = (-m[12] * s5 + m[14] * s2 - m[15] * s1) * inv;
    r.m[7] = (m[8] * s5 - m[10] * s2 + m[11] * s1) * inv;
    r.m[8] = (m[4] * c4 - m[5] * c2 + m[7] * c0) * inv;
    r.m[9] = (-m[0] * c4 + m[1] * c2 - m[3] * c0) * inv;
    r.m[10] = (m[12] * s4 - m[13] * s2 + m[15] * s0) * inv;
    r.m[11] = (-m[8] * s4 + m[9] * s2 - m[11] * s0) * inv;
    r.m[12] = (-m[4] * c3 + m[5] * c1 - m[6] * c0) * inv;
    r.m[13] = (m[0] * c3 - m[1] * c1 + m[2] * c0) * inv;
    r.m[14] = (-m[12] * s3 + m[13] * s1 - m[14] * s0) * inv;
    r.m[15] = (m[8] * s3 - m[9] * s1 + m[10] * s0) * inv;
    return r;
}

Matrix44 rotationMatrixAboutAxis(uint32_t axis, float angle) {
    // Must come before the modulo below, which would wrap a larger axis onto a valid one.
    if (axis > 2) throw std::invalid_argument("invalid function argument");
    Matrix44 m = kMatrix44Identity;
    // i and j follow the axis cyclically (x: 1, 2; y: 2, 0; z: 0, 1), so one sign pattern turns i
    // towards j for all three. Taking them in ascending order would reverse the rotation about y.
    const int i = static_cast<int>((axis + 1) % 3), j = (i + 1) % 3;
    const float c = std::cos(angle), s = std::sin(angle);
    m.at(i, i) = c;
    m.at(j, i) = s;
    m.at(i, j) = -s;
    m.at(j, j) = c;
    return m;
}

}  // namespace vell
