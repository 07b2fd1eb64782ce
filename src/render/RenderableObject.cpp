/*
 * Puts a record into its default state and decides whether its box shows in a view. isVisible
 * picks the test by the record's mode; boxInFrustum goes plane by plane, while the FrustumBoxTest
 * constructor copies the same planes into lanes for testing four at a time. The two forms must
 * agree.
 */
#include "render/RenderableObject.h"

#include "render/Viewport.h"

#include <cmath>

namespace vell {

void RenderableObject::reset() {
    sortKey = 0;
    shader = nullptr;
    materialKey = 0;
    depthOrder = DepthOrderFrontToBack;
    visibilityMode = VisibilityAlways;
    setBox(BoundingBox{});
    instanceKey = nullptr;
    functions = &kNoRenderableFunctions;
}

BoundingBox RenderableObject::boundingBox() const {
    BoundingBox corners;
    corners.valid = boxValid;
    corners.min = box.centre - box.halfExtents;
    corners.max = box.centre + box.halfExtents;
    corners.centre = box.centre;
    corners.halfExtents = box.halfExtents;
    return corners;
}

bool RenderableObject::isVisible(const Viewport& viewport) const {
    switch (visibilityMode) {
        case VisibilityFrustum: return boxValid && boxInFrustum(box, viewport);
        // A custom record without a function is hidden, not drawn by default.
        case VisibilityCustom: return functions->visibleFn != nullptr && functions->visibleFn(this, &viewport);
        default: return true;
    }
}

bool boxInFrustum(const RenderBox& box, const Viewport& viewport) {
    if (FrustumBoxTest::isDegenerate(box)) return false;
    const Vector3& m = box.centre;
    const Vector3& h = box.halfExtents;
    for (uint32_t i = 0; i < kFrustumPlaneCount; ++i) {
        const Plane& plane = viewport.frustum.plane(i);
        const Vector3& n = plane.normal;
        const float d = n.x * m.x + n.y * m.y + n.z * m.z + plane.w;
        // How far the box reaches along the normal: n = (0.6, 0.8, 0) and h = (1, 2, 3) give 2.2,
        // so a centre at d = -2 still touches the inner side and one at d = -3 does not.
        const float r = std::fabs(n.x) * h.x + std::fabs(n.y) * h.y + std::fabs(n.z) * h.z;
        if (d + r < 0.0f) return false;
    }
    return true;
}

FrustumBoxTest::FrustumBoxTest(const Frustum& frustum) {
    // Lanes past the sixth plane hold the plane 0·p + 1, which no box is outside.
    for (uint32_t lane = 0; lane < 8; ++lane) {
        // Plane 5 lands in group 1, lane 1.
        const uint32_t g = lane / 4, k = lane % 4;
        const Plane plane = lane < kFrustumPlaneCount ? frustum.plane(lane) : Plane{{0.0f, 0.0f, 0.0f}, 1.0f};
        nx_[g][k] = plane.normal.x;
        ny_[g][k] = plane.normal.y;
        nz_[g][k] = plane.normal.z;
        w_[g][k] = plane.w;
        ax_[g][k] = std::fabs(plane.normal.x);
        ay_[g][k] = std::fabs(plane.normal.y);
        az_[g][k] = std::fabs(plane.normal.z);
    }
}

}  // namespace vell
