#pragma once
// The world's lights on two light layers. A lit drawable asks it, for every draw, to reduce the
// lights that reach its box to one representative light per layer; the offline lighting resolver
// asks it for the light at single surface points.
//
// Frame thread only.

#include "core/math/Vector3.h"

#include <cstdint>

namespace vell {

class LightObject;
class LightOcclusionResolver;
struct BoundingBox;
struct MaterialUniforms;

class LightManager {
public:
    virtual ~LightManager() = default;
    // Directional lights join and leave here; no resolution reads them.
    virtual void addDirectionalLight(int32_t layer, LightObject* light) = 0;
    // Adding a light already in the layer, or removing one that is not, changes nothing.
    virtual void addLight(int32_t layer, LightObject* light) = 0;
    virtual void removeDirectionalLight(int32_t layer, LightObject* light) = 0;
    virtual void removeLight(int32_t layer, LightObject* light) = 0;
    // Orders each layer's lights that reach the box by their influence, strongest first; the
    // per-point queries read these lists.
    virtual void collectLights(const BoundingBox& box, const Vector3& position) = 0;
    // The same from the lights' render-side values, then writes entry i of out (light0, light1)
    // for layer i: not present when no light reaches the box, else one light standing for all.
    virtual void resolveLights(const BoundingBox& box, const Vector3& position, MaterialUniforms& out) = 0;
    // Whether a layer holds a point light: without one, resolveLights writes no light for every box.
    virtual bool hasLights() const = 0;
    // A number that stays while what resolveLights writes for any box stays: it changes when a
    // point light joins or leaves, when one's render state changes and with the multiplier. 0 when
    // a light cannot tell its render state.
    virtual uint64_t renderVersion() = 0;
    // Scales the colours resolveLights writes from now on.
    virtual void setIntensityMultiplier(float multiplier) = 0;
    virtual Vector3 getAmbient() const = 0;
    // The summed contributions at a point of the layer's lights as last collected, each reduced
    // by its occlusion when an occlusion resolver is set; the multiplier does not apply.
    virtual Vector3 getLayerLightAt(int32_t layer, const Vector3& point, const Vector3& normal) const = 0;
    // Both layers' light at the point.
    virtual Vector3 getLightAt(const Vector3& point, const Vector3& normal) const = 0;
    // Null switches the occlusion test off. Not owned.
    virtual void setOcclusionResolver(LightOcclusionResolver* resolver) = 0;
};

}  // namespace vell
