#pragma once
// The "light-emitter" component, the abstract base of the directional and the omni light: whether
// the light is on, the size of its emitting body, its colour and intensity, the light layer it
// feeds and whether it is animated. Colour and intensity are kept as previous, current and
// interpolated copies; with "animated" the fixed steps save the previous copy and each frame
// blends, without it only the reset operations change what is drawn. Switching "enabled" on a
// registered light enters or leaves the world's light manager.
//
// Frame thread only.

#include "core/math/Vector3.h"
#include "scene/Component.h"

#include <cstdint>

namespace vell {

class ComponentManager;
class LightManager;

class LightEmitterComponent : public Component {
public:
    enum PropertyIndex : uint8_t {
        EnabledProperty = 0,
        EmitterRadiusProperty = 1,
        ColorProperty = 2,
        IntensityProperty = 3,
        LightLayerProperty = 4,
        AnimatedProperty = 5,
    };

    LightEmitterComponent(Entity* entity, uint32_t id, const char* name);

    static uint32_t typeId();
    // Abstract: no factory; the light types number their properties from 6.
    static void registerType(ComponentManager& manager);

    bool isInheritedFrom(uint32_t typeId) const override;
    int32_t getRegistrationGroup() const override { return RegistrationIndependent; }
    const char* getClassName() const override { return "LightEmitterComponent"; }

    // previous := current.
    virtual void savePrevious();
    // interpolated := previous × (1 − alpha) + current × alpha.
    virtual void interpolate(float alpha);
    // Hand the light to the world's light manager on its light layer, and take it out again.
    virtual void addToLightManager() = 0;
    virtual void removeFromLightManager() = 0;

    const Vector3& getColor() const { return currentColour_; }
    void setColor(const Vector3& colour) { currentColour_ = colour; }
    // previous, current and interpolated := colour.
    void resetColor(const Vector3& colour);
    float getIntensity() const { return currentIntensity_; }
    void setIntensity(float intensity) { currentIntensity_ = intensity; }
    void resetIntensity(float intensity);
    const Vector3& getInterpolatedColor() const { return interpolatedColour_; }
    float getInterpolatedIntensity() const { return interpolatedIntensity_; }
    uint32_t getLightLayer() const { return lightLayer_; }
    bool isInLightManager() const { return inManager_; }

protected:
    // The common part of the light types' registration, right after setRegistered: light layer,
    // manager entry when enabled, ticks when animated, colour and intensity copies. A
    // "light-layer" past the manager's two layers is warned about and keeps the light out.
    void registerEmitter();
    // Leaves the manager when in it; the light types then unregister their ticks.
    void unregisterEmitter();
    // The entity's world and render positions; the origin without a spatial.
    Vector3 getLightWorldPosition() const;
    Vector3 getLightRenderPosition() const;
    // The property values the simulation-side light queries read.
    float propertyFloat(uint32_t index) const { return getProperties().value(index).floatValue; }
    const Vector3& propertyVector3(uint32_t index) const { return getProperties().value(index).vector3; }

private:
    static void onPropertiesChanged(void* user, const uint8_t* indices, uint32_t count);
    static void tick(void* component, const TickEvent* event);
    void joinLightManager();
    void leaveLightManager();

    Vector3 previousColour_{1.0f, 1.0f, 1.0f};
    float previousIntensity_ = 1.0f;
    Vector3 currentColour_{1.0f, 1.0f, 1.0f};
    float currentIntensity_ = 1.0f;
    Vector3 interpolatedColour_{1.0f, 1.0f, 1.0f};
    float interpolatedIntensity_ = 1.0f;
    bool inManager_ = false;
    uint32_t lightLayer_ = 0;
};

}  // namespace vell
