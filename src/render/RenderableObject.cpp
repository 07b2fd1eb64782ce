#include "render/RenderableObject.h"

#include "render/Viewport.h"

#include <cmath>

namespace vell {

namespace {

// A box whose extent on every axis is below this is a point and never drawn.
constexpr float kDegenerateExtent = 1e-5f;

bool nearlyEqual(float a, float b) { return a > b - kDegenerateExtent && a < b + kDegenerateExtent; }

}  // namespace

void RenderableObject::reset() {
    sortKey = 0;
    shader = nullptr;
    materialKey = 0;
    visibilityMode = VisibilityAlways;
    box = BoundingBox{};
    visibleFn = nullptr;
    bindMaterialFn = nullptr;
    unbindMaterialFn = nullptr;
    drawFn = nullptr;
}

bool RenderableObject::isVisible(const Viewport& viewport) const {
    switch (visibilityMode) {
        case VisibilityFrustum: return boxInFrustum(box, viewport);
        case VisibilityCustom: return visibleFn != nullptr && visibleFn(this, &viewport);
        default: return true;
    }
}

bool boxInFrustum(const BoundingBox& box, const Viewport& viewport) {
    if (!box.valid) return false;
    if (nearlyEqual(box.min.x, box.max.x) && nearlyEqual(box.min.y, box.max.y) && nearlyEqual(box.min.z, box.max.z))
        return false;
    const Vector3& m = box.centre;
    const Vector3& h = box.halfExtents;
    for (uint32_t i = 0; i < kFrustumPlaneCount; ++i) {
        const Plane& plane = viewport.frustum.plane(i);
        const Vector3& n = plane.normal;
        const float d = n.x * m.x + n.y * m.y + n.z * m.z + plane.w;
        const float r = std::fabs(n.x) * h.x + std::fabs(n.y) * h.y + std::fabs(n.z) * h.z;
        if (d + r < 0.0f) return false;
    }
    return true;
}

}  // namespace vell
