/*
 * Gives each vertex a colour, taken from an earlier vertex that is close enough or else computed
 * from the light manager plus ambient. Lights are collected once per call for the transformed box,
 * before the loop asks for light at any point. Each new result joins the cache at once, so later
 * vertices of the same call can reuse it too.
 */
#include "render/DefaultLightingResolver.h"

#include "core/math/BoundingBox.h"
#include "core/math/Matrix33.h"
#include "core/math/Matrix44.h"
#include "core/math/Transform.h"
#include "render/AmbientOcclusionResolver.h"
#include "render/LightManager.h"

namespace vell {

namespace {

// A cached vertex answers for one this near with a normal whose cosine to its own is at least this.
constexpr float kCachePositionTolerance = 0.005f;
constexpr float kCacheNormalCosine = 0.95f;

}  // namespace

DefaultLightingResolver::DefaultLightingResolver(LightManager& manager, LightOcclusionResolver& occlusion,
                                                 AmbientOcclusionResolver* ambientOcclusion, const Vector3& ambient)
    : manager_(manager), occlusion_(occlusion), ambientOcclusion_(ambientOcclusion), ambient_(ambient) {}

void DefaultLightingResolver::resolveVertexLighting(const Vector3* positions, const Vector3* normals, uint32_t count,
                                                    const BoundingBox& box, const Matrix44& matrix,
                                                    const Matrix33& normalMatrix, Vector3* colours) {
    const Vector3 translation{matrix.m[12], matrix.m[13], matrix.m[14]};
    manager_.collectLights(box.transform(matrix), translation);
    manager_.setOcclusionResolver(&occlusion_);
    const bool withAmbient = ambient_.x + ambient_.y + ambient_.z > 0.0f;
    for (uint32_t i = 0; i < count; ++i) {
        const Vector3 p = transformPoint(matrix, positions[i]);
        const Vector3 n = normalise(transformByMatrix33(normalMatrix, normals[i]));
        const CachedVertex* cached = nullptr;
        // The first match in insertion order wins, not the nearest. A miss scans the whole cache,
        // so the cost grows with the vertices already resolved.
        for (const CachedVertex& entry : cache_) {
            if (length(entry.position - p) <= kCachePositionTolerance && dot(entry.normal, n) >= kCacheNormalCosine) {
                cached = &entry;
                break;
            }
        }
        if (cached != nullptr) {
            colours[i] = cached->colour;
            continue;
        }
        Vector3 k = manager_.getLightAt(p, n);
        if (withAmbient) {
            // An ambient channel of 0.4 at occlusion 0.25 adds 0.4 * 0.75 = 0.3; without a
            // resolver the full 0.4 is added.
            if (ambientOcclusion_ != nullptr)
                k += ambient_ * (1.0f - ambientOcclusion_->getAmbientOcclusion(p, n));
            else
                k += ambient_;
        }
        colours[i] = k;
        cache_.push_back(CachedVertex{p, n, k});
    }
    // The manager holds the occlusion resolver only during the loop, so an early return added
    // above must clear it too.
    manager_.setOcclusionResolver(nullptr);
}

}  // namespace vell
