#pragma once
// A ray with the terms that the box tests need precomputed once: the inverse direction, the
// moments of its line and the signs of its direction.

#include "core/math/Vector3.h"

#include <cstdint>

namespace vell {

// The class of a ray that has not been through the constructor; a box test that meets it is fatal.
inline constexpr int32_t kRayUnclassified = 8;

struct Ray {
    // The direction need not be unit length: parameters along the ray are in multiples of it.
    Ray(const Vector3& origin, const Vector3& direction);

    Vector3 origin;
    Vector3 direction;
    // 1 / direction per axis, 0 on an axis where |direction| < 0.00001.
    Vector3 inverseDirection;
    // Moments of the ray's line: origin.u·direction.v − direction.u·origin.v.
    float crossXY = 0.0f;
    float crossXZ = 0.0f;
    float crossYZ = 0.0f;
    // 4·[d.x ≥ 0] + 2·[d.y ≥ 0] + [d.z ≥ 0].
    int32_t directionClass = kRayUnclassified;
};

}  // namespace vell
