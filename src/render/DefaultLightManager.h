#pragma once
// The light manager the world makes: per light layer an ordered set of point lights (by address)
// and the influence list of the last query, and a set of directional lights that nothing
// resolves. Layers other than 0 and 1 are refused (reported).
//
// Frame thread only. Adding and removing lights may allocate; queries never do.

#include "render/LightManager.h"
#include "render/LightObject.h"
#include "gpu/RenderLimits.h"

#include <vector>

namespace vell {

struct OmniLightUniform;

class DefaultLightManager : public LightManager {
public:
    DefaultLightManager();
    ~DefaultLightManager() override;
    DefaultLightManager(const DefaultLightManager&) = delete;
    DefaultLightManager& operator=(const DefaultLightManager&) = delete;

    void addDirectionalLight(int32_t layer, LightObject* light) override;
    void addLight(int32_t layer, LightObject* light) override;
    void removeDirectionalLight(int32_t layer, LightObject* light) override;
    void removeLight(int32_t layer, LightObject* light) override;
    void collectLights(const BoundingBox& box, const Vector3& position) override;
    // Several lights blend into one at the weighted mean direction and distance from the box
    // centre; lights at the centre add no direction, and when the directions cancel the light
    // sits at the weighted mean of the positions.
    void resolveLights(const BoundingBox& box, const Vector3& position, MaterialUniforms& out) override;
    bool hasLights() const override;
    // Compares each point light's render state with the one the last call saw.
    uint64_t renderVersion() override;
    void setIntensityMultiplier(float multiplier) override {
        if (multiplier != multiplier_) ++version_;
        multiplier_ = multiplier;
    }
    Vector3 getAmbient() const override { return Vector3{}; }
    Vector3 getLayerLightAt(int32_t layer, const Vector3& point, const Vector3& normal) const override;
    Vector3 getLightAt(const Vector3& point, const Vector3& normal) const override;
    void setOcclusionResolver(LightOcclusionResolver* resolver) override { resolver_ = resolver; }

    float getIntensityMultiplier() const { return multiplier_; }
    LightOcclusionResolver* getOcclusionResolver() const { return resolver_; }
    // The point and directional lights of a layer; 0 for a layer that does not exist.
    uint32_t getLightCount(int32_t layer) const;
    uint32_t getDirectionalLightCount(int32_t layer) const;
    // The layer's influence list as last built, strongest first; empty after an add or remove.
    uint32_t getListSize(int32_t layer) const;
    LightObject* getListLight(int32_t layer, uint32_t index) const;
    float getListInfluence(int32_t layer, uint32_t index) const;

private:
    // One light of a layer's set with its influence on the box of the last query.
    struct Entry {
        LightObject* light;
        float influence;
    };
    // A place in the influence list: the entry's influence and its index in the set, so that
    // equal influences keep the set's (address) order.
    struct Ranked {
        float influence;
        uint32_t index;
    };
    struct Layer {
        std::vector<Entry> lights;         // ascending address
        std::vector<Ranked> list;          // capacity of lights; listSize used
        uint32_t listSize = 0;
        std::vector<LightObject*> directional;  // ascending address
    };

    // The layer, or null (reported when report is set) for one that does not exist.
    Layer* findLayer(int32_t layer, const char* operation, bool report);
    const Layer* findLayer(int32_t layer) const;
    void forgetLists();
    template <bool Render>
    void buildLists(const BoundingBox& box, const Vector3& position);
    void blend(const Layer& layer, const BoundingBox& box, OmniLightUniform& out) const;

    Layer layers_[kLightLayerCount];
    LightOcclusionResolver* resolver_ = nullptr;
    float multiplier_ = 1.0f;
    // The point lights' render states renderVersion last saw, layer by layer in set order (as
    // many as there are lights), and the number it gives.
    std::vector<LightRenderState> states_;
    uint64_t version_ = 1;
};

}  // namespace vell
