/*
 * Widens float vectors to double and then adds, subtracts, scales and multiplies them there, so
 * intermediate results keep double rounding. Callers convert with toVector3d before the
 * arithmetic, since digits already lost in float do not come back.
 */
#pragma once
// Double-precision three-component vector, for the few queries that need the extra precision.

#include "core/math/Vector3.h"

namespace vell {

struct Vector3d {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    friend constexpr bool operator==(const Vector3d&, const Vector3d&) = default;
};

constexpr Vector3d toVector3d(const Vector3& v) { return {v.x, v.y, v.z}; }
constexpr Vector3d operator+(const Vector3d& a, const Vector3d& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
constexpr Vector3d operator-(const Vector3d& a, const Vector3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
constexpr Vector3d operator*(const Vector3d& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
constexpr double dot(const Vector3d& a, const Vector3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Order matters: x (1,0,0) with y (0,1,0) gives (0,0,1), swapped it gives (0,0,-1).
constexpr Vector3d cross(const Vector3d& a, const Vector3d& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

}  // namespace vell
