#pragma once
// Finds how enclosed a surface point is.

#include "core/math/Vector3.h"

namespace vell {

class AmbientOcclusionResolver {
public:
    virtual ~AmbientOcclusionResolver() = default;
    // 0 fully open to 1 fully enclosed, for a point of a surface with the unit normal.
    virtual float getAmbientOcclusion(const Vector3& point, const Vector3& normal) = 0;
};

}  // namespace vell
