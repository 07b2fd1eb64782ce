#pragma once
// A view frustum: six planes in the equation reading (inside where normal·p + w ≥ 0), in the
// order left, right, bottom, top, near, far.

#include "core/math/Plane.h"
#include "core/math/Vector2.h"

#include <cstdint>

namespace vell {

struct Matrix44;

enum FrustumPlane : uint32_t {
    FrustumLeft = 0,
    FrustumRight = 1,
    FrustumBottom = 2,
    FrustumTop = 3,
    FrustumNear = 4,
    FrustumFar = 5,
};

inline constexpr uint32_t kFrustumPlaneCount = 6;

class Frustum {
public:
    // The planes are left unset.
    Frustum() = default;

    // The frustum of projection·view, with normalised planes and depth in [-1, 1].
    static Frustum fromMatrices(const Matrix44& view, const Matrix44& projection);
    // The part of the view inside the screen rectangle with corners corner1 and corner2, in window
    // pixels like the viewport's origin. A rectangle of zero width or height gives a frustum that holds no point.
    static Frustum fromScreenRect(const Vector2& corner1, const Vector2& corner2, const Vector2& viewportOrigin,
                                  const Vector2& viewportSize, const Matrix44& view, const Matrix44& projection);
    // The frustum of pickMatrix·projection·view for a region of the viewport.
    static Frustum fromPickRegion(const Matrix44& view, const Matrix44& projection, const Vector2& regionCentre,
                                  const Vector2& regionSize, const Vector2& viewportOrigin,
                                  const Vector2& viewportSize, bool zeroToOneDepth, bool normalise);
    // The planes of a clip matrix; zeroToOneDepth for depth in [0, 1], normalise for unit normals.
    static Frustum extractPlanes(const Matrix44& m, bool zeroToOneDepth, bool normalise);

    const Plane& plane(uint32_t index) const { return planes_[index]; }
    // True when p is on the inner side of every plane (or on one).
    bool contains(const Vector3& p) const;
    // The frustum moved by m (any invertible matrix).
    Frustum transform(const Matrix44& m) const;

private:
    Plane planes_[kFrustumPlaneCount];
};

// The matrix that maps a region (centre and size in pixels) of the viewport onto the whole clip
// square.
Matrix44 pickMatrix(float centreX, float centreY, float width, float height, float viewportX, float viewportY,
                    float viewportWidth, float viewportHeight);

}  // namespace vell
