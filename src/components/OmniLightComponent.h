#pragma once
// The "omni-light" component: a point light at its entity's position that fades linearly to
// nothing at its decay distance, or with "constant-intensity" keeps full strength within it. It
// is its own light object on the light manager's list of its light layer.
//
// Frame thread only.

#include "components/LightEmitterComponent.h"
#include "render/LightObject.h"

namespace vell {

class OmniLightComponent : public LightEmitterComponent, public OmniLightObject {
public:
    enum OwnPropertyIndex : uint8_t { DecayDistanceProperty = 6, ConstantIntensityProperty = 7 };

    OmniLightComponent(Entity* entity, uint32_t id, const char* name);

    static uint32_t typeId();
    static void registerType(ComponentManager& manager);
    static Component* create(Entity* entity, uint32_t instanceId, const char* instanceName);

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "omni-light"; }
    void onRegister() override;
    void onUnregister() override;

    void savePrevious() override;
    void interpolate(float alpha) override;
    void addToLightManager() override;
    void removeFromLightManager() override;

    // LightObject. The simulation side reads the properties and the world position, the render
    // side the interpolated values and the render position.
    float getInfluence(const BoundingBox& box, const Vector3& position) const override;
    float getRenderInfluence(const BoundingBox& box, const Vector3& position) const override;
    Vector3 getContribution(const Vector3& point, const Vector3& normal) const override;
    // Fully blocked (1) beyond the light's reach; within it, the resolver's answer.
    float getOcclusion(const Vector3& point, const Vector3& normal, LightOcclusionResolver& resolver) const override;
    // The range is 10000000 with "constant-intensity".
    void fillUniform(OmniLightUniform& uniform) const override;
    // Render position, interpolated colour, intensity and decay distance, and "constant-intensity".
    bool getRenderState(LightRenderState& state) const override;

    float getDecayDistance() const { return currentDecay_; }
    void setDecayDistance(float distance) { currentDecay_ = distance; }
    // previous, current and interpolated := distance.
    void resetDecayDistance(float distance);
    float getInterpolatedDecayDistance() const { return interpolatedDecay_; }

    // 1 − d ÷ r at distance d of the box within the reach r, 0 beyond it and for a reach of
    // (nearly) 0.
    static float falloff(const Vector3& light, const BoundingBox& box, float reach);

private:
    float previousDecay_ = 1.0f;
    float currentDecay_ = 1.0f;
    float interpolatedDecay_ = 1.0f;
};

}  // namespace vell
