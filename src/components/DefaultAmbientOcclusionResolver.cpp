#include "components/DefaultAmbientOcclusionResolver.h"

#include "core/CoreContext.h"
#include "core/math/Random.h"
#include "physics/CollisionContext.h"

#include <cmath>

namespace vell {

namespace {

constexpr uint32_t kSeed = 1234;
// A direction must lean this far out of the surface, and hits nearer than this to the point are
// ignored.
constexpr float kSurfaceMargin = 0.005f;
// Normals shorter than this let too few directions pass the margin to be drawn for: at this
// length a quarter of all directions still passes.
constexpr float kMinNormalLength = 2.0f * kSurfaceMargin;

}  // namespace

DefaultAmbientOcclusionResolver::DefaultAmbientOcclusionResolver(CoreContext& core, const CollisionContext& collision,
                                                                 const AmbientOcclusionSettings& settings)
    : core_(core), collision_(collision), settings_(settings),
      random_(Random::create(kSeed, *core.heapAllocator())) {}

DefaultAmbientOcclusionResolver::~DefaultAmbientOcclusionResolver() {
    Random::destroy(random_, *core_.heapAllocator());
}

float DefaultAmbientOcclusionResolver::getAmbientOcclusion(const Vector3& point, const Vector3& normal) {
    const uint32_t n = settings_.sampleCount;
    const float normalLength = length(normal);
    if (n == 0 || !std::isfinite(normalLength) || normalLength < kMinNormalLength) return 0.0f;
    const float minFraction = kSurfaceMargin / settings_.rayLength;
    float openness = 0.0f;
    for (uint32_t i = 0; i < n; ++i) {
        Vector3 d;
        do {
            random_->unitVector(d);
        } while (!(dot(normal, d) > kSurfaceMargin));
        const CollisionContext::NearestHit hit =
            collision_.intersectNearest(point, point + d * settings_.rayLength, minFraction);
        if (hit.fraction < 0.0f) {
            openness += 1.0f;
        } else if (hit.fraction > 0.0f && dot(hit.normal, d) < 0.0f) {
            openness += settings_.hitExponent > 1.0f ? std::pow(hit.fraction, settings_.hitExponent) : hit.fraction;
        }
    }
    float open = openness / static_cast<float>(n);
    if (settings_.resultExponent > 1.0f) open = std::pow(open, settings_.resultExponent);
    return 1.0f - open;
}

}  // namespace vell
