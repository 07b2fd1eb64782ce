#pragma once
// Light occlusion by rays against the static collision context: the share of rays from the point
// to the light that something blocks. A light with a size is sampled at random points of its
// body. Its generator is seeded 1234, so results depend on the order of calls.
//
// One thread at a time; the collision context is not owned and must outlive the resolver.

#include "render/LightOcclusionResolver.h"

#include <cstdint>

namespace vell {

class CollisionContext;
class CoreContext;
class Random;

struct LightOcclusionSettings {
    uint32_t baseSampleCount = 0;
    float samplesPerUnitSize = 0.0f;
};

class DefaultLightOcclusionResolver : public LightOcclusionResolver {
public:
    DefaultLightOcclusionResolver(CoreContext& core, const CollisionContext& collision,
                                  const LightOcclusionSettings& settings);
    ~DefaultLightOcclusionResolver() override;
    DefaultLightOcclusionResolver(const DefaultLightOcclusionResolver&) = delete;
    DefaultLightOcclusionResolver& operator=(const DefaultLightOcclusionResolver&) = delete;

    // 0 for a light at the point and without samples. The size's share of the samples is capped
    // so that the count stays below kMaxLightOcclusionSamples; a negative or non-finite share
    // counts as none.
    float getLightOcclusion(const Vector3& point, const Vector3& normal, const Vector3& lightPosition,
                            float lightSize) override;

    // The rays a light of that size is sampled with.
    uint32_t getSampleCount(float lightSize) const;

private:
    CoreContext& core_;
    const CollisionContext& collision_;
    LightOcclusionSettings settings_;
    Random* random_;
};

}  // namespace vell
