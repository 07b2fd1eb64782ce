#include "components/DefaultLightOcclusionResolver.h"

#include "core/CoreContext.h"
#include "core/math/Random.h"
#include "physics/CollisionContext.h"
#include "gpu/RenderLimits.h"

#include <algorithm>
#include <cmath>

namespace vell {

namespace {

constexpr uint32_t kSeed = 1234;
// A light this near the point does not shine past anything.
constexpr float kCoincident = 1e-5f;
// Hits within this distance of the point (over the distance to the light) are the surface itself.
constexpr float kSurfaceMargin = 0.01f;

}  // namespace

DefaultLightOcclusionResolver::DefaultLightOcclusionResolver(CoreContext& core, const CollisionContext& collision,
                                                             const LightOcclusionSettings& settings)
    : core_(core), collision_(collision), settings_(settings),
      random_(Random::create(kSeed, *core.heapAllocator())) {}

DefaultLightOcclusionResolver::~DefaultLightOcclusionResolver() { Random::destroy(random_, *core_.heapAllocator()); }

uint32_t DefaultLightOcclusionResolver::getSampleCount(float lightSize) const {
    const uint32_t base = std::min(settings_.baseSampleCount, kMaxLightOcclusionSamples);
    const float share = settings_.samplesPerUnitSize * lightSize;
    // Compared before the conversion: a share past the cap (or not finite) never reaches the cast.
    const float room = static_cast<float>(kMaxLightOcclusionSamples - base);
    if (!(share > 0.0f)) return base;
    if (!(share < room)) return kMaxLightOcclusionSamples;
    return base + static_cast<uint32_t>(share);
}

float DefaultLightOcclusionResolver::getLightOcclusion(const Vector3& point, const Vector3&,
                                                       const Vector3& lightPosition, float lightSize) {
    const float dist = distance(point, lightPosition);
    if (std::fabs(dist) <= kCoincident) return 0.0f;
    const uint32_t n = getSampleCount(lightSize);
    if (n == 0) return 0.0f;
    const float minFraction = kSurfaceMargin / dist;
    const bool jittered = lightSize > 0.0f && n > 1;
    uint32_t blocked = 0;
    for (uint32_t i = 0; i < n; ++i) {
        Vector3 target = lightPosition;
        if (jittered) {
            Vector3 r;
            random_->pointInUnitSphere(r);
            target += r * lightSize;
        }
        if (collision_.intersectAny(point, target, minFraction)) ++blocked;
    }
    return static_cast<float>(blocked) / static_cast<float>(n);
}

}  // namespace vell
