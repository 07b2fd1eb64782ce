#include "core/math/Frustum.h"

#include "core/math/Matrix44.h"
#include "core/math/Transform.h"

#include <algorithm>
#include <cmath>

namespace vell {

namespace {

Plane planeFromRow(const Vector4& r, bool normalise) {
    Plane p{{r.x, r.y, r.z}, r.w};
    if (normalise) {
        const float inverse = 1.0f / length(p.normal);
        p.normal *= inverse;
        p.w *= inverse;
    }
    return p;
}

}  // namespace

Frustum Frustum::extractPlanes(const Matrix44& m, bool zeroToOneDepth, bool normalise) {
    const Vector4 row0 = m.row(0), row1 = m.row(1), row2 = m.row(2), row3 = m.row(3);
    Frustum f;
    f.planes_[FrustumLeft] = planeFromRow(row3 + row0, normalise);
    f.planes_[FrustumRight] = planeFromRow(row3 - row0, normalise);
    f.planes_[FrustumBottom] = planeFromRow(row3 + row1, normalise);
    f.planes_[FrustumTop] = planeFromRow(row3 - row1, normalise);
    f.planes_[FrustumNear] = planeFromRow(zeroToOneDepth ? row2 : row3 + row2, normalise);
    f.planes_[FrustumFar] = planeFromRow(row3 - row2, normalise);
    return f;
}

Frustum Frustum::fromMatrices(const Matrix44& view, const Matrix44& projection) {
    return extractPlanes(projection * view, false, true);
}

Frustum Frustum::fromPickRegion(const Matrix44& view, const Matrix44& projection, const Vector2& regionCentre,
                                const Vector2& regionSize, const Vector2& viewportOrigin, const Vector2& viewportSize,
                                bool zeroToOneDepth, bool normalise) {
    const Matrix44 pick = pickMatrix(regionCentre.x, regionCentre.y, regionSize.x, regionSize.y, viewportOrigin.x,
                                     viewportOrigin.y, viewportSize.x, viewportSize.y);
    return extractPlanes(pick * projection * view, zeroToOneDepth, normalise);
}

Frustum Frustum::fromScreenRect(const Vector2& corner1, const Vector2& corner2, const Vector2& viewportOrigin,
                                const Vector2& viewportSize, const Matrix44& view, const Matrix44& projection) {
    // The sizes are zero or negative: the mirrored pick matrix swaps left with right and bottom
    // with top, and the six planes still bound the rectangle's region.
    const Vector2 centre = (corner1 + corner2) * 0.5f;
    const Vector2 size{std::min(corner1.x, corner2.x) - std::max(corner1.x, corner2.x),
                       std::min(corner1.y, corner2.y) - std::max(corner1.y, corner2.y)};
    if (size.x == 0.0f || size.y == 0.0f) {
        // The pick matrix would divide by zero and its NaN planes would reject nothing.
        Frustum empty;
        for (Plane& p : empty.planes_) p = {kVector3Zero, -1.0f};
        return empty;
    }
    return fromPickRegion(view, projection, centre, size, viewportOrigin, viewportSize, false, true);
}

bool Frustum::contains(const Vector3& p) const {
    for (const Plane& plane : planes_)
        if (plane.isBehind(p)) return false;
    return true;
}

Frustum Frustum::transform(const Matrix44& m) const {
    // A plane equation is a row vector e with e·(p, 1) = 0 on the plane; the moved plane is
    // e·m⁻¹. (Moving normal·p = w readings here would shift the planes the wrong way.)
    const Matrix44 inverse = inverseMatrix44(m);
    Frustum f;
    for (uint32_t i = 0; i < kFrustumPlaneCount; ++i) {
        const Vector4 e = toVector4(planes_[i].normal, planes_[i].w);
        const Vector4 moved{dot(e, inverse.column(0)), dot(e, inverse.column(1)), dot(e, inverse.column(2)),
                            dot(e, inverse.column(3))};
        f.planes_[i] = {xyz(moved), moved.w};
    }
    return f;
}

Matrix44 pickMatrix(float centreX, float centreY, float width, float height, float viewportX, float viewportY,
                    float viewportWidth, float viewportHeight) {
    Matrix44 m = kMatrix44Identity;
    m.m[0] = viewportWidth / width;
    m.m[5] = viewportHeight / height;
    m.m[12] = (viewportWidth + 2.0f * (viewportX - centreX)) / width;
    m.m[13] = (viewportHeight + 2.0f * (viewportY - centreY)) / height;
    return m;
}

}  // namespace vell
