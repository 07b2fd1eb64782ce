#pragma once
// A plane {normal, w}, read two ways: as the equation normal·p + w (frustum planes, evaluate and
// isBehind: a point is inside when the value is ≥ 0), and as normal·p = w (the ray crossing and
// transform).

#include "core/math/Vector3.h"

namespace vell {

struct Matrix44;

struct Plane {
    Vector3 normal;
    float w = 0.0f;

    // normal·p + w.
    float evaluate(const Vector3& p) const { return dot(normal, p) + w; }
    // evaluate(p) < 0.
    bool isBehind(const Vector3& p) const { return evaluate(p) < 0.0f; }
    // The parameter where origin + direction·t meets normal·p = w; a quiet NaN for a ray parallel
    // to the plane.
    float rayParameter(const Vector3& origin, const Vector3& direction) const;
    // origin + direction·rayParameter (NaN components for a parallel ray).
    Vector3 intersectRay(const Vector3& origin, const Vector3& direction) const;
    // The plane normal·p = w moved by m; the normal is not renormalised. Holds for a unit normal
    // and a rigid or uniformly scaled m.
    Plane transform(const Matrix44& m) const;
};

// True when the magnitude of a·b is below 0.00001.
bool vectorsPerpendicular(const Vector3& a, const Vector3& b);

}  // namespace vell
