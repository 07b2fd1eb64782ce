#pragma once
// The "light-animator" component: a flicker and a sway for the entity's light. Every fixed step a
// sine oscillator (starting at a random phase) drives the light's intensity between
// ("equilibrium" ± "amplitude") × its intensity at registration × "intensity-factor", and three
// oscillators of slightly different speeds move the entity around where it stood at registration,
// within "movement-range". The intensity is set, not reset: a light that is not "animated" keeps
// drawing its old intensity.
//
// Frame thread only.

#include "core/math/Vector3.h"
#include "scene/Component.h"

#include <cstdint>

namespace vell {

class ComponentManager;
class LightEmitterComponent;

class LightAnimatorComponent : public Component {
public:
    enum PropertyIndex : uint8_t {
        FrequencyProperty = 0,
        AmplitudeProperty = 1,
        EquilibriumProperty = 2,
        PhaseProperty = 3,  // stored and exported; the oscillator starts at a random phase
        MovementRangeProperty = 4,
        IntensityFactorProperty = 5,
    };

    LightAnimatorComponent(Entity* entity, uint32_t id, const char* name);

    static uint32_t typeId();
    static void registerType(ComponentManager& manager);
    static Component* create(Entity* entity, uint32_t instanceId, const char* instanceName);

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "light-animator"; }
    int32_t getRegistrationGroup() const override { return RegistrationIndependent; }
    // Finds the entity's light (reported when there is none: the animator then does nothing), and
    // takes the base position and intensity.
    void onRegister() override;
    void onUnregister() override;

    // Advances the oscillators by the seconds and applies them; nothing without a light.
    void step(float seconds);

    LightEmitterComponent* getLight() const { return light_; }
    float getPhase(uint32_t index) const { return phases_[index]; }
    const Vector3& getBasePosition() const { return basePosition_; }
    float getBaseIntensity() const { return baseIntensity_; }

private:
    static void fixedTick(void* component, const TickEvent* event);

    LightEmitterComponent* light_ = nullptr;  // not owned
    float phases_[4] = {};
    Vector3 basePosition_;
    float baseIntensity_ = 0.0f;
};

}  // namespace vell
