/*
 * Turns the component's properties into a LayerEnvironment record and hands it to the world's
 * layer system. onRegister resolves the layer name to a number and hooks the pre-render tick; each
 * tick then builds a fresh record and sends it. Nothing is sent while the component is disabled,
 * when there is no layer system, or when the layer does not exist, which is logged once per
 * registration.
 */
#include "components/BackgroundControlComponent.h"

#include "core/HashId.h"
#include "core/Log.h"
#include "core/math/Vector3.h"
#include "core/properties/PropertyDefinitions.h"
#include "render/LayerEnvironment.h"
#include "scene/ComponentManager.h"
#include "scene/LayerConfig.h"
#include "scene/LayerSystem.h"
#include "scene/SceneLimits.h"
#include "scene/VellContext.h"

#include <cmath>

namespace vell {

namespace {

const NamedId kBackgroundControlType("background-control");

constexpr int32_t kColourFlags = 6;
constexpr int32_t kRuntimeFlags = 4;
// The layer number when a name is given but there is no layer config to look it up in.
constexpr uint8_t kNoLayer = 255;

Vector3 scaled(const Vector3& v, float k) { return Vector3{v.x * k, v.y * k, v.z * k}; }

// A zero vector has no direction: it is sent as the default, up.
Vector3 unit(const Vector3& v) {
    const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    // A vector so long that its squares overflow has an infinite length, and dividing by it would
    // give zero; it gets the default too, as does one holding a NaN. Otherwise (0, 3, 4) becomes
    // (0, 0.6, 0.8).
    if (length == 0.0f || !std::isfinite(length)) return Vector3{0.0f, 0.0f, 1.0f};
    return Vector3{v.x / length, v.y / length, v.z / length};
}

}  // namespace

uint32_t BackgroundControlComponent::typeId() { return kBackgroundControlType; }

void BackgroundControlComponent::registerType(ComponentManager& manager) {
    manager.beginType("BackgroundControlComponent", static_cast<int32_t>(typeId()), 0);
    manager.setFactory(&BackgroundControlComponent::create);
    PropertyDefinitions* properties = manager.getCurrentTypeProperties();
    // The order of these calls must follow PropertyIndex, through which the values are read back:
    // "enabled" is the fourteenth and has index 13.
    properties->addHashId("layer-id", HashId());
    properties->addVector3("color", Vector3{0.1f, 0.1f, 0.1f}, kColourFlags);
    properties->addVector3("ambient-color", Vector3{0.05f, 0.05f, 0.05f}, kColourFlags);
    properties->addVector3("ground-color", Vector3{0.1f, 0.1f, 0.0f}, kColourFlags);
    properties->addVector3("horizon-color", Vector3{0.4f, 0.4f, 0.4f}, kColourFlags);
    properties->addVector3("sky-color", Vector3{0.2f, 0.2f, 0.2f}, kColourFlags);
    properties->addVector3("sun-color", Vector3{1.0f, 1.0f, 1.0f}, kColourFlags);
    properties->addVector3("sky-dir", Vector3{0.0f, 0.0f, 1.0f}, kRuntimeFlags);
    properties->addVector3("sun-dir", Vector3{0.0f, 0.0f, 1.0f}, kRuntimeFlags);
    properties->addFloat("layer-fog-start", 0.0f, kRuntimeFlags);
    properties->addFloat("layer-fog-range", 16.0f, kRuntimeFlags);
    properties->addFloat("distance-fog-start", 16.0f, kRuntimeFlags);
    properties->addFloat("distance-fog-range", 96.0f, kRuntimeFlags);
    properties->addBool("enabled", true, kRuntimeFlags);
    properties->addFloat("intensity", 1.0f, kRuntimeFlags);
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* BackgroundControlComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new BackgroundControlComponent(entity, instanceId, instanceName);
}

void BackgroundControlComponent::onRegister() {
    setRegistered();
    // Both are set back so that a second registration looks the name up afresh and can report
    // again.
    layerId_ = 0;
    warned_ = false;
    const HashId& layer = getProperties().value(LayerIdProperty).hashId();
    // A reference whose hash is 0 names no layer and leaves the component on layer 0.
    if (layer.hash != 0) {
        const VellContext* engine = getContext();
        const LayerConfig* config = engine != nullptr ? engine->getLayerConfig() : nullptr;
        layerId_ = config != nullptr ? config->getLayerIdByName(layer.text) : kNoLayer;
    }
    registerTicks(0, TickPreRender, &BackgroundControlComponent::onPreRender);
}

void BackgroundControlComponent::buildEnvironment(LayerEnvironment& environment) const {
    const PropertyContainer& p = getProperties();
    const float k = p.value(IntensityProperty).floatValue;
    // Starts from the record's defaults, so a reused record keeps nothing from before.
    environment = LayerEnvironment{};
    // The intensity multiplies the six colours alone, without a clamp; directions and fog
    // distances go out unscaled. At an intensity of 2 the default "color" component 0.1 becomes
    // 0.2.
    environment.colour = scaled(p.value(ColorProperty).vector3, k);
    environment.ambient = scaled(p.value(AmbientColorProperty).vector3, k);
    environment.ground = scaled(p.value(GroundColorProperty).vector3, k);
    environment.horizon = scaled(p.value(HorizonColorProperty).vector3, k);
    environment.sky = scaled(p.value(SkyColorProperty).vector3, k);
    environment.sun = scaled(p.value(SunColorProperty).vector3, k);
    environment.skyDirection = unit(p.value(SkyDirProperty).vector3);
    environment.sunDirection = unit(p.value(SunDirProperty).vector3);
    environment.layerFogStart = p.value(LayerFogStartProperty).floatValue;
    environment.layerFogRange = p.value(LayerFogRangeProperty).floatValue;
    environment.distanceFogStart = p.value(DistanceFogStartProperty).floatValue;
    environment.distanceFogRange = p.value(DistanceFogRangeProperty).floatValue;
}

void BackgroundControlComponent::sendEnvironment() {
    // Tested before the layer, so a disabled component does not report a missing one.
    if (!getProperties().value(EnabledProperty).boolValue) return;
    LayerSystem* layers = getLayerSystem();
    if (layers == nullptr) return;
    // A name that names no layer, or a layer this world did not create: nothing is sent.
    if (layerId_ >= kMaxLayers || !layers->hasLayer(layerId_)) {
        if (!warned_)
            log("BackgroundControlComponent", LogWarning,
                "Entity: '%s' Component: '%s': layer '%s' does not exist; no environment is sent", getEntityName(),
                getName(), getProperties().value(LayerIdProperty).hashId().text);
        // The layer is checked again at each render, so sending starts if it is created later;
        // only the report is not repeated.
        warned_ = true;
        return;
    }
    LayerEnvironment environment;
    buildEnvironment(environment);
    layers->setLayerEnvironment(layerId_, &environment);
}

void BackgroundControlComponent::onPreRender(void* component, const TickEvent*) {
    static_cast<BackgroundControlComponent*>(component)->sendEnvironment();
}

}  // namespace vell
