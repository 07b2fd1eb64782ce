/*
 * Makes an entity's light pulse and drift by writing a fresh intensity and world position on each
 * fixed step. Registration captures the undisturbed state: the light, its authored intensity and
 * the entity's position. Each step then advances four phases and computes both outputs from that
 * captured base, not from the last result, so errors do not add up. The intensity goes into the
 * light's current value; blending it for drawing is left to the light's own ticks.
 */
#include "components/LightAnimatorComponent.h"

#include "components/LightEmitterComponent.h"
#include "core/CoreContext.h"
#include "core/HashId.h"
#include "core/math/Random.h"
#include "core/properties/PropertyDefinitions.h"
#include "scene/ComponentManager.h"
#include "scene/Entity.h"
#include "scene/EntityContext.h"
#include "scene/SpatialComponent.h"

#include <cmath>
#include <cstdio>

namespace vell {

namespace {

const NamedId kLightAnimatorType("light-animator");

// After the light has saved its previous values (priority -8).
constexpr int32_t kStepPriority = 1;
constexpr int32_t kRuntimePropertyFlags = 4;
constexpr float kTwoPi = 6.28318530718f;
// The speeds of the three movement oscillators relative to the intensity oscillator, and their
// starting phases.
constexpr float kSpeeds[4] = {1.0f, 1.11f, 1.02f, 0.91f};
// For x, y and z in that order. With sin(2π × phase) these give 0, -1 and +1, so the sway begins
// near one edge of the range in y and the other in z, not at the base position.
constexpr float kStartPhases[3] = {0.0f, 0.75f, 0.25f};

}  // namespace

LightAnimatorComponent::LightAnimatorComponent(Entity* entity, uint32_t id, const char* name)
    : Component(entity, id, name) {}

uint32_t LightAnimatorComponent::typeId() { return kLightAnimatorType; }

void LightAnimatorComponent::registerType(ComponentManager& manager) {
    manager.beginType("LightAnimatorComponent", static_cast<int32_t>(typeId()), 0);
    manager.setFactory(&LightAnimatorComponent::create);
    // The order of these calls has to match PropertyIndex, because step looks values up by number.
    // "phase" holds index 3 and cannot be dropped without shifting the two after it.
    PropertyDefinitions* properties = manager.getCurrentTypeProperties();
    properties->addFloat("frequency", 1.0f);
    properties->addFloat("amplitude", 0.4f);
    properties->addFloat("equilibrium", 0.6f);
    properties->addFloat("phase", 0.0f);
    properties->addVector3("movement-range", Vector3{0.2f, 0.2f, 0.2f});
    properties->addFloat("intensity-factor", 1.0f, kRuntimePropertyFlags);
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* LightAnimatorComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new LightAnimatorComponent(entity, instanceId, instanceName);
}

void LightAnimatorComponent::onRegister() {
    setRegistered();
    // The tick is registered before the light is looked up, so it also runs on an entity without a
    // light; the null test in step covers that case.
    registerTicks(kStepPriority, TickFixedTick, &LightAnimatorComponent::fixedTick);
    light_ = static_cast<LightEmitterComponent*>(getEntity()->getComponentInheritedFrom(LightEmitterComponent::typeId()));
    // Without a light there is no intensity to start from: 0, and the steps do nothing.
    baseIntensity_ = 0.0f;
    if (light_ == nullptr) {
        char message[128];
        // snprintf cuts a long entity name to fit the 128 bytes and still terminates the message.
        std::snprintf(message, sizeof message, "Component type '%s' requested for entity '%s'",
                      typeIdName(LightEmitterComponent::typeId()).c_str(), getEntityName());
        logError(message);
        return;
    }
    const EntityContext* context = getEntity()->getEntityContext();
    Random* random = context != nullptr && context->getCoreContext() != nullptr ? context->getCoreContext()->random()
                                                                                : nullptr;
    // Only the intensity phase is random, so two lights with equal settings need not pulse
    // together. Without a random source it starts at 0, where the swing equals "equilibrium".
    phases_[0] = random != nullptr ? random->nextFloat() : 0.0f;
    for (uint32_t i = 1; i < 4; ++i) phases_[i] = kStartPhases[i - 1];
    const SpatialComponent* spatial = getSpatialConst();
    basePosition_ = spatial != nullptr ? spatial->getWorldPosition() : Vector3{};
    // Read from the property, not from getIntensity, so the result does not depend on whether the
    // light has already registered and filled its copies.
    baseIntensity_ = light_->getProperties().value(LightEmitterComponent::IntensityProperty).floatValue;
}

void LightAnimatorComponent::onUnregister() {
    light_ = nullptr;
    unregisterTicks();
}

void LightAnimatorComponent::fixedTick(void* component, const TickEvent* event) {
    static_cast<LightAnimatorComponent*>(component)->step(event->seconds);
}

void LightAnimatorComponent::step(float seconds) {
    if (light_ == nullptr) return;
    const PropertyContainer& properties = getProperties();
    const float d = seconds * properties.value(FrequencyProperty).floatValue;
    for (uint32_t i = 0; i < 4; ++i) {
        // With 0.02 seconds and frequency 1, d is 0.02 and the phases advance by 0.02, 0.0222,
        // 0.0204 and 0.0182. The unequal speeds keep the axes from repeating one fixed path.
        phases_[i] += kSpeeds[i] * d;
        // Once: a step longer than a period leaves the phase above 1, which the sines don't mind.
        if (phases_[i] >= 1.0f) phases_[i] -= 1.0f;
    }
    // The defaults 0.6 and 0.4 swing between 0.2 and 1.0, so a base intensity of 2 gives 0.4 to
    // 2.0. An amplitude above the equilibrium makes the result negative for part of the period;
    // nothing here clamps it.
    const float swing = properties.value(EquilibriumProperty).floatValue +
                        properties.value(AmplitudeProperty).floatValue * std::sin(kTwoPi * phases_[0]);
    light_->setIntensity(swing * baseIntensity_ * properties.value(IntensityFactorProperty).floatValue);

    // Without a spatial the entity has no place to move.
    SpatialComponent* spatial = getSpatial();
    if (spatial == nullptr) return;
    const Vector3& range = properties.value(MovementRangeProperty).vector3;
    // This sets an absolute position, so whatever else moved the entity since the last step is
    // overwritten.
    spatial->setWorldPosition(basePosition_ + Vector3{range.x * std::sin(kTwoPi * phases_[1]),
                                                      range.y * std::sin(kTwoPi * phases_[2]),
                                                      range.z * std::sin(kTwoPi * phases_[3])});
}

}  // namespace vell
