/*
 * Declares the property indices by which a wheel's settings are read, plus the type hooks a
 * component needs. ComponentManager learns of the type through registerType, which also hands it
 * create as the factory. VehicleComponent looks the component up on each wheel entity and asks
 * isLeftWheel whether to turn the model.
 */
#pragma once
// The "vehicle-wheel" component: one wheel's suspension, friction and geometry settings, read by
// a vehicle implementation. It has no state beyond its properties.

#include "scene/Component.h"

namespace vell {

class ComponentManager;

class VehicleWheelComponent : public Component {
public:
    // Each value is the position of the matching declaration in registerType, so the two lists
    // change together.
    enum PropertyIndex : uint8_t {
        SuspensionStiffnessProperty = 0,
        SuspensionCompressionProperty = 1,
        SuspensionDampingProperty = 2,
        SuspensionRestLengthProperty = 3,
        FrictionSlipProperty = 4,
        RollInfluenceProperty = 5,
        MaxSuspensionTravelProperty = 6,
        MaxSuspensionForceProperty = 7,
        ConnectionPointCsProperty = 8,
        WheelDirectionCsProperty = 9,
        WheelAxleCsProperty = 10,
        WheelRadiusProperty = 11,
        IsFrontWheelProperty = 12,
        IsLeftWheelProperty = 13,
    };

    VehicleWheelComponent(Entity* entity, uint32_t id, const char* name) : Component(entity, id, name) {}

    static uint32_t typeId();
    static void registerType(ComponentManager& manager);
    static Component* create(Entity* entity, uint32_t instanceId, const char* instanceName);

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "vehicle-wheel"; }
    int32_t getRegistrationGroup() const override { return RegistrationIndependent; }
    void onRegister() override { setRegistered(); }
    void onUnregister() override { unregisterTicks(); }

    // Reads the property on each call, so a change shows in the next wheel update.
    bool isLeftWheel() const { return getProperties().value(IsLeftWheelProperty).boolValue; }
};

}  // namespace vell
