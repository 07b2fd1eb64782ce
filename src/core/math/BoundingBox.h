#pragma once
// Axis-aligned bounding box. Every operation that produces a box sets valid and keeps
// centre = (min + max) / 2 and halfExtents = centre - min.

#include "core/math/Vector3.h"

namespace vell {

struct BoundingBox {
    bool valid = false;
    Vector3 min;
    Vector3 max;
    Vector3 centre;
    Vector3 halfExtents;
};

}  // namespace vell
