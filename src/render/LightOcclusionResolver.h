#pragma once
// Finds how much of a light is blocked on its way to a surface point.

#include "core/math/Vector3.h"

namespace vell {

class LightOcclusionResolver {
public:
    virtual ~LightOcclusionResolver() = default;
    // 0 free to 1 fully blocked, for the light at lightPosition whose emitting body has the given
    // size.
    virtual float getLightOcclusion(const Vector3& point, const Vector3& normal, const Vector3& lightPosition,
                                    float lightSize) = 0;
};

}  // namespace vell
