#pragma once
// The "particle-emitter" component: the description of one particle emitter. A particle-system
// component on the same entity or its parent creates the emitter from it; the emitter then asks
// it, every step, for the entity's world transform and velocity. Scripts switch it on and off.
//
// The link runs both ways and is cut from either side: the system's component clears the
// emitter pointer before the system goes, and this component's unregistration or deletion
// disables the emitter and makes it forget this component.
//
// Frame thread only.

#include "core/math/Vector3.h"
#include "scene/Component.h"

#include <cstdint>

namespace vell {

class ComponentManager;
class ParticleEmitter;
class ParticleSystem;

class ParticleEmitterComponent : public Component {
public:
    enum PropertyIndex : uint8_t {
        EmitterTypeProperty = 0,
        EmitterSizeProperty = 1,
        OffsetProperty = 2,
        EmitterParam0Property = 3,
        EmitterParam1Property = 4,
        IsOneShotProperty = 5,
        ParticlesPerSecondProperty = 6,
        ParticlesToEmitProperty = 7,
        EmitProperty = 8,
        MinStartSpeedProperty = 9,
        MaxStartSpeedProperty = 10,
        VelocityInheritanceProperty = 11,
    };

    ParticleEmitterComponent(Entity* entity, uint32_t id, const char* name);
    ~ParticleEmitterComponent() override;

    static uint32_t typeId();
    static void registerType(ComponentManager& manager);
    static Component* create(Entity* entity, uint32_t instanceId, const char* instanceName);

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "particle-emitter"; }
    const char* getClassName() const override { return "ParticleEmitterComponent"; }
    int32_t getRegistrationGroup() const override { return RegistrationIndependent; }
    void onRegister() override;
    // Disables the emitter and cuts the link to it.
    void onUnregister() override;

    // Adds an emitter described by the properties to the system (enabled with "emit"); an
    // emitter taken from an earlier system is let go first. Nothing when the pool is empty.
    void createEmitter(ParticleSystem& system);
    // The emitter's step callback: hands it the entity's world transform and inherited velocity.
    static void updateEmitter(void* component, float seconds);
    // Called by the system's component before the system goes.
    void forgetEmitter() { emitter_ = nullptr; }

    // Whether the emitter is enabled; false without one.
    bool isEmitting() const;
    // Nothing without an emitter.
    void enableEmitter();
    void disableEmitter();

    ParticleEmitter* getEmitter() const { return emitter_; }
    const Vector3& getLastPosition() const { return lastPosition_; }

private:
    void releaseEmitter();

    ParticleEmitter* emitter_ = nullptr;
    Vector3 lastPosition_;
};

}  // namespace vell
