#pragma once
// 3 × 3 single-precision matrix in column-major order: row r, column c is element 3c + r. It acts
// on column vectors (v' = M·v) and A·B applies B first. As a 2-D transform it acts on (x, y, 1)
// with the translation in elements 6 and 7.

#include "core/math/Vector3.h"

namespace vell {

struct Matrix33 {
    float m[9] = {};

    constexpr float& operator[](int i) { return m[i]; }
    constexpr float operator[](int i) const { return m[i]; }
    // Element of row r and column c.
    constexpr float& at(int r, int c) { return m[3 * c + r]; }
    constexpr float at(int r, int c) const { return m[3 * c + r]; }
    constexpr Vector3 column(int c) const { return {m[3 * c], m[3 * c + 1], m[3 * c + 2]}; }
    constexpr void setColumn(int c, const Vector3& v) {
        m[3 * c] = v.x;
        m[3 * c + 1] = v.y;
        m[3 * c + 2] = v.z;
    }
    constexpr Vector3 row(int r) const { return {m[r], m[3 + r], m[6 + r]}; }

    friend constexpr bool operator==(const Matrix33&, const Matrix33&) = default;
};

inline constexpr Matrix33 kMatrix33Identity{{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}};

// a·b: b is applied first.
constexpr Matrix33 operator*(const Matrix33& a, const Matrix33& b) {
    Matrix33 r;
    for (int c = 0; c < 3; ++c) {
        const float b0 = b.m[3 * c], b1 = b.m[3 * c + 1], b2 = b.m[3 * c + 2];
        for (int i = 0; i < 3; ++i) r.m[3 * c + i] = a.m[i] * b0 + a.m[3 + i] * b1 + a.m[6 + i] * b2;
    }
    return r;
}

constexpr Vector3 operator*(const Matrix33& a, const Vector3& v) {
    return {a.m[0] * v.x + a.m[3] * v.y + a.m[6] * v.z, a.m[1] * v.x + a.m[4] * v.y + a.m[7] * v.z,
            a.m[2] * v.x + a.m[5] * v.y + a.m[8] * v.z};
}

constexpr Matrix33 transpose(const Matrix33& a) {
    return {{a.m[0], a.m[3], a.m[6], a.m[1], a.m[4], a.m[7], a.m[2], a.m[5], a.m[8]}};
}

constexpr float determinant(const Matrix33& a) { return dot(a.column(0), cross(a.column(1), a.column(2))); }

}  // namespace vell
