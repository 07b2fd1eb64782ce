#include "core/math/Geometry.h"

#include <algorithm>
#include <cmath>

namespace vell {

namespace {

constexpr float kParallelEpsilon = 0.00001f;

enum class Sides { Front, Both };

// Möller–Trumbore. The culled form compares the unscaled barycentrics against det, so a triangle
// seen from behind (negative det) fails its first test.
template <typename Vec, typename Real>
bool crossTriangle(const Vec& o, const Vec& d, const Vec& p0, const Vec& p1, const Vec& p2, Sides sides, Real& t) {
    const Vec e1 = p1 - p0, e2 = p2 - p0;
    const Vec h = cross(d, e2);
    const Real det = dot(e1, h);
    if (std::fabs(det) < Real(kParallelEpsilon)) return false;
    const Vec s = o - p0;
    const Vec q = cross(s, e1);
    if (sides == Sides::Front) {
        const Real u = dot(s, h);
        if (u < 0 || u > det) return false;
        const Real v = dot(d, q);
        if (v < 0 || u + v > det) return false;
    } else {
        const Real u = dot(s, h) / det;
        if (u < 0 || u > 1) return false;
        const Real v = dot(d, q) / det;
        if (v < 0 || u + v > 1) return false;
    }
    t = dot(e2, q) / det;
    return true;
}

}  // namespace

bool rayTriangleTestCulled(const Vector3& origin, const Vector3& direction, const Vector3& p0, const Vector3& p1,
                           const Vector3& p2, float maxT) {
    float t;
    return crossTriangle(origin, direction, p0, p1, p2, Sides::Front, t) && t >= 0.0f && t <= maxT;
}

bool rayTriangleTest(const Vector3& origin, const Vector3& direction, const Vector3& p0, const Vector3& p1,
                     const Vector3& p2, float maxT) {
    float t;
    return crossTriangle(origin, direction, p0, p1, p2, Sides::Both, t) && t >= 0.0f && t <= maxT;
}

RayTriangleHit rayTriangleIntersectCulled(const Vector3& origin, const Vector3& direction, const Vector3& p0,
                                          const Vector3& p1, const Vector3& p2) {
    RayTriangleHit r;
    r.hit = crossTriangle(origin, direction, p0, p1, p2, Sides::Front, r.t);
    return r;
}

RayTriangleHit rayTriangleIntersect(const Vector3& origin, const Vector3& direction, const Vector3& p0,
                                    const Vector3& p1, const Vector3& p2) {
    RayTriangleHit r;
    r.hit = crossTriangle(origin, direction, p0, p1, p2, Sides::Both, r.t);
    return r;
}

RayTriangleHit rayTriangleIntersectDouble(const Vector3d& origin, const Vector3d& direction, const Vector3d& p0,
                                          const Vector3d& p1, const Vector3d& p2) {
    RayTriangleHit r;
    double t = 0.0;
    r.hit = crossTriangle(origin, direction, p0, p1, p2, Sides::Both, t);
    if (r.hit) r.t = static_cast<float>(t);
    return r;
}

float segmentDistance(const Vector3& p0, const Vector3& p1, const Vector3& q0, const Vector3& q1) {
    // Tolerances are relative to the segments' lengths so that short segments are measured as
    // well as long ones: parallel means sin² of the angle below kSmall, and parameters within
    // kSmall of an end snap to it.
    constexpr float kSmall = 0.0001f;
    const Vector3 u = p1 - p0, v = q1 - q0, w = p0 - q0;
    const float uu = dot(u, u), uv = dot(u, v), vv = dot(v, v), uw = dot(u, w), vw = dot(v, w);
    const float D = uu * vv - uv * uv;
    float sN, sD = D, tN, tD = D;
    if (D <= kSmall * uu * vv) {
        // Parallel (or a segment is a point): take p0 and the closest point of the other segment.
        sN = 0.0f;
        sD = 1.0f;
        tN = vw;
        tD = vv;
    } else {
        sN = uv * vw - vv * uw;
        tN = uu * vw - uv * uw;
        if (sN < 0.0f) {
            sN = 0.0f;
            tN = vw;
            tD = vv;
        } else if (sN > sD) {
            sN = sD;
            tN = vw + uv;
            tD = vv;
        }
    }
    // With t at an end (q0 included, which a point q always is), s is re-chosen for that end.
    if (tN <= 0.0f) {
        tN = 0.0f;
        if (-uw < 0.0f) {
            sN = 0.0f;
        } else if (-uw > uu) {
            sN = sD;
        } else {
            sN = -uw;
            sD = uu;
        }
    } else if (tN > tD) {
        tN = tD;
        const float g = uv - uw;
        if (g < 0.0f) {
            sN = 0.0f;
        } else if (g > uu) {
            sN = sD;
        } else {
            sN = g;
            sD = uu;
        }
    }
    const float sc = std::fabs(sN) <= kSmall * std::fabs(sD) ? 0.0f : sN / sD;
    const float tc = std::fabs(tN) <= kSmall * std::fabs(tD) ? 0.0f : tN / tD;
    return length(w + u * sc - v * tc);
}

bool rectanglesOverlap(const Vector2& positionA, const Vector2& sizeA, const Vector2& positionB, const Vector2& sizeB) {
    const float overlapX =
        std::min(positionA.x + sizeA.x, positionB.x + sizeB.x) - std::max(positionA.x, positionB.x);
    const float overlapY =
        std::min(positionA.y + sizeA.y, positionB.y + sizeB.y) - std::max(positionA.y, positionB.y);
    return overlapX > 0.0f && overlapY > 0.0f;
}

double triangleArea(const Vector3& p0, const Vector3& p1, const Vector3& p2) {
    const Vector3d a = toVector3d(p0), b = toVector3d(p1), c = toVector3d(p2);
    const double p = std::sqrt(dot(a - b, a - b));
    const double q = std::sqrt(dot(b - c, b - c));
    const double r = std::sqrt(dot(c - a, c - a));
    if (p < 0.00001 || q < 0.00001 || r < 0.00001) return 0.0;
    const double s = (p + q + r) / 2.0;
    const double u = s * (s - p) * (s - q) * (s - r);
    return std::fabs(u) < 1e-15 ? 0.0 : std::sqrt(u);
}

}  // namespace vell
