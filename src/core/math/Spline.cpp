/*
 * Turns a list of points with handles into cubic segments and measures, tessellates or resamples
 * them. Length, tessellation and resampling share one rule for choosing a segment's control
 * points, so they agree on which segments are straight. Counting and writing resampled points run
 * the same stepping routine with different callbacks, which keeps the count equal to what is
 * written. Stepping uses integers, so the distance carried from segment to segment gathers no
 * floating-point error.
 */
#include "core/math/Spline.h"

#include "core/math/Curves.h"

#include <cmath>

namespace vell {

namespace {

// Most parameter steps tessellate places in one segment.
constexpr uint32_t kMaxTessellationSteps = 65536;

struct Segment {
    Vector3 p0, p1, p2, p3;
    bool straight;
};

// An uncurved end beside a curved one puts its control point on its own position, so its handle
// has no effect. Between two uncurved ends p2 still receives b.inHandle; the straight flag must be
// tested before the control points are used.
Segment segmentOf(const SplinePoint& a, const SplinePoint& b) {
    const bool aCurved = a.curved == 1, bCurved = b.curved == 1;
    return {a.position, aCurved ? a.outHandle : a.position, (bCurved || !aCurved) ? b.inHandle : b.position,
            b.position, !aCurved && !bCurved};
}

// A point of the segment at parameter t. A straight segment is its line whatever its handles hold.
Vector3 segmentPoint(const Segment& s, float t) {
    if (s.straight) return lerp(s.p0, s.p3, t);
    return evaluateCubicBezier(s.p0, s.p1, s.p2, s.p3, t);
}

// A length in 16.16 fixed point, truncated, saturating beyond the representable range.
uint32_t toFixed(float value) {
    const double fixed = std::trunc(double(value) * 65536.0);
    // Written as a negated test so that NaN also gives 0. A value of 1.5 becomes 98304; anything
    // below 1/65536 becomes 0, which resampling refuses as a step.
    if (!(fixed > 0.0)) return 0;
    return fixed >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(fixed);
}

// Steps the samples along the spline's open chain, calling emit(segment, t) for each, until
// `limit` samples have been emitted. Returns the number emitted.
template <typename Emit>
uint32_t stepSamples(const std::vector<SplinePoint>& points, uint32_t stepFixed, uint64_t limit, Emit emit) {
    uint32_t samples = 0;
    uint64_t d = stepFixed;  // from the start of the current segment to the next sample
    for (size_t n = 1; n < points.size() && samples < limit; ++n) {
        const SplinePoint& a = points[n - 1];
        const SplinePoint& b = points[n];
        const uint64_t segmentFixed = toFixed(Spline::segmentLength(a, b));
        // d is above 0 throughout, so a segment of length 0 is always passed over here and never
        // becomes the divisor below.
        if (segmentFixed < d) {
            d -= segmentFixed;
            continue;
        }
        const Segment segment = segmentOf(a, b);
        while (d <= segmentFixed && samples < limit) {
            emit(segment, static_cast<float>(d) / static_cast<float>(segmentFixed));
            ++samples;
            d += stepFixed;
        }
        // The overshoot carries into the next segment: with a step of 3, a segment of 4 gets a
        // sample at 3, d becomes 6, and the next segment starts with d = 2. d can still lie within
        // the segment only when the limit ended the loop.
        if (d > segmentFixed) d -= segmentFixed;
    }
    return samples;
}

}  // namespace

void Spline::build(const Vector3* controlPoints, uint32_t count, float tangentLength) {
    clear();
    points_.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const Vector3& p = controlPoints[i];
        Vector3 tangent;
        // Tested before i == 0, because a single point has no neighbour to take a difference with.
        if (count == 1)
            tangent = kVector3Zero;
        else if (i == 0)
            tangent = controlPoints[1] - controlPoints[0];
        else if (i == count - 1)
            tangent = controlPoints[count - 1] - controlPoints[count - 2];
        else
            tangent = ((p - controlPoints[i - 1]) + (controlPoints[i + 1] - p)) * 0.5f;
        // For points at x = 0, 1 and 3 the middle tangent is 1.5; a tangentLength of 0.5 then puts
        // its handles at 0.25 and 1.75.
        points_.push_back({p - tangent * tangentLength, p, p + tangent * tangentLength, 1});
    }
}

void Spline::clear() {
    points_.clear();
    closed_ = false;
}

float Spline::segmentLength(const SplinePoint& a, const SplinePoint& b) {
    const Segment s = segmentOf(a, b);
    if (s.straight) return distance(a.position, b.position);
    return cubicBezierLength(s.p0, s.p1, s.p2, s.p3);
}

float Spline::length() const {
    if (points_.size() < 2) return 0.0f;
    float total = 0.0f;
    for (size_t n = 1; n < points_.size(); ++n) total += segmentLength(points_[n - 1], points_[n]);
    if (closed_) total += segmentLength(points_.back(), points_.front());
    return total;
}

void Spline::tessellate(float step, std::vector<Vector3>& out) const {
    if (points_.empty()) return;
    const size_t segments = points_.size() - 1 + (closed_ && points_.size() > 1 ? 1 : 0);
    for (size_t n = 0; n < segments; ++n) {
        const SplinePoint& a = points_[n];
        const SplinePoint& b = points_[(n + 1) % points_.size()];
        out.push_back(a.position);
        if (a.curved != 1 && b.curved != 1) continue;
        const Segment s = segmentOf(a, b);
        const double steps = std::floor(double(cubicBezierLength(s.p0, s.p1, s.p2, s.p3)) / step);
        // One step needs no inner point. The negated test also skips NaN, while an infinite
        // quotient goes on to the cap below. Length 10 with step 3 gives 3 steps, hence points at
        // t = 1/3 and 2/3.
        if (!(steps >= 2.0)) continue;
        const uint32_t count = steps < kMaxTessellationSteps ? static_cast<uint32_t>(steps) : kMaxTessellationSteps;
        for (uint32_t i = 1; i < count; ++i)
            out.push_back(evaluateCubicBezier(s.p0, s.p1, s.p2, s.p3, float(i) / float(count)));
    }
    out.push_back(closed_ ? points_.front().position : points_.back().position);
}

uint32_t Spline::resampleCount(float step) const {
    if (points_.empty()) return 0;
    const uint32_t stepFixed = toFixed(step);
    if (stepFixed == 0) return 0;
    // The 2 stands for the first and last points, which are counted even when a sample falls on
    // the end: a segment of length 9 with step 3 gives samples at 3, 6 and 9, so 5 points.
    return 2 + stepSamples(points_, stepFixed, UINT64_MAX, [](const Segment&, float) {});
}

ResampleResult Spline::resample(Vector3* out, uint32_t capacity, float step) const {
    if (points_.empty()) return {true, 0};
    const uint32_t stepFixed = toFixed(step);
    if (capacity == 0 || stepFixed == 0) return {false, 0};
    out[0] = points_.front().position;
    uint32_t i = 1;
    // The limit keeps i from passing capacity. If the samples use up every slot, none is left for
    // the last point and the call fails, with out already partly overwritten.
    stepSamples(points_, stepFixed, capacity - 1, [&](const Segment& s, float t) { out[i++] = segmentPoint(s, t); });
    if (i >= capacity) return {false, 0};
    out[i] = points_.back().position;
    return {true, i + 1};
}

}  // namespace vell
