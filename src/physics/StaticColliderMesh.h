#pragma once
// A static collider known by its bounding box; its triangles are handed to the context
// separately. It owns nothing.

#include "core/math/BoundingBox.h"
#include "physics/ColliderObject.h"

namespace vell {

class StaticColliderMesh : public ColliderObject {
public:
    explicit StaticColliderMesh(const BoundingBox& box) : box_(box) {}

    const BoundingBox& getBoundingBox() const override { return box_; }
    bool isDynamic() const override { return false; }
    void* getUserPointer() const override { return nullptr; }

private:
    BoundingBox box_;
};

}  // namespace vell
