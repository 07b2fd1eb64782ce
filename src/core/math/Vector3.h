/*
 * Supplies a plain value type and free functions that return new vectors, leaving their arguments
 * untouched. Lengths, distances and normalising all rest on the dot product. Everything is defined
 * in the header, and what needs no square root is constexpr, so it can also be used in constant
 * expressions.
 */
#pragma once
// Three-component single-precision vector: positions, directions, scales and Euler triples.

#include <cmath>

namespace vell {

// An aggregate without constructors: braces fill x, y and z in that order, which the functions
// below rely on in their return statements, and omitted components are 0.
struct Vector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    // Component by index: 0 x, 1 y, 2 z.
    constexpr float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    // There is no range check: any index other than 0 or 1 selects z.
    constexpr float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    constexpr Vector3& operator+=(const Vector3& b) { x += b.x; y += b.y; z += b.z; return *this; }
    constexpr Vector3& operator-=(const Vector3& b) { x -= b.x; y -= b.y; z -= b.z; return *this; }
    constexpr Vector3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    constexpr Vector3& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }
    // Compares components exactly, without a tolerance: 0 equals -0, and a vector holding NaN
    // differs even from itself.
    friend constexpr bool operator==(const Vector3&, const Vector3&) = default;
};

constexpr Vector3 operator+(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
constexpr Vector3 operator-(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
constexpr Vector3 operator-(const Vector3& a) { return {-a.x, -a.y, -a.z}; }
constexpr Vector3 operator*(const Vector3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
constexpr Vector3 operator*(float s, const Vector3& a) { return {a.x * s, a.y * s, a.z * s}; }
constexpr Vector3 operator/(const Vector3& a, float s) { return {a.x / s, a.y / s, a.z / s}; }

constexpr float dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Right-handed: cross(x, y) = z.
constexpr Vector3 cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Enough for comparing lengths, and saves the root.
constexpr float lengthSquared(const Vector3& a) { return dot(a, a); }
inline float length(const Vector3& a) { return std::sqrt(dot(a, a)); }
// Divides by the length without a test: a zero vector gives NaN components.
inline Vector3 normalise(const Vector3& a) { return a / length(a); }
inline float distance(const Vector3& a, const Vector3& b) { return length(a - b); }
// t is not clamped, so values outside 0 to 1 extrapolate: from 2 to 6, t = 0.25 gives 3 and t =
// 1.5 gives 8. At t = 1 rounding can leave the result slightly off b.
constexpr Vector3 lerp(const Vector3& a, const Vector3& b, float t) { return a + (b - a) * t; }
constexpr Vector3 componentProduct(const Vector3& a, const Vector3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
// Works on each component separately, so the result can be a mix of both: (1, 5, 2) and (3, 4, 2)
// give (1, 4, 2). A comparison with NaN is false and takes b's component.
constexpr Vector3 componentMin(const Vector3& a, const Vector3& b) {
    return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z};
}
constexpr Vector3 componentMax(const Vector3& a, const Vector3& b) {
    return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z};
}

inline constexpr Vector3 kVector3Zero{0.0f, 0.0f, 0.0f};
inline constexpr Vector3 kVector3One{1.0f, 1.0f, 1.0f};
inline constexpr Vector3 kVector3UnitX{1.0f, 0.0f, 0.0f};
inline constexpr Vector3 kVector3UnitY{0.0f, 1.0f, 0.0f};
inline constexpr Vector3 kVector3UnitZ{0.0f, 0.0f, 1.0f};

}  // namespace vell
