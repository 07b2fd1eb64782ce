/*
 * Derives spheres from boxes and matrices, and finds where a ray enters or leaves one by solving a
 * quadratic in the ray parameter.
 */
#include "core/math/Sphere.h"

#include "core/math/BoundingBox.h"
#include "core/math/Matrix44.h"
#include "core/math/Transform.h"

#include <cmath>

namespace vell {

Sphere Sphere::fromBox(const BoundingBox& box) {
    return {(box.min + box.max) * 0.5f, length(box.max - box.min) * 0.5f};
}

bool Sphere::intersectRay(const Vector3& origin, const Vector3& direction, float* t) const {
    const Vector3 o = origin - centre;
    const float b = 2.0f * dot(o, direction);
    const float k = dot(o, o) - radius * radius;
    // The squared term has coefficient 1 only because direction is a unit vector. From (0, 0, -5)
    // along z, radius 2 about the origin, b = -10 and k = 21 give 16, so the crossings are 3 and
    // 7.
    const float discriminant = b * b - 4.0f * k;
    if (discriminant < 0.0f) return false;
    if (std::fabs(discriminant) < 0.00001f) {
        const float tangent = -b / 2.0f;
        if (*t > tangent) return false;
        *t = tangent;
        return true;
    }
    const float root = std::sqrt(discriminant);
    const float nearT = (-b - root) / 2.0f;
    const float farT = (root - b) / 2.0f;
    // With crossings 3 and 7, an entry value of 4 yields 7, while 8 is a miss and stays unchanged.
    if (*t <= nearT)
        *t = nearT;
    else if (*t <= farT)
        *t = farT;
    else
        return false;
    return true;
}

Sphere Sphere::transform(const Matrix44& m) const {
    // Not a component of m·(r, r, r): a rotation can make that zero or negative.
    float longest = 0.0f;
    for (int c = 0; c < 3; ++c) {
        const float l = length(Vector3{m.m[4 * c], m.m[4 * c + 1], m.m[4 * c + 2]});
        if (l > longest) longest = l;
    }
    return {transformPoint(m, centre), radius * longest};
}

}  // namespace vell
