#pragma once
// Ambient occlusion by rays against the static collision context: random directions over the
// surface's half space, each counting as open as far as it gets before it meets a front face.
// Its generator is seeded 1234, so results depend on the order of calls.
//
// One thread at a time; the collision context is not owned and must outlive the resolver.

#include "render/AmbientOcclusionResolver.h"

#include <cstdint>

namespace vell {

class CollisionContext;
class CoreContext;
class Random;

struct AmbientOcclusionSettings {
    uint32_t sampleCount = 0;
    float rayLength = 0.0f;
    // Exponents above 1 shape a front-face hit's openness and the result; others leave them.
    float hitExponent = 1.0f;
    float resultExponent = 1.0f;
};

class DefaultAmbientOcclusionResolver : public AmbientOcclusionResolver {
public:
    DefaultAmbientOcclusionResolver(CoreContext& core, const CollisionContext& collision,
                                    const AmbientOcclusionSettings& settings);
    ~DefaultAmbientOcclusionResolver() override;
    DefaultAmbientOcclusionResolver(const DefaultAmbientOcclusionResolver&) = delete;
    DefaultAmbientOcclusionResolver& operator=(const DefaultAmbientOcclusionResolver&) = delete;

    // 0 without samples, and for a normal no direction can be drawn against (zero, not finite,
    // or too short for the 0.005 margin): such a point casts nothing.
    float getAmbientOcclusion(const Vector3& point, const Vector3& normal) override;

private:
    CoreContext& core_;
    const CollisionContext& collision_;
    AmbientOcclusionSettings settings_;
    Random* random_;
};

}  // namespace vell
