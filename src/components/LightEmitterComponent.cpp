/*
 * Keeps the state that concrete light types share: membership in the light manager, and colour and
 * intensity as values that can be blended between fixed steps. A derived light calls
 * registerEmitter, which reads the properties, joins the manager if enabled and fills the copies.
 * After that, setters change the current copy, the fixed tick moves it to previous before new
 * writes, and the pre-render tick mixes the two for drawing. Of the later property changes, only
 * "enabled" is acted on here; the others are read at registration.
 */
#include "components/LightEmitterComponent.h"

#include "core/HashId.h"
#include "core/Log.h"
#include "core/properties/PropertyDefinitions.h"
#include "gpu/RenderLimits.h"
#include "scene/ComponentManager.h"
#include "scene/EntityWorld.h"
#include "scene/SpatialComponent.h"

namespace vell {

namespace {

const NamedId kLightEmitterType("light-emitter");

// Property flags: "enabled" acts on a running light (bit 4); "color" is a colour (bit 2).
constexpr int32_t kRuntimePropertyFlags = 4;
constexpr int32_t kColourPropertyFlags = 2;

// The priorities of the previous-value copy (before anything writes a new value in the step) and
// of the frame's blend.
constexpr int32_t kSavePriority = -8;
constexpr int32_t kInterpolatePriority = 0;

}  // namespace

LightEmitterComponent::LightEmitterComponent(Entity* entity, uint32_t id, const char* name)
    : Component(entity, id, name) {
    // Listening starts at construction, so changes can arrive before registration;
    // onPropertiesChanged drops those, and registerEmitter reads "enabled" itself.
    getMutableProperties().addListener(this, &LightEmitterComponent::onPropertiesChanged);
}

uint32_t LightEmitterComponent::typeId() { return kLightEmitterType; }

void LightEmitterComponent::registerType(ComponentManager& manager) {
    manager.beginType("LightEmitterComponent", static_cast<int32_t>(typeId()), 0);
    PropertyDefinitions* properties = manager.getCurrentTypeProperties();
    properties->addBool("enabled", true, kRuntimePropertyFlags);
    properties->addFloat("emitter-radius", 1.0f);
    properties->addVector3("color", Vector3{1.0f, 1.0f, 1.0f}, kColourPropertyFlags);
    properties->addFloat("intensity", 1.0f);
    properties->addUInt("light-layer", 0);
    properties->addBool("animated", false);
    manager.endType(static_cast<int32_t>(typeId()));
}

bool LightEmitterComponent::isInheritedFrom(uint32_t id) const {
    // A derived light also answers to this base id, which is how the light animator can ask for a
    // light without knowing its concrete type.
    return id == typeId() || Component::isInheritedFrom(id);
}

Vector3 LightEmitterComponent::getLightWorldPosition() const {
    const SpatialComponent* spatial = getSpatialConst();
    return spatial != nullptr ? spatial->getWorldPosition() : Vector3{};
}

Vector3 LightEmitterComponent::getLightRenderPosition() const {
    const SpatialComponent* spatial = getSpatialConst();
    return spatial != nullptr ? spatial->getRenderPosition() : Vector3{};
}

void LightEmitterComponent::registerEmitter() {
    const PropertyContainer& properties = getProperties();
    // Has to be set before joinLightManager, which tests it. It stays fixed until the next
    // registration, so the light leaves from the same layer it joined.
    lightLayer_ = properties.value(LightLayerProperty).uintValue;
    if (lightLayer_ >= kLightLayerCount)
        log("Component", LogWarning,
            "Entity: '%s' Component: '%s': light-layer %u is not a light layer (0 or 1); the light stays out "
            "of the light manager",
            getEntityName(), getName(), lightLayer_);
    // At this point the colour and intensity copies still hold their earlier values, 1 on a new
    // light; an addToLightManager override should not rely on them.
    if (properties.value(EnabledProperty).boolValue) joinLightManager();
    if (properties.value(AnimatedProperty).boolValue) {
        registerTicks(kSavePriority, TickFixedTick, &LightEmitterComponent::tick);
        registerTicks(kInterpolatePriority, TickPreRender, &LightEmitterComponent::tick);
    }
    // Filling all three copies means a frame drawn before the first fixed step blends equal values
    // and shows the authored colour, not a fade from the old one.
    resetColor(properties.value(ColorProperty).vector3);
    resetIntensity(properties.value(IntensityProperty).floatValue);
}

void LightEmitterComponent::unregisterEmitter() { leaveLightManager(); }

void LightEmitterComponent::joinLightManager() {
    // The inManager_ test makes repeated calls harmless: setting "enabled" to true twice adds the
    // light once. The layer is tested again here because enabling the light later also comes
    // through this path.
    if (inManager_ || lightLayer_ >= kLightLayerCount || getLightManager() == nullptr) return;
    addToLightManager();
    inManager_ = true;
}

void LightEmitterComponent::leaveLightManager() {
    // A light that was disabled, had a bad layer or found no manager was never added, so there is
    // nothing to remove.
    if (!inManager_) return;
    removeFromLightManager();
    inManager_ = false;
}

void LightEmitterComponent::onPropertiesChanged(void* user, const uint8_t* indices, uint32_t count) {
    auto* self = static_cast<LightEmitterComponent*>(user);
    if (!self->isRegistered()) return;
    for (uint32_t i = 0; i < count; ++i) {
        if (indices[i] != EnabledProperty) continue;
        if (self->getProperties().value(EnabledProperty).boolValue)
            self->joinLightManager();
        else
            self->leaveLightManager();
        // One match is enough even if the index is listed twice, since the value read above is
        // already the latest one.
        return;
    }
}

void LightEmitterComponent::tick(void* component, const TickEvent* event) {
    auto* self = static_cast<LightEmitterComponent*>(component);
    // One callback serves both registrations and tells them apart by kind. The calls are virtual,
    // so a derived light can save and blend further values of its own.
    if (event->kind == TickFixedTick)
        self->savePrevious();
    else if (event->kind == TickPreRender)
        self->interpolate(event->alpha);
}

void LightEmitterComponent::savePrevious() {
    // If nothing sets a new value during the step, previous and current stay equal and the blend
    // holds steady.
    previousColour_ = currentColour_;
    previousIntensity_ = currentIntensity_;
}

void LightEmitterComponent::interpolate(float alpha) {
    interpolatedColour_ = previousColour_ * (1.0f - alpha) + currentColour_ * alpha;
    // For example, previous 0.4, current 1.0 and alpha 0.25 give 0.4 × 0.75 + 1.0 × 0.25 = 0.55.
    interpolatedIntensity_ = previousIntensity_ * (1.0f - alpha) + currentIntensity_ * alpha;
}

void LightEmitterComponent::resetColor(const Vector3& colour) {
    previousColour_ = currentColour_ = interpolatedColour_ = colour;
}

void LightEmitterComponent::resetIntensity(float intensity) {
    // Writing the interpolated copy too makes the value visible at once, even on a light without
    // ticks; setIntensity changes only the current copy.
    previousIntensity_ = currentIntensity_ = interpolatedIntensity_ = intensity;
}

}  // namespace vell
