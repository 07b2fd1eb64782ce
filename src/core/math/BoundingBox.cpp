/*
 * Builds, merges, scales and moves axis-aligned boxes and measures them against points and rays. A
 * ray query picks one of eight template instances by directionClass and rejects misses using the
 * ray's stored cross terms; intersectRay then derives the entry parameter from inverseDirection.
 * Those ray fields must therefore agree with origin and direction beforehand. Merging and
 * transforming finish in fromMinMax, which derives centre and halfExtents.
 */
#include "core/math/BoundingBox.h"

#include "core/Log.h"
#include "core/math/Matrix44.h"
#include "core/math/Ray.h"
#include "core/math/Transform.h"

#include <cmath>

namespace vell {

namespace {

// The overlap test for one direction class: which face is entered and which corners span the
// silhouette are fixed by the signs of the direction, so the test is comparisons only.
template <bool PositiveX, bool PositiveY, bool PositiveZ>
bool rayMeetsBox(const Ray& ray, const Vector3& lo, const Vector3& hi) {
    const Vector3& o = ray.origin;
    const Vector3& d = ray.direction;
    // The box lies wholly behind the origin on some axis.
    if (PositiveX ? hi.x < o.x : lo.x > o.x) return false;
    if (PositiveY ? hi.y < o.y : lo.y > o.y) return false;
    if (PositiveZ ? hi.z < o.z : lo.z > o.z) return false;
    // The line passes outside the box's silhouette on one of the coordinate planes:
    // f(c) = cross + d.u·c.v − d.v·c.u must change sign over the box's corners.
    {
        // For a direction positive in x and y, f is largest at corner (lo.x, hi.y) and smallest at
        // (hi.x, lo.y); a negative component swaps the coordinate it multiplies. The strict
        // comparisons count a ray that just touches an edge as a hit.
        const float fMax = ray.crossXY + d.x * (PositiveX ? hi.y : lo.y) - d.y * (PositiveY ? lo.x : hi.x);
        const float fMin = ray.crossXY + d.x * (PositiveX ? lo.y : hi.y) - d.y * (PositiveY ? hi.x : lo.x);
        if (fMax < 0.0f || fMin > 0.0f) return false;
    }
    {
        const float fMax = ray.crossXZ + d.x * (PositiveX ? hi.z : lo.z) - d.z * (PositiveZ ? lo.x : hi.x);
        const float fMin = ray.crossXZ + d.x * (PositiveX ? lo.z : hi.z) - d.z * (PositiveZ ? hi.x : lo.x);
        if (fMax < 0.0f || fMin > 0.0f) return false;
    }
    {
        const float fMax = ray.crossYZ + d.y * (PositiveY ? hi.z : lo.z) - d.z * (PositiveZ ? lo.y : hi.y);
        const float fMin = ray.crossYZ + d.y * (PositiveY ? lo.z : hi.z) - d.z * (PositiveZ ? hi.y : lo.y);
        if (fMax < 0.0f || fMin > 0.0f) return false;
    }
    return true;
}

// directionClass holds one bit per positive axis: 4 for x, 2 for y, 1 for z, so 5 selects <true,
// false, true>.
bool rayMeetsBox(const Ray& ray, const Vector3& lo, const Vector3& hi) {
    switch (ray.directionClass) {
        case 0: return rayMeetsBox<false, false, false>(ray, lo, hi);
        case 1: return rayMeetsBox<false, false, true>(ray, lo, hi);
        case 2: return rayMeetsBox<false, true, false>(ray, lo, hi);
        case 3: return rayMeetsBox<false, true, true>(ray, lo, hi);
        case 4: return rayMeetsBox<true, false, false>(ray, lo, hi);
        case 5: return rayMeetsBox<true, false, true>(ray, lo, hi);
        case 6: return rayMeetsBox<true, true, false>(ray, lo, hi);
        case 7: return rayMeetsBox<true, true, true>(ray, lo, hi);
        default: fatal("BoundingBox", "Ray with unclassified direction (%d)", static_cast<int>(ray.directionClass));
    }
}

}  // namespace

BoundingBox BoundingBox::fromMinMax(const Vector3& lo, const Vector3& hi) {
    BoundingBox b;
    b.valid = true;
    b.min = lo;
    b.max = hi;
    b.centre = (lo + hi) * 0.5f;
    b.halfExtents = b.centre - lo;
    return b;
}

// Ordering each input's own corners first lets a box with swapped min and max merge correctly.
BoundingBox BoundingBox::merged(const BoundingBox& a, const BoundingBox& b) {
    const Vector3 lo = componentMin(componentMin(a.min, a.max), componentMin(b.min, b.max));
    const Vector3 hi = componentMax(componentMax(a.min, a.max), componentMax(b.min, b.max));
    return fromMinMax(lo, hi);
}

bool BoundingBox::intersectsRay(const Ray& ray) const { return rayMeetsBox(ray, min, max); }

bool BoundingBox::intersectRay(const Ray& ray, float* t) const {
    if (!rayMeetsBox(ray, min, max)) return false;
    float entry = 0.0f;
    // The ray is inside only after passing all three near faces, so the largest parameter wins.
    // Seeding from x rather than zero keeps negative results: from the centre of a box spanning −1
    // to 1, direction (1, 1, 1) gives −1.
    for (int a = 0; a < 3; ++a) {
        const float face = ray.direction[a] >= 0.0f ? min[a] : max[a];
        const float value = (face - ray.origin[a]) * ray.inverseDirection[a];
        if (a == 0 || value > entry) entry = value;
    }
    *t = entry;
    return true;
}

float BoundingBox::distanceToPoint(const Vector3& p) const {
    Vector3 e;
    // An axis where p lies between the faces leaves e's component as default-constructed, which
    // has to be zero. Overshoots of 3 in x and 4 in y give 5.
    for (int a = 0; a < 3; ++a) {
        if (p[a] < min[a])
            e[a] = min[a] - p[a];
        else if (p[a] > max[a])
            e[a] = p[a] - max[a];
    }
    return length(e);
}

BoundingBox BoundingBox::transform(const Matrix44& m) const {
    Vector3 lo, hi;
    for (int corner = 0; corner < 8; ++corner) {
        // Bits 0, 1 and 2 of corner choose max for x, y and z, so corner 5 is (max.x, min.y,
        // max.z).
        const Vector3 c{(corner & 1) ? max.x : min.x, (corner & 2) ? max.y : min.y, (corner & 4) ? max.z : min.z};
        const Vector3 p = transformPoint(m, c);
        lo = corner == 0 ? p : componentMin(lo, p);
        hi = corner == 0 ? p : componentMax(hi, p);
    }
    return fromMinMax(lo, hi);
}

// The corners are not reordered, so a factor of −1 would turn 1..3 into min −1, max −3.
BoundingBox BoundingBox::scaled(float s) const {
    BoundingBox b;
    b.valid = true;
    b.min = min * s;
    b.max = max * s;
    b.centre = centre * s;
    b.halfExtents = halfExtents * s;
    return b;
}

}  // namespace vell
