#pragma once
// A chain of cubic Bezier segments through a list of points, measured and resampled at even
// distances for paths and chains.

#include "core/math/Vector3.h"

#include <cstdint>
#include <vector>

namespace vell {

struct SplinePoint {
    Vector3 inHandle;
    Vector3 position;
    Vector3 outHandle;
    // 1 when the point's handles shape the curve.
    uint32_t curved = 0;
};

struct ResampleResult {
    bool ok = false;
    uint32_t count = 0;
};

// Each pair of consecutive points is a segment; a closed spline has one more, from the last point
// back to the first. A segment between two uncurved points is the straight line between them.
// Resampling measures in 16.16 fixed point, so segment lengths and steps stay below 65536 units
// and steps at or above 1/65536.
class Spline {
public:
    // An empty, open spline.
    Spline() = default;

    // Replaces the points with curved points through controlPoints, each with handles along the
    // local tangent (scaled by tangentLength); the spline becomes open.
    void build(const Vector3* controlPoints, uint32_t count, float tangentLength);
    void addPoint(const SplinePoint& point) { points_.push_back(point); }
    // Removes all points and opens the spline.
    void clear();
    bool isEmpty() const { return points_.empty(); }
    const std::vector<SplinePoint>& points() const { return points_; }
    void setClosed(bool closed) { closed_ = closed; }
    bool isClosed() const { return closed_; }

    // Straight distance for two uncurved points, else the Bezier length of the segment.
    static float segmentLength(const SplinePoint& a, const SplinePoint& b);
    // Sum of the segment lengths, the closing one included; 0 below two points.
    float length() const;
    // Appends a polyline along the spline: each segment's start, and for curved segments
    // floor(length / step) − 1 points at even steps of the curve parameter; then the end point
    // (the first point again when closed).
    void tessellate(float step, std::vector<Vector3>& out) const;
    // The number of points resample writes with enough capacity.
    uint32_t resampleCount(float step) const;
    // Writes the first point, then points every step along the open chain of segments (the
    // closing segment is not used), then the last point. Fails, without finishing, when the points
    // do not fit into capacity; an empty spline writes nothing and succeeds.
    ResampleResult resample(Vector3* out, uint32_t capacity, float step) const;

private:
    std::vector<SplinePoint> points_;
    bool closed_ = false;
};

}  // namespace vell
