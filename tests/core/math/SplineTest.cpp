/*
 * Checks curve evaluation and length, and the splines built from such curves. Evaluation is
 * compared with de Casteljau's construction and glm, and length with a fine polyline. The spline
 * tests mostly use uncurved points whose handles hold arbitrary values, so that distances can be
 * worked out by hand and any use of the handles would show. For resampling, resampleCount is
 * called first to size the buffer that resample then fills.
 */
#include "MathTestSupport.h"

#include "core/math/Curves.h"
#include "core/math/Spline.h"

#include <glm/gtx/spline.hpp>

#include <cmath>
#include <limits>
#include <vector>

using namespace vell;
using vell::test::near;

namespace {

// de Casteljau's construction, independent of the polynomial form.
Vector3 deCasteljau(Vector3 a, Vector3 b, Vector3 c, Vector3 d, float t) {
    // Three rounds of interpolation shrink four points to one. With 0, 0, 0, 8 and t = 0.5 the
    // last pair gives 4, then 2, then 1, the same as 8t³.
    Vector3 ab = lerp(a, b, t), bc = lerp(b, c, t), cd = lerp(c, d, t);
    return lerp(lerp(ab, bc, t), lerp(bc, cd, t), t);
}

// Chords are never longer than the curve they cut, so the sum approaches the true length from
// below. The value of steps must be positive to measure anything.
float polylineLength(Vector3 a, Vector3 b, Vector3 c, Vector3 d, int steps) {
    float total = 0;
    for (int i = 0; i < steps; ++i)
        total += distance(deCasteljau(a, b, c, d, float(i) / steps), deCasteljau(a, b, c, d, float(i + 1) / steps));
    return total;
}

// The last field, 0, marks the point as uncurved. The handles are filled in so that a segment
// wrongly using them would change length.
SplinePoint straightPoint(Vector3 position, Vector3 handle) { return {handle, position, handle * 2.0f, 0}; }

}  // namespace

TEST(Curves, EvaluationAgreesWithIndependentForms) {
    test::RandomValues random(40);
    for (int n = 0; n < 100; ++n) {
        Vector3 p0 = random.vector(-5, 5), p1 = random.vector(-5, 5), p2 = random.vector(-5, 5), p3 = random.vector(-5, 5);
        float t = random.uniform(0, 1);
        EXPECT_TRUE(near(evaluateCubicBezier(p0, p1, p2, p3, t), deCasteljau(p0, p1, p2, p3, t), 1e-4f));
        // The Hermite arguments alternate point and tangent: p0 and p2 are the ends, p1 and p3 the
        // tangents. That is why t = 1 yields p2 below, where the Bezier yields p3.
        EXPECT_TRUE(near(evaluateCubicHermite(p0, p1, p2, p3, t),
                         glm::hermite(test::toGlm(p0), test::toGlm(p1), test::toGlm(p2), test::toGlm(p3), t), 1e-4f));
        EXPECT_EQ(evaluateCubicBezier(p0, p1, p2, p3, 0), p0);
        EXPECT_EQ(evaluateCubicBezier(p0, p1, p2, p3, 1), p3);
        EXPECT_EQ(evaluateCubicHermite(p0, p1, p2, p3, 0), p0);
        EXPECT_EQ(evaluateCubicHermite(p0, p1, p2, p3, 1), p2);
    }
}

// Covers the ways a length can be settled: straight, tiny, small, large, folded and non-finite.
// The small case shows how coarse a control polygon is: it measures 3, while that curve is 2 long.
TEST(Curves, BezierLength) {
    // Straight with even spacing: the polygon at once.
    EXPECT_FLOAT_EQ(cubicBezierLength({0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}), 3.0f);
    // Three edges of 0.003 add up to 0.009, which is so short that it counts as exactly zero.
    EXPECT_EQ(cubicBezierLength({0, 0, 0}, {0.003f, 0, 0}, {0.003f, 0.003f, 0}, {0, 0.003f, 0}), 0.0f);
    // Small curves count as their control polygon.
    EXPECT_FLOAT_EQ(cubicBezierLength({0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}), 3.0f);

    // Large curves are measured to within a small upper margin.
    test::RandomValues random(41);
    for (int n = 0; n < 50; ++n) {
        Vector3 p0 = random.vector(-500, 500), p1 = random.vector(-500, 500), p2 = random.vector(-500, 500),
                p3 = random.vector(-500, 500);
        float measured = cubicBezierLength(p0, p1, p2, p3);
        float reference = polylineLength(p0, p1, p2, p3, 5000);
        // The lower bound leaves room for rounding in the two sums; the upper bound allows an
        // overestimate of 2 percent.
        EXPECT_GE(measured, reference * 0.9999f) << n;
        EXPECT_LE(measured, reference * 1.02f) << n;
    }

    // A control polygon that folds back on itself is not straight, though its edges are parallel.
    const Vector3 fold[] = {{0, 0, 0}, {300, 0, 0}, {-200, 0, 0}, {100, 0, 0}};
    // The edges measure 300, 500 and 300, while the ends are only 100 apart. A test for parallel
    // edges alone would call this straight and return the full 1100.
    const float folded = cubicBezierLength(fold[0], fold[1], fold[2], fold[3]);
    EXPECT_NEAR(folded, polylineLength(fold[0], fold[1], fold[2], fold[3], 5000), 5.0f);
    EXPECT_LT(folded, 1000.0f);  // the polygon is 1100

    // Points that never meet the stopping test do not recurse without end.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Every ordered comparison with NaN is false, so subdivision that waits for one to succeed
    // needs another limit to end it.
    EXPECT_TRUE(std::isnan(cubicBezierLength({0, 0, 0}, {nan, 0, 0}, {1, 1, 0}, {2, 0, 0})));
    EXPECT_TRUE(std::isinf(cubicBezierLength({0, 0, 0}, {1e38f, 0, 0}, {-1e38f, 1e38f, 0}, {1e38f, 1e38f, 0})));
    // Squares of 1e30 exceed the float range of about 3.4e38, so an infinite result would satisfy
    // this too.
    EXPECT_GT(cubicBezierLength({0, 0, 0}, {1e30f, 0, 0}, {1e30f, 1e30f, 0}, {0, 1e30f, 0}), 1e30f);
}

TEST(Spline, BuildPutsHandlesAlongTheTangents) {
    const Vector3 line[] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    Spline spline;
    // Set beforehand to show that build replaces the old state and leaves the spline open.
    spline.setClosed(true);
    spline.build(line, 3, 0.25f);
    EXPECT_FALSE(spline.isClosed());
    ASSERT_EQ(spline.points().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const SplinePoint& p = spline.points()[i];
        EXPECT_EQ(p.position, line[i]);
        // Handles lie at the position minus and plus the tangent times 0.25. The tangent is (1, 0,
        // 0) at the end points too, where there is a neighbour on one side only.
        EXPECT_EQ(p.inHandle, (line[i] - Vector3{0.25f, 0, 0}));
        EXPECT_EQ(p.outHandle, (line[i] + Vector3{0.25f, 0, 0}));
        EXPECT_EQ(p.curved, 1u);
    }
    const Vector3 bend[] = {{0, 0, 0}, {2, 0, 0}, {2, 4, 0}};
    spline.build(bend, 3, 0.5f);
    // The tangent is half the step between the neighbours, (2, 4, 0) / 2 = (1, 2, 0). Scaled by
    // 0.5 and added to (2, 0, 0) it gives (2.5, 1, 0).
    EXPECT_EQ(spline.points()[1].outHandle, (Vector3{2.5f, 1.0f, 0}));  // tangent (1, 2, 0)

    // A single point gets handles on itself rather than reading past the list.
    spline.build(bend + 2, 1, 0.5f);
    ASSERT_EQ(spline.points().size(), 1u);
    EXPECT_EQ(spline.points()[0].inHandle, bend[2]);
    EXPECT_EQ(spline.points()[0].outHandle, bend[2]);

    spline.build(bend, 0, 0.5f);
    EXPECT_TRUE(spline.isEmpty());
}

TEST(Spline, LengthAndTessellation) {
    Spline spline;
    EXPECT_EQ(spline.length(), 0.0f);
    // Uncurved points: straight segments whatever the handles hold.
    spline.addPoint(straightPoint({0, 0, 0}, {7, -3, 9}));
    spline.addPoint(straightPoint({3, 0, 0}, {-4, 4, 4}));
    spline.addPoint(straightPoint({3, 4, 0}, {1, 1, 1}));
    EXPECT_FLOAT_EQ(spline.length(), 7.0f);
    // Closing adds the segment from (3, 4, 0) back to the origin, 5 long, so 7 becomes 12.
    spline.setClosed(true);
    EXPECT_FLOAT_EQ(spline.length(), 12.0f);

    std::vector<Vector3> out;
    spline.tessellate(0.1f, out);
    // Uncurved segments add no inner points however small the step, and a closed spline ends by
    // repeating its first point.
    EXPECT_EQ(out, (std::vector<Vector3>{{0, 0, 0}, {3, 0, 0}, {3, 4, 0}, {0, 0, 0}}));

    Spline two;
    two.addPoint(straightPoint({1, 1, 1}, {}));
    two.addPoint(straightPoint({2, 2, 2}, {}));
    out.clear();
    two.tessellate(0.01f, out);
    EXPECT_EQ(out, (std::vector<Vector3>{{1, 1, 1}, {2, 2, 2}}));

    // A curved segment gets floor(length / step) - 1 points at even parameter steps.
    Spline curved;
    // The fields are in handle, position, out handle and curved flag. A segment's control points
    // are position and out handle of its first point, then in handle and position of its second.
    curved.addPoint({{0, 0, 0}, {0, 0, 0}, {0, 10, 0}, 1});
    curved.addPoint({{10, 10, 0}, {10, 0, 0}, {0, 0, 0}, 1});
    const float segment = Spline::segmentLength(curved.points()[0], curved.points()[1]);
    out.clear();
    curved.tessellate(2.0f, out);
    const size_t n = static_cast<size_t>(std::floor(segment / 2.0f));
    // The n - 1 inner points and both ends make n + 1. A measured length of 20.2 with step 2 would
    // give n = 10 and 11 points.
    ASSERT_EQ(out.size(), n + 1);
    EXPECT_EQ(out.front(), kVector3Zero);
    EXPECT_EQ(out.back(), (Vector3{10, 0, 0}));
    EXPECT_TRUE(near(out[1], evaluateCubicBezier({0, 0, 0}, {0, 10, 0}, {10, 10, 0}, {10, 0, 0}, 1.0f / n)));

    out.clear();
    Spline().tessellate(1.0f, out);
    EXPECT_TRUE(out.empty());
}

TEST(Spline, ResampleStepsEvenDistancesAcrossSegments) {
    // A short first segment holds no sample and its length is carried into the next one.
    Spline spline;
    spline.addPoint(straightPoint({0, 0, 0}, {5, 5, 5}));
    spline.addPoint(straightPoint({0.25f, 0, 0}, {-5, 2, 8}));
    spline.addPoint(straightPoint({4.25f, 0, 0}, {3, 3, 3}));
    spline.addPoint(straightPoint({4.25f, 2.5f, 0}, {0, 9, 0}));
    spline.setClosed(true);  // the closing segment is not resampled

    const uint32_t count = spline.resampleCount(1.0f);
    // The open path is 0.25 + 4 + 2.5 = 6.75 long: the start, samples at distances 1 to 6 and the
    // end point make 8. Distance 5 lies 0.75 into the last segment, hence (4.25, 0.75, 0).
    ASSERT_EQ(count, 8u);
    std::vector<Vector3> out(count);
    ResampleResult r = spline.resample(out.data(), count, 1.0f);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.count, count);
    const std::vector<Vector3> expected = {{0, 0, 0},    {1, 0, 0},    {2, 0, 0},    {3, 0, 0},
                                           {4, 0, 0},    {4.25f, 0.75f, 0}, {4.25f, 1.75f, 0}, {4.25f, 2.5f, 0}};
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(near(out[i], expected[i], 1e-5f)) << i;

    // Too little room: it stops at the capacity and fails.
    std::vector<Vector3> small(5);
    r = spline.resample(small.data(), 5, 1.0f);
    EXPECT_FALSE(r.ok);
    // Samples that fit are still written: the fifth is the one at distance 4.
    EXPECT_TRUE(near(small[4], expected[4]));
    // Seven places are one short, since the end point needs the eighth.
    EXPECT_FALSE(spline.resample(out.data(), 7, 1.0f).ok);
    EXPECT_TRUE(spline.resample(out.data(), 8, 1.0f).ok);
}

TEST(Spline, ResampleOfCurvedSplinesMatchesItsCount) {
    test::RandomValues random(42);
    for (int n = 0; n < 20; ++n) {
        std::vector<Vector3> controls;
        for (int i = 0; i < 6; ++i) controls.push_back(random.vector(-30, 30));
        Spline spline;
        spline.build(controls.data(), static_cast<uint32_t>(controls.size()), 0.25f);
        const float step = random.uniform(0.5f, 3);
        const uint32_t count = spline.resampleCount(step);
        std::vector<Vector3> out(count);
        ResampleResult r = spline.resample(out.data(), count, step);
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.count, count);
        // The ends are copied rather than evaluated near them, so they must match exactly.
        EXPECT_EQ(out.front(), controls.front());
        EXPECT_EQ(out.back(), controls.back());
        // About one sample per step of the measured length.
        EXPECT_NEAR(float(count - 2), spline.length() / step, float(controls.size()));
        // The loop stops before the last pair, whose distance is whatever remained at the end.
        for (size_t i = 1; i + 1 < count; ++i) EXPECT_LE(distance(out[i], out[i - 1]), step * 1.5f) << i;
    }
}

TEST(Spline, ResampleDegenerateInputs) {
    Spline one;
    one.addPoint(straightPoint({1, 2, 3}, {}));
    // The start and end samples are both counted even when they are the same point.
    EXPECT_EQ(one.resampleCount(1.0f), 2u);
    Vector3 out[2];
    ResampleResult r = one.resample(out, 2, 1.0f);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.count, 2u);
    EXPECT_EQ(out[0], (Vector3{1, 2, 3}));
    EXPECT_EQ(out[1], (Vector3{1, 2, 3}));

    // Nothing is written without room, without points, or with a step that rounds to zero.
    Spline empty;
    EXPECT_EQ(empty.resampleCount(1.0f), 0u);
    r = empty.resample(nullptr, 0, 1.0f);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.count, 0u);
    // Two samples are needed and none fit, so this fails, while the empty spline above succeeds
    // because it needs none.
    EXPECT_FALSE(one.resample(nullptr, 0, 1.0f).ok);
    EXPECT_EQ(one.resampleCount(1e-6f), 0u);
    EXPECT_FALSE(one.resample(out, 2, 0.0f).ok);

    // Works on a copy, and shows that clear drops the closed flag along with the points.
    Spline cleared = one;
    cleared.setClosed(true);
    cleared.clear();
    EXPECT_TRUE(cleared.isEmpty());
    EXPECT_FALSE(cleared.isClosed());
}
