#pragma once
// Axis-aligned bounding box. Every operation that makes a box sets valid and keeps
// centre = (min + max) / 2 and halfExtents = centre − min; none reads the valid flag of its inputs.

#include "core/math/Vector3.h"

namespace vell {

struct Matrix44;
struct Ray;

struct BoundingBox {
    bool valid = false;
    Vector3 min;
    Vector3 max;
    Vector3 centre;
    Vector3 halfExtents;

    // A valid box from its corners.
    static BoundingBox fromMinMax(const Vector3& min, const Vector3& max);
    // The box around both boxes.
    static BoundingBox merged(const BoundingBox& a, const BoundingBox& b);

    // True when the ray, a half-line from its origin, meets the box.
    bool intersectsRay(const Ray& ray) const;
    // As intersectsRay; on a hit *t is the entry parameter (zero or negative from inside).
    bool intersectRay(const Ray& ray, float* t) const;
    // Distance from p to the box, 0 inside and on the faces.
    float distanceToPoint(const Vector3& p) const;
    // The box around the eight corners moved by m.
    BoundingBox transform(const Matrix44& m) const;
    // The box scaled about the origin by a positive factor.
    BoundingBox scaled(float s) const;
};

}  // namespace vell
