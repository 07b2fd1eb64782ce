/*
 * Crosses rays with planes and moves planes by a matrix, taking w as the offset along the normal
 * rather than as the equation's constant.
 */
#include "core/math/Plane.h"

#include "core/math/Matrix44.h"
#include "core/math/Transform.h"

#include <cmath>
#include <limits>

namespace vell {

float Plane::rayParameter(const Vector3& origin, const Vector3& direction) const {
    const float d = dot(normal, direction);
    if (std::fabs(d) < 0.00001f) return std::numeric_limits<float>::quiet_NaN();
    return (w - dot(normal, origin)) / d;
}

Vector3 Plane::intersectRay(const Vector3& origin, const Vector3& direction) const {
    return origin + direction * rayParameter(origin, direction);
}

Plane Plane::transform(const Matrix44& m) const {
    const Vector3 n = transformDirection(m, normal);
    // normal * w is a point of the plane only while the normal has length 1.
    const Vector3 p = transformPoint(m, normal * w);
    return {n, dot(n, p)};
}

bool vectorsPerpendicular(const Vector3& a, const Vector3& b) { return std::fabs(dot(a, b)) < 0.00001f; }

}  // namespace vell
