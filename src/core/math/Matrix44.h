#pragma once
// 4 × 4 single-precision matrix in column-major order: row r, column c is element 4c + r. It acts
// on column vectors (v' = M·v) and A·B applies B first. An affine matrix keeps its translation in
// elements 12, 13 and 14 and has the last row (0, 0, 0, 1).

#include "core/math/Vector3.h"
#include "core/math/Vector4.h"

namespace vell {

struct Matrix44 {
    float m[16] = {};

    constexpr float& operator[](int i) { return m[i]; }
    constexpr float operator[](int i) const { return m[i]; }
    // Element of row r and column c.
    constexpr float& at(int r, int c) { return m[4 * c + r]; }
    constexpr float at(int r, int c) const { return m[4 * c + r]; }
    constexpr Vector4 column(int c) const { return {m[4 * c], m[4 * c + 1], m[4 * c + 2], m[4 * c + 3]}; }
    constexpr void setColumn(int c, const Vector4& v) {
        m[4 * c] = v.x;
        m[4 * c + 1] = v.y;
        m[4 * c + 2] = v.z;
        m[4 * c + 3] = v.w;
    }
    constexpr Vector4 row(int r) const { return {m[r], m[4 + r], m[8 + r], m[12 + r]}; }
    constexpr Vector3 translation() const { return {m[12], m[13], m[14]}; }
    constexpr void setTranslation(const Vector3& t) {
        m[12] = t.x;
        m[13] = t.y;
        m[14] = t.z;
    }

    friend constexpr bool operator==(const Matrix44&, const Matrix44&) = default;
};

inline constexpr Matrix44 kMatrix44Identity{
    {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}};

// a·b: b is applied first. Each column of the result is a combination of a's columns, summed
// left to right, so the result does not depend on the optimiser.
constexpr Matrix44 operator*(const Matrix44& a, const Matrix44& b) {
    Matrix44 r;
    for (int c = 0; c < 4; ++c) {
        const float b0 = b.m[4 * c], b1 = b.m[4 * c + 1], b2 = b.m[4 * c + 2], b3 = b.m[4 * c + 3];
        for (int i = 0; i < 4; ++i)
            r.m[4 * c + i] = a.m[i] * b0 + a.m[4 + i] * b1 + a.m[8 + i] * b2 + a.m[12 + i] * b3;
    }
    return r;
}

constexpr Vector4 operator*(const Matrix44& a, const Vector4& v) {
    Vector4 r;
    r.x = a.m[0] * v.x + a.m[4] * v.y + a.m[8] * v.z + a.m[12] * v.w;
    r.y = a.m[1] * v.x + a.m[5] * v.y + a.m[9] * v.z + a.m[13] * v.w;
    r.z = a.m[2] * v.x + a.m[6] * v.y + a.m[10] * v.z + a.m[14] * v.w;
    r.w = a.m[3] * v.x + a.m[7] * v.y + a.m[11] * v.z + a.m[15] * v.w;
    return r;
}

constexpr Matrix44 transpose(const Matrix44& a) {
    Matrix44 r;
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 4; ++i) r.m[4 * i + c] = a.m[4 * c + i];
    return r;
}

}  // namespace vell
