#pragma once
// Single cubic curves: Bezier and Hermite evaluation and the measured length of a Bezier segment.

#include "core/math/Vector3.h"

namespace vell {

// (1−t)³p0 + 3(1−t)²t·p1 + 3(1−t)t²·p2 + t³p3.
Vector3 evaluateCubicBezier(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3, float t);
// The Hermite curve from p0 with tangent m0 to p1 with tangent m1.
Vector3 evaluateCubicHermite(const Vector3& p0, const Vector3& m0, const Vector3& p1, const Vector3& m1, float t);
// Length by adaptive halving of the control polygon. Polygons shorter than 16 to 32 units (the
// less straight, the longer) count as their own length, so the result is a close upper bound
// for large curves and the polygon's length for small ones.
float cubicBezierLength(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3);

}  // namespace vell
