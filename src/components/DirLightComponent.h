#pragma once
// The "dir-light" component: a light from far away along "direction", which points from the lit
// surfaces towards the light and need not be of length 1. It joins the light manager's
// directional lights, which no resolution reads, and answers the point queries itself.
//
// Frame thread only.

#include "components/LightEmitterComponent.h"
#include "render/LightObject.h"

namespace vell {

class DirLightComponent : public LightEmitterComponent, public DirLightObject {
public:
    enum OwnPropertyIndex : uint8_t { DirectionProperty = 6 };

    DirLightComponent(Entity* entity, uint32_t id, const char* name);

    static uint32_t typeId();
    static void registerType(ComponentManager& manager);
    static Component* create(Entity* entity, uint32_t instanceId, const char* instanceName);

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "dir-light"; }
    void onRegister() override;
    void onUnregister() override;

    void savePrevious() override;
    void interpolate(float alpha) override;
    void addToLightManager() override;
    void removeFromLightManager() override;

    // LightObject. A box holding the entity's position is influenced with the largest float.
    float getInfluence(const BoundingBox& box, const Vector3& position) const override;
    float getRenderInfluence(const BoundingBox& box, const Vector3& position) const override;
    Vector3 getContribution(const Vector3& point, const Vector3& normal) const override;
    // The resolver's answer for a light 1024 units away along the direction.
    float getOcclusion(const Vector3& point, const Vector3& normal, LightOcclusionResolver& resolver) const override;
    // The position carries the unit direction; a zero direction gives the zero vector.
    void fillUniform(OmniLightUniform& uniform) const override;

    const Vector3& getInterpolatedDirection() const { return interpolatedDirection_; }

private:
    Vector3 previousDirection_{0.0f, 0.0f, 1.0f};
    Vector3 currentDirection_{0.0f, 0.0f, 1.0f};
    Vector3 interpolatedDirection_{0.0f, 0.0f, 1.0f};
};

}  // namespace vell
