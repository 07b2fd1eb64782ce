/*
 * Does component-wise arithmetic on four floats, with w treated like the other three in sums,
 * scaling, dot products and lengths. The length functions and normalise are built on dot, and lerp
 * on the operators; xyz and toVector4 convert to and from Vector3.
 */
#pragma once
// Four-component single-precision vector; also an RGBA colour (x red, y green, z blue, w alpha).

#include "core/math/Vector3.h"

#include <cmath>

namespace vell {

struct Vector4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    constexpr Vector4& operator+=(const Vector4& b) { x += b.x; y += b.y; z += b.z; w += b.w; return *this; }
    constexpr Vector4& operator-=(const Vector4& b) { x -= b.x; y -= b.y; z -= b.z; w -= b.w; return *this; }
    constexpr Vector4& operator*=(float s) { x *= s; y *= s; z *= s; w *= s; return *this; }
    // The divisor is a copy, so v /= v.w divides all four components by the old w. Zero is not
    // tested for and gives infinities or NaN.
    constexpr Vector4& operator/=(float s) { x /= s; y /= s; z /= s; w /= s; return *this; }
    friend constexpr bool operator==(const Vector4&, const Vector4&) = default;
};

constexpr Vector4 operator+(const Vector4& a, const Vector4& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
constexpr Vector4 operator-(const Vector4& a, const Vector4& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
constexpr Vector4 operator-(const Vector4& a) { return {-a.x, -a.y, -a.z, -a.w}; }
constexpr Vector4 operator*(const Vector4& a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
constexpr Vector4 operator*(float s, const Vector4& a) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
constexpr Vector4 operator/(const Vector4& a, float s) { return {a.x / s, a.y / s, a.z / s, a.w / s}; }

constexpr float dot(const Vector4& a, const Vector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
// Counts w too: (2,2,1,4) gives 4 + 4 + 1 + 16 = 25, so its length is 5.
constexpr float lengthSquared(const Vector4& a) { return dot(a, a); }
inline float length(const Vector4& a) { return std::sqrt(dot(a, a)); }
// Divides by the length without a test: a zero vector gives NaN components.
inline Vector4 normalise(const Vector4& a) { return a / length(a); }
// t is not clamped, so values outside 0 to 1 extrapolate: from 2 to 6, 0.25 gives 3 and 1.5 gives
// 8.
constexpr Vector4 lerp(const Vector4& a, const Vector4& b, float t) { return a + (b - a) * t; }
constexpr Vector4 componentProduct(const Vector4& a, const Vector4& b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w};
}
// Drops w without dividing by it.
constexpr Vector3 xyz(const Vector4& a) { return {a.x, a.y, a.z}; }
constexpr Vector4 toVector4(const Vector3& a, float w) { return {a.x, a.y, a.z, w}; }

inline constexpr Vector4 kVector4Zero{0.0f, 0.0f, 0.0f, 0.0f};

}  // namespace vell
