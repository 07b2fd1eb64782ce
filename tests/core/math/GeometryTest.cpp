/*
 * Tests rays, boxes, spheres, planes, triangles, segments and rectangles in two ways: tables of
 * hand-worked cases for edges and degenerate shapes, and seeded random cases held against a slower
 * or simpler calculation. The references are a double precision slab test, dense sampling along a
 * segment, transformed corners or surface points, and the cross product. Where a yes or no answer
 * could flip through rounding the case is skipped, and numeric results get a tolerance that grows
 * with their size.
 */
#include "MathTestSupport.h"
#include "TestSupport.h"

#include "core/math/BoundingBox.h"
#include "core/math/Geometry.h"
#include "core/math/Plane.h"
#include "core/math/Ray.h"
#include "core/math/Rotation.h"
#include "core/math/Sphere.h"
#include "core/math/Transform.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

using namespace vell;
using vell::test::near;

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// A miss found on an axis parallel to the ray leaves entry at 0, so entry has a meaning only when
// hit is true.
struct SlabResult {
    bool hit;
    double entry;   // the largest entry parameter, unclamped
    double margin;  // how far the decision is from flipping
};

// The textbook slab test in double precision, the reference for the box tests.
SlabResult slabTest(const Vector3& o, const Vector3& d, const Vector3& lo, const Vector3& hi) {
    // The ray starts with an unlimited parameter interval, and each axis cuts it down to the part
    // between that axis's two faces. What is left after three axes is the part inside the box.
    double tNear = -std::numeric_limits<double>::infinity(), tFar = std::numeric_limits<double>::infinity();
    double margin = std::numeric_limits<double>::infinity();
    for (int a = 0; a < 3; ++a) {
        // A ray parallel to these faces never crosses them, and dividing by zero would give
        // infinities or NaN. It stays between them for its whole length or misses outright, with a
        // start exactly on a face counted as between. The margin is then the distance of the
        // origin from the nearer face.
        if (d[a] == 0.0f) {
            margin = std::min({margin, std::fabs(double(o[a]) - lo[a]), std::fabs(double(o[a]) - hi[a])});
            if (o[a] < lo[a] || o[a] > hi[a]) return {false, 0, margin};
            continue;
        }
        double t1 = (double(lo[a]) - o[a]) / d[a], t2 = (double(hi[a]) - o[a]) / d[a];
        // A negative direction component meets the high face first; the swap keeps t1 as the way
        // in.
        if (t1 > t2) std::swap(t1, t2);
        tNear = std::max(tNear, t1);
        tFar = std::min(tFar, t2);
    }
    // The gap is positive for a hit and negative for a miss, and its size says how close the call
    // was. An interval from 2 to 5 gives 3, one from -1 to 2 gives 2, since only the part ahead of
    // the origin counts, and an empty one with entry 1 and exit 0.5 gives -0.5.
    const double gap = std::min(tFar - std::max(tNear, 0.0), tFar);
    return {tNear <= tFar && tFar >= 0.0, tNear, std::min(margin, std::fabs(gap))};
}

}  // namespace

TEST(Ray, ClassifiesItsDirectionAndInvertsIt) {
    struct Case {
        Vector3 direction;
        int32_t expectedClass;
        Vector3 expectedInverse;
    };
    // The class adds 4 for x, 2 for y and 1 for z when that component is not negative, so (0.5, 4,
    // -0.25) gives 4 + 2 = 6. In the last row the sign of a tiny component still counts towards
    // the class, although its inverse is set to 0 instead of a huge number.
    const Case cases[] = {
        {{0, 0, 1}, 7, {0, 0, 1}},
        {{1, -1, 0}, 5, {1, -1, 0}},
        {{-1, -1, -1}, 0, {-1, -1, -1}},
        {{0.5f, 4, -0.25f}, 6, {2, 0.25f, -4}},
        {{-0.000001f, 2, 0.000009f}, 3, {0, 0.5f, 0}},
    };
    for (const Case& c : cases) {
        Ray ray({1, 2, 3}, c.direction);
        EXPECT_EQ(ray.directionClass, c.expectedClass);
        EXPECT_EQ(ray.inverseDirection, c.expectedInverse);
    }
    // The cross terms pair origin and direction on two axes, as origin.x * direction.y -
    // direction.x * origin.y = 5 - 8 = -3 for XY.
    Ray ray({1, 2, 3}, {4, 5, 6});
    EXPECT_EQ(ray.crossXY, 1 * 5 - 4 * 2);
    EXPECT_EQ(ray.crossXZ, 1 * 6 - 4 * 3);
    EXPECT_EQ(ray.crossYZ, 2 * 6 - 5 * 3);
}

TEST(BoundingBox, RayTestsAgreeWithASlabTestOnRandomCases) {
    test::RandomValues random(2024);
    int hits = 0, compared = 0;
    for (int n = 0; n < 20000; ++n) {
        const Vector3 lo = random.vector(-5, 5);
        const BoundingBox box = BoundingBox::fromMinMax(lo, lo + random.vector(0.1f, 4));
        const Vector3 origin = random.vector(-10, 10);
        // Aim near the box half of the time so that hits and near misses are both common.
        Vector3 direction = n % 2 ? random.vector(-1, 1) : box.centre + random.vector(-3, 3) - origin;
        // Random components would hardly ever be exactly zero, so some are zeroed to reach the
        // parallel case. If all three go, there is no direction left to test.
        for (int a = 0; a < 3; ++a)
            if (random.uniform(0, 1) < 0.15f) direction[a] = 0.0f;
        if (direction == kVector3Zero) continue;

        // The reference takes the faces stored in the box, so rounding while the box is built
        // cannot make the two disagree.
        const SlabResult expected = slabTest(origin, direction, box.min, box.max);
        if (expected.margin < 1e-4) continue;
        ++compared;
        const Ray ray(origin, direction);
        // The start value is far beyond any entry here, so a hit that fails to write t is caught
        // below.
        float t = 1e30f;
        ASSERT_EQ(box.intersectsRay(ray), expected.hit) << n;
        ASSERT_EQ(box.intersectRay(ray, &t), expected.hit) << n;
        if (!expected.hit) continue;
        ++hits;
        // From inside the box only the sign of t is checked, not its value. From outside t must
        // match the entry, within 1e-4 or, for entries above 1, that fraction of the entry.
        const bool inside = expected.entry <= 0.0;
        if (inside)
            EXPECT_LE(t, 0.0f) << n;
        else
            EXPECT_NEAR(t, expected.entry, 1e-4 * std::max(1.0, expected.entry)) << n;
    }
    // Without these floors the test could pass with nearly all cases skipped or missing the box.
    EXPECT_GT(hits, 1000);
    EXPECT_GT(compared, 15000);
}

TEST(BoundingBox, RayEdgeCases) {
    const BoundingBox box = BoundingBox::fromMinMax({1, 1, 1}, {3, 3, 3});
    float t = 0;
    // From inside: a hit with a non-positive entry.
    EXPECT_TRUE(box.intersectRay(Ray({2, 2, 2}, {0, 0, 1}), &t));
    EXPECT_LE(t, 0.0f);
    // Pointing away on x with the box ahead of the origin on that axis.
    EXPECT_FALSE(box.intersectsRay(Ray({0, 2, 2}, {-1, 0, 0})));
    EXPECT_TRUE(box.intersectRay(Ray({0, 2, 2}, {1, 0, 0}), &t));
    EXPECT_EQ(t, 1.0f);
    // Axis-aligned rays in each direction class.
    for (int a = 0; a < 3; ++a)
        for (float sign : {-1.0f, 1.0f}) {
            Vector3 origin{2, 2, 2}, direction;
            // The origin lies 5 before the centre, at -3 or at 7, and the near face is 1 before
            // it, so the entry is 4 for both signs.
            origin[a] = 2 - 5 * sign;
            direction[a] = sign;
            EXPECT_TRUE(box.intersectRay(Ray(origin, direction), &t)) << a << sign;
            EXPECT_EQ(t, 4.0f);
        }
}

TEST(BoundingBox, AnUnclassifiedRayIsFatal) {
    Ray ray({0, 0, 0}, {1, 1, 1});
    // The constructor classifies the ray, so the value has to be overwritten afterwards to reach
    // the fatal path.
    ray.directionClass = kRayUnclassified;
    EXPECT_FATAL(BoundingBox::fromMinMax({1, 1, 1}, {2, 2, 2}).intersectsRay(ray), "Ray with unclassified direction (8)");
}

TEST(BoundingBox, DistanceMergeScaleAndTransform) {
    const BoundingBox box = BoundingBox::fromMinMax({1, 1, 1}, {3, 3, 3});
    struct Case {
        Vector3 point;
        float distance;
    };
    // Points inside or on the surface are at distance 0. For (6, -3, 2) the box is 3 away on x and
    // 4 on y, which gives 5.
    for (const Case& c : {Case{{2, 2, 2}, 0}, Case{{3, 1, 2}, 0}, Case{{6, -3, 2}, 5}, Case{{0, 2, 2}, 1}})
        EXPECT_FLOAT_EQ(box.distanceToPoint(c.point), c.distance);

    // A default box is not skipped as empty: it counts as a point at the origin and pulls the
    // minimum down to zero.
    const BoundingBox merged = BoundingBox::merged(box, BoundingBox{});
    EXPECT_TRUE(merged.valid);
    EXPECT_EQ(merged.min, kVector3Zero);
    EXPECT_EQ(merged.max, (Vector3{3, 3, 3}));
    EXPECT_EQ(merged.centre, (Vector3{1.5f, 1.5f, 1.5f}));
    EXPECT_EQ(merged.halfExtents, (Vector3{1.5f, 1.5f, 1.5f}));

    // Scaling is about the origin, not about the box's own centre: 1 to 3 becomes 2 to 6, where
    // scaling about the centre would give 0 to 4.
    const BoundingBox scaled = box.scaled(2);
    EXPECT_EQ(scaled.min, (Vector3{2, 2, 2}));
    EXPECT_EQ(scaled.max, (Vector3{6, 6, 6}));
    EXPECT_EQ(scaled.centre, (Vector3{4, 4, 4}));
    EXPECT_EQ(scaled.halfExtents, (Vector3{2, 2, 2}));

    // Every moved corner lies in the moved box, and the moved box touches each of its faces.
    test::RandomValues random(5);
    for (int n = 0; n < 50; ++n) {
        // Scales from -2 to 2 include mirrored axes, where a low corner becomes a high one, so min
        // and max have to be sorted out again after the move.
        Matrix44 m = transformMatrixFromTRS(random.vector(-5, 5), random.rotation(), random.vector(-2, 2));
        BoundingBox moved = box.transform(m);
        EXPECT_TRUE(moved.valid);
        Vector3 lo{1e9f, 1e9f, 1e9f}, hi = -lo;
        for (int corner = 0; corner < 8; ++corner) {
            // The three bits of corner pick the low or high face on x, y and z, which covers all
            // eight corners.
            Vector3 c{corner & 1 ? 3.0f : 1.0f, corner & 2 ? 3.0f : 1.0f, corner & 4 ? 3.0f : 1.0f};
            Vector3 p = transformPoint(m, c);
            lo = componentMin(lo, p);
            hi = componentMax(hi, p);
        }
        EXPECT_EQ(moved.min, lo);
        EXPECT_EQ(moved.max, hi);
        EXPECT_TRUE(near(moved.centre, (lo + hi) * 0.5f));
    }
}

TEST(Sphere, FromBoxAndRayCrossings) {
    // The radius is half the box's diagonal: half extents of 1, 2 and 2 give the square root of 9.
    const Sphere fromBox = Sphere::fromBox(BoundingBox::fromMinMax({0, 0, 0}, {2, 4, 4}));
    EXPECT_EQ(fromBox.centre, (Vector3{1, 2, 2}));
    EXPECT_FLOAT_EQ(fromBox.radius, 3.0f);

    const Sphere sphere({0, 0, 0}, 2);
    struct Case {
        Vector3 origin, direction;
        float tIn;
        bool hit;
        float tOut;
    };
    // The value passed in t is a lower limit, and a hit replaces it with the first crossing beyond
    // it. From x = -5 the crossings are at 3 and 7, so a limit of 0 gives 3, 4 gives 7, and 7.5 is
    // a miss. A miss leaves t as it was.
    const Case cases[] = {
        {{-5, 0, 0}, {1, 0, 0}, 0, true, 3},       // near root
        {{0, 0, 0}, {1, 0, 0}, 0, true, 2},        // from inside: the far root
        {{-5, 0, 0}, {1, 0, 0}, 4, true, 7},       // beyond the near root
        {{-5, 0, 0}, {1, 0, 0}, 7.5f, false, 7.5f},  // beyond both
        {{-5, 0, 0}, {-1, 0, 0}, 0, false, 0},     // pointing away
        {{-5, 3, 0}, {1, 0, 0}, 0, false, 0},      // misses
        {{-5, 2, 0}, {1, 0, 0}, 0, true, 5},       // grazing: the tangent parameter
        {{-5, 2, 0}, {1, 0, 0}, 6, false, 6},
    };
    for (const Case& c : cases) {
        float t = c.tIn;
        EXPECT_EQ(sphere.intersectRay(c.origin, c.direction, &t), c.hit) << c.origin.y << " " << c.tIn;
        EXPECT_FLOAT_EQ(t, c.tOut) << c.origin.y << " " << c.tIn;
    }
}

TEST(Sphere, TransformedSphereStillBoundsItsPointsUnderRotation) {
    // A half turn about (1, -1, 0) sends (r, r, r) to (-r, -r, -r): a radius taken from its
    // components would be negative.
    const Sphere sphere({1, 2, 3}, 2);
    const Quaternion halfTurn = quaternionFromAxisAngle(normalise(Vector3{1, -1, 0}), kPi);
    const Matrix44 turned = transformMatrixFromTRS({0, 0, 5}, halfTurn, {1, 1, 1});
    EXPECT_FLOAT_EQ(sphere.transform(turned).radius, 2.0f);

    test::RandomValues random(9);
    for (int n = 0; n < 200; ++n) {
        // Unequal scales turn the sphere into an ellipsoid, so the new radius has to cover the
        // most stretched axis. The check below is an upper bound only: a sphere larger than needed
        // also passes.
        Matrix44 m = transformMatrixFromTRS(random.vector(-5, 5), random.rotation(), random.vector(-3, 3));
        Sphere moved = sphere.transform(m);
        EXPECT_TRUE(near(moved.centre, transformPoint(m, sphere.centre), 1e-4f));
        for (int k = 0; k < 20; ++k) {
            Vector3 onSurface = sphere.centre + normalise(random.vector(-1, 1)) * sphere.radius;
            EXPECT_LE(distance(transformPoint(m, onSurface), moved.centre), moved.radius * 1.0001f + 1e-4f);
        }
    }
}

TEST(Plane, EvaluateCrossAndTransform) {
    // The two readings of w belong to different members: evaluate and isBehind use normal·p + w,
    // while the ray members and transform use normal·p = w. Mixing them up mirrors the plane
    // through the origin.
    const Plane ground{{0, 0, 1}, -2};  // z = 2 as an equation, z = -2 as normal·p = w
    EXPECT_FLOAT_EQ(ground.evaluate({5, 5, 3}), 1.0f);
    EXPECT_TRUE(ground.isBehind({0, 0, 1}));
    // A point on the plane itself is not behind it.
    EXPECT_FALSE(ground.isBehind({0, 0, 2}));

    // The ray goes from z = 4 to z = -2 in steps of -2, so t = (-2 - 4) / -2 = 3.
    EXPECT_FLOAT_EQ(ground.rayParameter({0, 0, 4}, {0, 0, -2}), 3.0f);
    EXPECT_EQ(ground.intersectRay({1, 1, 4}, {1, 0, -2}), (Vector3{4, 1, -2}));
    // A parallel ray must give NaN. Plain division would give -6 / 0, minus infinity, which an
    // isnan check lets through.
    EXPECT_TRUE(std::isnan(ground.rayParameter({0, 0, 4}, {1, 0, 0})));
    EXPECT_TRUE(std::isnan(ground.intersectRay({0, 0, 4}, {1, 0, 0}).x));

    EXPECT_TRUE(vectorsPerpendicular({1, 0, 0}, {0, 5, 0}));
    EXPECT_FALSE(vectorsPerpendicular({1, 0, 0}, {0.001f, 1, 0}));

    // Points of the plane normal·p = w, moved rigidly or with uniform scale, stay on the moved plane.
    test::RandomValues random(4);
    for (int n = 0; n < 50; ++n) {
        const Plane plane{normalise(random.vector(-1, 1)), random.uniform(-3, 3)};
        const float s = random.uniform(0.2f, 3);
        const Matrix44 m = transformMatrixFromTRS(random.vector(-5, 5), random.rotation(), {s, s, s});
        const Plane moved = plane.transform(m);
        // The cross product is at right angles to the normal, so moving along it keeps normal·p
        // equal to w.
        Vector3 along = cross(plane.normal, normalise(random.vector(-1, 1)));
        Vector3 point = plane.normal * plane.w + along * random.uniform(-4, 4);
        Vector3 p = transformPoint(m, point);
        EXPECT_NEAR(dot(moved.normal, p), moved.w, 1e-3f * std::max(1.0f, std::fabs(moved.w)));
    }
}

TEST(Geometry, RayTriangleQueries) {
    const Vector3 p0{0, 0, 0}, p1{1, 0, 0}, p2{0, 1, 0};  // front faces +z
    // The Test members accept a hit only between the origin and maxT. The Intersect members take
    // no limit, so they also report a triangle beyond it, or one behind the origin with a negative
    // t. The culled forms accept only rays that run against the front face, whichever side the
    // origin is on.
    struct Case {
        Vector3 origin, direction;
        float maxT;
        bool culled, twoSided;        // the Test members
        bool intersectCulled, intersect;  // the Intersect members
        float t;
    };
    const Case cases[] = {
        {{0.2f, 0.2f, 5}, {0, 0, -1}, 10, true, true, true, true, 5},      // from the front
        {{0.2f, 0.2f, -5}, {0, 0, 1}, 10, false, true, false, true, 5},    // from the back
        {{0.2f, 0.2f, 5}, {0, 0, -1}, 4, false, false, true, true, 5},     // beyond maxT
        {{0.2f, 0.2f, -5}, {0, 0, -1}, 10, false, false, true, true, -5},  // behind the origin
        {{0.8f, 0.8f, 5}, {0, 0, -1}, 10, false, false, false, false, 0},  // outside the edge
        {{0.2f, 0.2f, 5}, {1, 0, 0}, 10, false, false, false, false, 0},   // parallel
        {{0, 0, 2}, {0, 0, -1}, 10, true, true, true, true, 2},            // on a corner
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "origin z " << c.origin.z << " maxT " << c.maxT << " x " << c.origin.x);
        EXPECT_EQ(rayTriangleTestCulled(c.origin, c.direction, p0, p1, p2, c.maxT), c.culled);
        EXPECT_EQ(rayTriangleTest(c.origin, c.direction, p0, p1, p2, c.maxT), c.twoSided);
        RayTriangleHit culled = rayTriangleIntersectCulled(c.origin, c.direction, p0, p1, p2);
        RayTriangleHit both = rayTriangleIntersect(c.origin, c.direction, p0, p1, p2);
        RayTriangleHit twice = rayTriangleIntersectDouble(toVector3d(c.origin), toVector3d(c.direction),
                                                          toVector3d(p0), toVector3d(p1), toVector3d(p2));
        EXPECT_EQ(culled.hit, c.intersectCulled);
        EXPECT_EQ(both.hit, c.intersect);
        EXPECT_EQ(twice.hit, c.intersect);
        // A miss makes no promise about t, so t is compared only after a hit.
        if (c.intersectCulled) {
            EXPECT_FLOAT_EQ(culled.t, c.t);
        }
        if (c.intersect) {
            EXPECT_FLOAT_EQ(both.t, c.t);
            EXPECT_FLOAT_EQ(twice.t, c.t);
        }
    }
}

TEST(Geometry, SegmentDistanceAgreesWithDenseSampling) {
    struct Case {
        Vector3 p0, p1, q0, q1;
        float distance;
    };
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, 1},     // parallel, one apart
        {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, 0},   // crossing
        {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}, {5, 0, 0}, 2},     // collinear, apart
        {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {2, 2, 0}, std::sqrt(2.0f)},  // end to end
        {{0, 0, 0}, {0, 0, 0}, {0, 3, 4}, {0, 3, 4}, 5},     // two points
        {{-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 1, 0}, 1},    // the second segment is a point
        {{0, 1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}, 1},    // the first segment is a point
        // Short segments that cross 0.01 apart are not taken for parallel ones.
        {{-0.025f, 0, 0}, {0.025f, 0, 0}, {0, -0.025f, 0.01f}, {0, 0.025f, 0.01f}, 0.01f},
    };
    // In the last row, taking the segments for parallel and measuring from an end would give about
    // 0.027, the root of 0.025² + 0.01², instead of 0.01.
    for (const Case& c : cases) EXPECT_NEAR(segmentDistance(c.p0, c.p1, c.q0, c.q1), c.distance, 1e-6f);

    test::RandomValues random(31);
    for (int n = 0; n < 300; ++n) {
        // Three sizes, from hundredths to hundreds, show up a fixed threshold that suits only one
        // of them.
        const float scale = n % 3 == 0 ? 0.01f : (n % 3 == 1 ? 1.0f : 100.0f);
        Vector3 p0 = random.vector(-3, 3) * scale, p1 = random.vector(-3, 3) * scale, q0 = random.vector(-3, 3) * scale,
                q1 = random.vector(-3, 3) * scale;
        // For each of many points on p, the closest point of q is a clamped projection.
        const Vector3 v = q1 - q0;
        float best = 1e9f;
        for (int i = 0; i <= 4000; ++i) {
            Vector3 p = lerp(p0, p1, i / 4000.0f);
            // The projection gives the closest point on the endless line through q; clamping it to
            // 0 to 1 moves it to the nearer end when it falls outside the segment.
            float s = std::clamp(dot(p - q0, v) / dot(v, v), 0.0f, 1.0f);
            best = std::min(best, distance(p, q0 + v * s));
        }
        // A segment is at most about 10.4 * scale long, so 4000 steps leave the true closest point
        // within 0.0013 * scale of a sample, inside the tolerance.
        EXPECT_NEAR(segmentDistance(p0, p1, q0, q1), best, 2e-3f * scale) << n;
    }
}

TEST(Geometry, RectangleOverlapAndTriangleArea) {
    struct Rectangles {
        Vector2 a, sizeA, b, sizeB;
        bool overlap;
    };
    // Overlap needs shared area: x from 0 to 1 and from 1 to 2 have only an edge in common, which
    // does not count.
    const Rectangles rectangles[] = {
        {{0, 0}, {1, 1}, {1, 0}, {1, 1}, false},       // sharing an edge
        {{0, 0}, {1, 1}, {0.5f, 0.5f}, {1, 1}, true},
        {{0, 0}, {4, 4}, {1, 1}, {1, 1}, true},        // one inside the other
        {{0, 0}, {1, 1}, {0.5f, 2}, {1, 1}, false},    // apart on y only
        {{0, 0}, {1, 1}, {1, 1}, {1, 1}, false},       // sharing a corner
    };
    for (const Rectangles& r : rectangles) {
        EXPECT_EQ(rectanglesOverlap(r.a, r.sizeA, r.b, r.sizeB), r.overlap) << r.b.x << "," << r.b.y;
        // Swapping the rectangles must not change the answer.
        EXPECT_EQ(rectanglesOverlap(r.b, r.sizeB, r.a, r.sizeA), r.overlap) << r.b.x << "," << r.b.y;
    }

    EXPECT_DOUBLE_EQ(triangleArea({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), 0.5);
    // Triangles with a repeated corner or with corners in a line have an area of exactly zero, not
    // merely a small one.
    EXPECT_EQ(triangleArea({1, 2, 3}, {1, 2, 3}, {4, 5, 6}), 0.0);
    EXPECT_EQ(triangleArea({0, 0, 0}, {1, 0, 0}, {2, 0, 0}), 0.0);
    test::RandomValues random(8);
    for (int n = 0; n < 100; ++n) {
        Vector3 a = random.vector(-5, 5), b = random.vector(-5, 5), c = random.vector(-5, 5);
        // The cross product of two sides has the length of the parallelogram they span, twice the
        // triangle's area.
        double expected = 0.5 * length(cross(b - a, c - a));
        EXPECT_NEAR(triangleArea(a, b, c), expected, 1e-4 * std::max(1.0, expected));
    }
}
