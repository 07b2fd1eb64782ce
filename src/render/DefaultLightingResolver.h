#pragma once
// Vertex lighting from a light manager, a light-occlusion resolver and an optional ambient term
// reduced by an ambient-occlusion resolver. Resolved vertices are cached for the resolver's
// lifetime: a vertex at the same place (within 0.005) with a normal within about 18 degrees takes
// the cached colour without casting a ray.
//
// One thread at a time; nothing it uses is owned.

#include "core/math/Vector3.h"
#include "render/LightingResolver.h"

#include <vector>

namespace vell {

class AmbientOcclusionResolver;
class LightManager;
class LightOcclusionResolver;

class DefaultLightingResolver : public LightingResolver {
public:
    DefaultLightingResolver(LightManager& manager, LightOcclusionResolver& occlusion,
                            AmbientOcclusionResolver* ambientOcclusion, const Vector3& ambient);

    void resolveVertexLighting(const Vector3* positions, const Vector3* normals, uint32_t count,
                               const BoundingBox& box, const Matrix44& matrix, const Matrix33& normalMatrix,
                               Vector3* colours) override;

    uint32_t getCacheSize() const { return static_cast<uint32_t>(cache_.size()); }

private:
    struct CachedVertex {
        Vector3 position;
        Vector3 normal;
        Vector3 colour;
    };

    LightManager& manager_;
    LightOcclusionResolver& occlusion_;
    AmbientOcclusionResolver* ambientOcclusion_;
    Vector3 ambient_;
    std::vector<CachedVertex> cache_;
};

}  // namespace vell
