/*
 * Turns the component's properties into an emitter configuration when a particle system asks for
 * one, then answers that emitter's step callback with the entity's movement. createEmitter and
 * updateEmitter share lastPosition_: the first sets the starting point, and each later step
 * measures from it and moves it on. The emitter pointer is null before a system takes the
 * component and after either side cuts the link, so the methods that use it check it first. The
 * emitter's record belongs to the system; this side only disables and detaches it.
 */
#include "components/ParticleEmitterComponent.h"

#include "core/HashId.h"
#include "core/math/Matrix44.h"
#include "core/math/Vector4.h"
#include "core/properties/PropertyDefinitions.h"
#include "render/ParticleEmitter.h"
#include "render/ParticleSystem.h"
#include "scene/ComponentManager.h"
#include "scene/SpatialComponent.h"

namespace vell {

namespace {

const NamedId kParticleEmitterType("particle-emitter");

// The closing nullptr marks the end, since no length is passed to addEnum.
const char* const kEmitterTypeNames[] = {"point", "box", "spray", "sphere", nullptr};

}  // namespace

ParticleEmitterComponent::ParticleEmitterComponent(Entity* entity, uint32_t id, const char* name)
    : Component(entity, id, name) {}

ParticleEmitterComponent::~ParticleEmitterComponent() { releaseEmitter(); }

uint32_t ParticleEmitterComponent::typeId() { return kParticleEmitterType; }

void ParticleEmitterComponent::registerType(ComponentManager& manager) {
    manager.beginType("ParticleEmitterComponent", static_cast<int32_t>(typeId()), 0);
    manager.setFactory(&ParticleEmitterComponent::create);
    PropertyDefinitions* properties = manager.getCurrentTypeProperties();
    // The order of these calls has to follow PropertyIndex, because value() looks a property up by
    // that index: "offset" is added third and read as OffsetProperty = 2.
    properties->addEnum("emitter-type", kEmitterTypeNames, ParticleSpawnPoint);
    properties->addVector3("emitter-size", Vector3{});
    properties->addVector3("offset", Vector3{});
    properties->addVector4("emitter-param0", Vector4{});
    properties->addVector4("emitter-param1", Vector4{});
    properties->addBool("is-one-shot", true);
    properties->addFloat("particles-per-second", 10.0f);
    properties->addUInt("particles-to-emit", 10);
    properties->addBool("emit", false);
    properties->addFloat("particle-min-start-speed", 1.0f);
    properties->addFloat("particle-max-start-speed", 1.0f);
    properties->addFloat("velocity-inheritance", 0.0f);
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* ParticleEmitterComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new ParticleEmitterComponent(entity, instanceId, instanceName);
}

void ParticleEmitterComponent::onRegister() { setRegistered(); }

void ParticleEmitterComponent::onUnregister() {
    releaseEmitter();
    unregisterTicks();
}

// The null check lets this run twice, at unregistration and again in the destructor. The emitter
// is switched off before the pointer is dropped, because afterwards nothing here can reach it.
void ParticleEmitterComponent::releaseEmitter() {
    if (emitter_ == nullptr) return;
    emitter_->disable();
    emitter_->detachUser();
    emitter_ = nullptr;
}

void ParticleEmitterComponent::createEmitter(ParticleSystem& system) {
    // Only the last system's emitter calls back into this component.
    if (emitter_ != nullptr) emitter_->detachUser();
    emitter_ = nullptr;
    const SpatialComponent* spatial = getSpatialConst();
    const Matrix44 world = spatial != nullptr ? spatial->getWorldMatrix() : kMatrix44Identity;
    const PropertyContainer& properties = getProperties();
    ParticleEmitterConfig config;
    // The callback gets this pointer back as void* and casts it to ParticleEmitterComponent, so
    // exactly that type has to be stored.
    config.user = this;
    config.stepCallback = &ParticleEmitterComponent::updateEmitter;
    config.offset = properties.value(OffsetProperty).vector3;
    config.type = properties.value(EmitterTypeProperty).uintValue;
    config.size = properties.value(EmitterSizeProperty).vector3;
    config.particlesPerSecond = properties.value(ParticlesPerSecondProperty).floatValue;
    config.oneShot = properties.value(IsOneShotProperty).boolValue ? 1 : 0;
    config.particlesToEmit = properties.value(ParticlesToEmitProperty).uintValue;
    config.minStartSpeed = properties.value(MinStartSpeedProperty).floatValue;
    config.maxStartSpeed = properties.value(MaxStartSpeedProperty).floatValue;
    config.transform = world;
    config.velocity = Vector3{};
    emitter_ = system.addEmitter(config);
    // With "emit" false, the default, the emitter stays off until enableEmitter is called.
    if (emitter_ != nullptr && properties.value(EmitProperty).boolValue) emitter_->enable();
    // The first velocity is measured from here; otherwise the way from an older position would
    // count as movement.
    lastPosition_ = world.translation();
}

void ParticleEmitterComponent::updateEmitter(void* component, float seconds) {
    auto* self = static_cast<ParticleEmitterComponent*>(component);
    if (self->emitter_ == nullptr) return;
    const SpatialComponent* spatial = self->getSpatialConst();
    const Matrix44 world = spatial != nullptr ? spatial->getWorldMatrix() : kMatrix44Identity;
    const Vector3 position = world.translation();
    Vector3 velocity;
    // Distance over time, scaled by the inheritance: 0.5 units in 0.1 seconds is 5 units per
    // second, and an inheritance of 0.2 passes on 1. A step of no length skips the division.
    if (seconds > 0.0f)
        velocity = (position - self->lastPosition_) / seconds *
                   self->getProperties().value(VelocityInheritanceProperty).floatValue;
    self->emitter_->setTransform(world, velocity);
    self->lastPosition_ = position;
}

bool ParticleEmitterComponent::isEmitting() const { return emitter_ != nullptr && emitter_->isEnabled(); }

void ParticleEmitterComponent::enableEmitter() {
    if (emitter_ != nullptr) emitter_->enable();
}

void ParticleEmitterComponent::disableEmitter() {
    if (emitter_ != nullptr) emitter_->disable();
}

}  // namespace vell
