#include "core/math/Curves.h"

#include <cmath>

namespace vell {

namespace {

// Halving depth beyond which a polygon counts as its own length. Within the resampling range
// (lengths below 65536 units) the halving stops well before it; it bounds the work for anything
// larger.
constexpr int kMaxBezierLengthDepth = 16;

float bezierLength(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3, int depth) {
    Vector3 e1 = p1 - p0, e2 = p2 - p1, e3 = p3 - p2;
    const float l1 = length(e1), l2 = length(e2), l3 = length(e3);
    const float polygon = l1 + l2 + l3;
    if (polygon < 0.01f) return 0.0f;
    // Non-finite points would never meet the stopping test.
    if (!std::isfinite(polygon) || depth >= kMaxBezierLengthDepth) return polygon;
    if (l1 > 0.001f) e1 /= l1;
    if (l2 > 0.001f) e2 /= l2;
    if (l3 > 0.001f) e3 /= l3;
    const float d12 = dot(e1, e2), d32 = dot(e3, e2);
    const float k = std::fabs(d12) + std::fabs(d32);
    // Nearly straight only when the polygon runs on in one direction: one that folds back on
    // itself has the same k but is far longer than its curve.
    const bool straight = k > 1.9f && d12 > 0.0f && d32 > 0.0f;
    if (straight || polygon < (4.0f - k) * 8.0f) return polygon;
    const Vector3 m01 = (p0 + p1) * 0.5f, m12 = (p1 + p2) * 0.5f, m23 = (p2 + p3) * 0.5f;
    const Vector3 m012 = (m01 + m12) * 0.5f, m123 = (m12 + m23) * 0.5f;
    const Vector3 m0123 = (m012 + m123) * 0.5f;
    return bezierLength(p0, m01, m012, m0123, depth + 1) + bezierLength(m0123, m123, m23, p3, depth + 1);
}

}  // namespace

Vector3 evaluateCubicBezier(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3, float t) {
    const float u = 1.0f - t;
    return p0 * (u * u * u) + p1 * (3.0f * u * u * t) + p2 * (3.0f * u * t * t) + p3 * (t * t * t);
}

Vector3 evaluateCubicHermite(const Vector3& p0, const Vector3& m0, const Vector3& p1, const Vector3& m1, float t) {
    const float t2 = t * t, t3 = t2 * t;
    return p0 * (2.0f * t3 - 3.0f * t2 + 1.0f) + m0 * (t3 - 2.0f * t2 + t) + p1 * (3.0f * t2 - 2.0f * t3) +
           m1 * (t3 - t2);
}

float cubicBezierLength(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3) {
    return bezierLength(p0, p1, p2, p3, 0);
}

}  // namespace vell
