#pragma once
// Rotation quaternion: the vector part first, the scalar last. The identity is (0, 0, 0, 1); a
// rotation by angle a about the unit axis n is (n sin(a/2), cos(a/2)). Nothing here renormalises.

#include "core/math/Vector3.h"

#include <cmath>

namespace vell {

struct Quaternion {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    friend constexpr bool operator==(const Quaternion&, const Quaternion&) = default;
};

inline constexpr Quaternion kQuaternionIdentity{0.0f, 0.0f, 0.0f, 1.0f};

// The Hamilton product a·b: as rotations, b is applied first.
constexpr Quaternion quaternionProduct(const Quaternion& a, const Quaternion& b) {
    return {a.w * b.x + b.w * a.x + (a.y * b.z - a.z * b.y),
            a.w * b.y + b.w * a.y + (a.z * b.x - a.x * b.z),
            a.w * b.z + b.w * a.z + (a.x * b.y - a.y * b.x),
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
constexpr Quaternion operator*(const Quaternion& a, const Quaternion& b) { return quaternionProduct(a, b); }

// Component-wise arithmetic, used by the interpolations.
constexpr Quaternion operator+(const Quaternion& a, const Quaternion& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
constexpr Quaternion operator-(const Quaternion& a) { return {-a.x, -a.y, -a.z, -a.w}; }
constexpr Quaternion operator*(const Quaternion& a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
constexpr Quaternion operator/(const Quaternion& a, float s) { return {a.x / s, a.y / s, a.z / s, a.w / s}; }

constexpr float dot(const Quaternion& a, const Quaternion& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
inline float length(const Quaternion& q) { return std::sqrt(dot(q, q)); }
// Divides by the length without a test: a zero quaternion gives NaN components.
inline Quaternion normalise(const Quaternion& q) { return q / length(q); }
// The inverse rotation of a unit quaternion.
constexpr Quaternion conjugate(const Quaternion& q) { return {-q.x, -q.y, -q.z, q.w}; }

// Rotation by angle (radians) about a unit axis.
inline Quaternion quaternionFromAxisAngle(const Vector3& axis, float angle) {
    float s = std::sin(angle * 0.5f);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f)};
}

// Rotates v by the unit quaternion q (q v q*).
constexpr Vector3 rotateVector(const Quaternion& q, const Vector3& v) {
    Vector3 u{q.x, q.y, q.z};
    Vector3 t = cross(u, v) * 2.0f;
    return v + t * q.w + cross(u, t);
}

}  // namespace vell
