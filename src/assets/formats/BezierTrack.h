#pragma once
// A keyed track whose keys carry a point with an incoming and an outgoing handle: the path between
// two consecutive keys is a cubic Bezier curve. Read from and written to a node's "bezier3_track".

#include "assets/formats/AnimationTrack.h"
#include "core/math/Vector3.h"

namespace vell {

class DataTree;
struct DataNode;

struct Bez3Point {
    Vector3 in;     // incoming handle
    Vector3 out;    // outgoing handle
    Vector3 point;  // the key's position
};

class BezierTrack : public AnimationTrack<Bez3Point, Bez3Point> {
public:
    // Reads the node's "bezier3_track" into the track; a node without one leaves the track empty
    // and answers true. A key without "time", or without a valid "in", "out" or "point", fails.
    bool importBezierTrack(DataTree& tree, DataNode* node);
    // Writes "bezier3_track" under the node; an empty track writes nothing.
    void exportBezierTrack(DataTree& tree, DataNode* node) const;
};

// The point at f of the segment from key value a to key value b: the cubic Bezier curve through
// a.point, a.out, b.in and b.point.
Vector3 evaluateBezierSegment(const Bez3Point& a, const Bez3Point& b, float f);

}  // namespace vell
