#pragma once
// Ray–triangle and segment queries, rectangle overlap and triangle area.

#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "core/math/Vector3d.h"

namespace vell {

struct RayTriangleHit {
    bool hit = false;
    float t = 0.0f;
};

// Every ray–triangle query misses when the ray is within 0.00001 (of the determinant) of the
// triangle's plane. The culled ones see only the front, where P0, P1, P2 run counter-clockwise.

// Front-facing hit with 0 ≤ t ≤ maxT.
bool rayTriangleTestCulled(const Vector3& origin, const Vector3& direction, const Vector3& p0, const Vector3& p1,
                           const Vector3& p2, float maxT);
// Hit from either side with 0 ≤ t ≤ maxT.
bool rayTriangleTest(const Vector3& origin, const Vector3& direction, const Vector3& p0, const Vector3& p1,
                     const Vector3& p2, float maxT);
// Front-facing crossing of the line, t of any sign.
RayTriangleHit rayTriangleIntersectCulled(const Vector3& origin, const Vector3& direction, const Vector3& p0,
                                          const Vector3& p1, const Vector3& p2);
// Crossing of the line from either side, t of any sign.
RayTriangleHit rayTriangleIntersect(const Vector3& origin, const Vector3& direction, const Vector3& p0,
                                    const Vector3& p1, const Vector3& p2);
// As rayTriangleIntersect, computed in double precision.
RayTriangleHit rayTriangleIntersectDouble(const Vector3d& origin, const Vector3d& direction, const Vector3d& p0,
                                          const Vector3d& p1, const Vector3d& p2);

// Shortest distance between the segments p0–p1 and q0–q1.
float segmentDistance(const Vector3& p0, const Vector3& p1, const Vector3& q0, const Vector3& q1);
// True when the rectangles share some area; rectangles that only touch do not overlap.
bool rectanglesOverlap(const Vector2& positionA, const Vector2& sizeA, const Vector2& positionB, const Vector2& sizeB);
// Area by Heron's formula in double precision; 0 when a side is shorter than 0.00001.
double triangleArea(const Vector3& p0, const Vector3& p1, const Vector3& p2);

}  // namespace vell
