#pragma once
// Something a collision context takes triangles from: its bounding box and whether it moves.

namespace vell {

struct BoundingBox;

class ColliderObject {
public:
    virtual ~ColliderObject() = default;
    virtual const BoundingBox& getBoundingBox() const = 0;
    // A static context leaves dynamic colliders out.
    virtual bool isDynamic() const = 0;
    virtual void* getUserPointer() const = 0;
};

}  // namespace vell
