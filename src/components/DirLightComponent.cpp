/*
 * Presents an entity with a direction, colour and intensity to the light manager and to point
 * lighting queries as a light without a falloff of its own. The influence, contribution and
 * occlusion queries read the properties as they stand, while the render influence and the uniform
 * use values blended between two ticks. savePrevious and interpolate produce that blend from the
 * stored directions, which registration fills from the property.
 */
#include "components/DirLightComponent.h"

#include "core/HashId.h"
#include "core/math/BoundingBox.h"
#include "core/properties/PropertyDefinitions.h"
#include "render/LightManager.h"
#include "render/LightOcclusionResolver.h"
#include "gpu/RendererShader.h"
#include "scene/ComponentManager.h"

#include <cfloat>

namespace vell {

namespace {

const NamedId kDirLightType("dir-light");

// How far along its direction the light is placed for occlusion rays.
constexpr float kOcclusionDistance = 1024.0f;

// Brightness over distance: the length of colour times intensity, divided by the distance from the
// light to the box. Colour (1, 0, 0) at intensity 2 and distance 4 gives 0.5. Distance 0 takes the
// FLT_MAX branch instead of dividing by zero.
float influence(const Vector3& light, const BoundingBox& box, const Vector3& colour, float intensity) {
    const float d = box.distanceToPoint(light);
    return d > 0.0f ? length(colour * intensity) / d : FLT_MAX;
}

}  // namespace

DirLightComponent::DirLightComponent(Entity* entity, uint32_t id, const char* name)
    : LightEmitterComponent(entity, id, name) {}

uint32_t DirLightComponent::typeId() { return kDirLightType; }

void DirLightComponent::registerType(ComponentManager& manager) {
    manager.beginType("DirLightComponent", static_cast<int32_t>(typeId()),
                      static_cast<int32_t>(LightEmitterComponent::typeId()));
    manager.setFactory(&DirLightComponent::create);
    // Must stay the first property added here, because DirectionProperty is the fixed index 6,
    // following the inherited ones.
    manager.getCurrentTypeProperties()->addVector3("direction", Vector3{0.0f, 0.0f, 1.0f});
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* DirLightComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new DirLightComponent(entity, instanceId, instanceName);
}

void DirLightComponent::onRegister() {
    setRegistered();
    registerEmitter();
    // All three start equal, so a blend made before the first savePrevious still yields the
    // registered direction.
    previousDirection_ = currentDirection_ = interpolatedDirection_ = propertyVector3(DirectionProperty);
}

void DirLightComponent::onUnregister() {
    unregisterEmitter();
    unregisterTicks();
}

void DirLightComponent::savePrevious() {
    LightEmitterComponent::savePrevious();
    previousDirection_ = currentDirection_;
}

void DirLightComponent::interpolate(float alpha) {
    LightEmitterComponent::interpolate(alpha);
    // The blend is not renormalised: halfway between (1, 0, 0) and (0, 1, 0) it is (0.5, 0.5, 0),
    // about 0.71 long. fillUniform therefore divides by the length.
    interpolatedDirection_ = previousDirection_ * (1.0f - alpha) + currentDirection_ * alpha;
}

void DirLightComponent::addToLightManager() {
    if (LightManager* manager = getLightManager())
        manager->addDirectionalLight(static_cast<int32_t>(getLightLayer()), static_cast<LightObject*>(this));
}

// Casts to LightObject just as addToLightManager does, so the manager is handed the same base
// pointer for removal as for adding.
void DirLightComponent::removeFromLightManager() {
    if (LightManager* manager = getLightManager())
        manager->removeDirectionalLight(static_cast<int32_t>(getLightLayer()), static_cast<LightObject*>(this));
}

float DirLightComponent::getInfluence(const BoundingBox& box, const Vector3&) const {
    return influence(getLightWorldPosition(), box, propertyVector3(ColorProperty), propertyFloat(IntensityProperty));
}

float DirLightComponent::getRenderInfluence(const BoundingBox& box, const Vector3&) const {
    return influence(getLightRenderPosition(), box, getInterpolatedColor(), getInterpolatedIntensity());
}

Vector3 DirLightComponent::getContribution(const Vector3&, const Vector3& normal) const {
    const Vector3& direction = propertyVector3(DirectionProperty);
    // Surfaces facing away get nothing. A zero direction also leaves here, since its dot product
    // is 0, and so never reaches normalise.
    if (dot(direction, normal) <= 0.0f) return Vector3{};
    return propertyVector3(ColorProperty) * (propertyFloat(IntensityProperty) * dot(normalise(direction), normal));
}

float DirLightComponent::getOcclusion(const Vector3& point, const Vector3& normal,
                                      LightOcclusionResolver& resolver) const {
    // The emitter radius serves as the light's size, which decides how widely the rays are spread.
    return resolver.getLightOcclusion(point, normal, point + propertyVector3(DirectionProperty) * kOcclusionDistance,
                                      propertyFloat(EmitterRadiusProperty));
}

void DirLightComponent::fillUniform(OmniLightUniform& uniform) const {
    const float l = length(interpolatedDirection_);
    uniform.position = l > 0.0f ? interpolatedDirection_ / l : Vector3{};
    uniform.colour = getInterpolatedColor() * getInterpolatedIntensity();
}

}  // namespace vell
