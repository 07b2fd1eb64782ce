#pragma once
// Bounding sphere.

#include "core/math/Vector3.h"

namespace vell {

struct BoundingBox;
struct Matrix44;

struct Sphere {
    Sphere() = default;
    Sphere(const Vector3& centre, float radius) : centre(centre), radius(radius) {}

    // The sphere through the box's corners.
    static Sphere fromBox(const BoundingBox& box);

    // Intersection with a ray of unit direction. *t holds on entry the smallest parameter
    // accepted, and on a hit the parameter of the first crossing at or beyond it.
    bool intersectRay(const Vector3& origin, const Vector3& direction, float* t) const;
    // The sphere moved by m: the radius grows by the longest image of a unit axis, which bounds
    // it under any rotation, mirroring and axis scaling (not under shear).
    Sphere transform(const Matrix44& m) const;

    Vector3 centre;
    float radius = 0.0f;
};

}  // namespace vell
