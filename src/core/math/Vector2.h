#pragma once
// Two-component single-precision vector: screen positions, sizes and 2-D transforms.

#include <cmath>

namespace vell {

struct Vector2 {
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vector2& operator+=(const Vector2& b) { x += b.x; y += b.y; return *this; }
    constexpr Vector2& operator-=(const Vector2& b) { x -= b.x; y -= b.y; return *this; }
    constexpr Vector2& operator*=(float s) { x *= s; y *= s; return *this; }
    constexpr Vector2& operator/=(float s) { x /= s; y /= s; return *this; }
    friend constexpr bool operator==(const Vector2&, const Vector2&) = default;
};

constexpr Vector2 operator+(const Vector2& a, const Vector2& b) { return {a.x + b.x, a.y + b.y}; }
constexpr Vector2 operator-(const Vector2& a, const Vector2& b) { return {a.x - b.x, a.y - b.y}; }
constexpr Vector2 operator-(const Vector2& a) { return {-a.x, -a.y}; }
constexpr Vector2 operator*(const Vector2& a, float s) { return {a.x * s, a.y * s}; }
constexpr Vector2 operator*(float s, const Vector2& a) { return {a.x * s, a.y * s}; }
constexpr Vector2 operator/(const Vector2& a, float s) { return {a.x / s, a.y / s}; }

constexpr float dot(const Vector2& a, const Vector2& b) { return a.x * b.x + a.y * b.y; }
// The z component of the 3-D cross product of (a, 0) and (b, 0).
constexpr float cross(const Vector2& a, const Vector2& b) { return a.x * b.y - a.y * b.x; }
constexpr float lengthSquared(const Vector2& a) { return dot(a, a); }
inline float length(const Vector2& a) { return std::sqrt(dot(a, a)); }
// Divides by the length without a test: a zero vector gives NaN components.
inline Vector2 normalise(const Vector2& a) { return a / length(a); }
inline float distance(const Vector2& a, const Vector2& b) { return length(a - b); }
constexpr Vector2 lerp(const Vector2& a, const Vector2& b, float t) { return a + (b - a) * t; }
constexpr Vector2 componentProduct(const Vector2& a, const Vector2& b) { return {a.x * b.x, a.y * b.y}; }

inline constexpr Vector2 kVector2Zero{0.0f, 0.0f};

}  // namespace vell
