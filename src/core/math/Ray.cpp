/*
 * Builds a ray and derives its other members from origin and direction; changing either afterwards
 * leaves them stale.
 */
#include "core/math/Ray.h"

#include <cmath>

namespace vell {

namespace {

float inverseOrZero(float d) { return std::fabs(d) < 0.00001f ? 0.0f : 1.0f / d; }

}  // namespace

// Direction (1, 0, -2) gives inverse (1, 0, -0.5) and class 6.
Ray::Ray(const Vector3& o, const Vector3& d)
    : origin(o),
      direction(d),
      inverseDirection{inverseOrZero(d.x), inverseOrZero(d.y), inverseOrZero(d.z)},
      crossXY(o.x * d.y - d.x * o.y),
      crossXZ(o.x * d.z - d.x * o.z),
      crossYZ(o.y * d.z - d.y * o.z),
      directionClass((d.x >= 0.0f ? 4 : 0) + (d.y >= 0.0f ? 2 : 0) + (d.z >= 0.0f ? 1 : 0)) {}

}  // namespace vell
