/*
 * Computes how strongly a point light reaches boxes and points, and hands its state to the
 * renderer. Two sets of values run side by side. getInfluence, getContribution and getOcclusion
 * read the properties and the world position, while getRenderInfluence, fillUniform and
 * getRenderState read the render position and values blended between two updates. savePrevious
 * keeps the last decay distance and interpolate blends it with the current one, so interpolate has
 * to run before the render side reads the result.
 */
#include "components/OmniLightComponent.h"

#include "core/HashId.h"
#include "core/math/BoundingBox.h"
#include "core/properties/PropertyDefinitions.h"
#include "render/LightManager.h"
#include "render/LightOcclusionResolver.h"
#include "gpu/RendererShader.h"
#include "scene/ComponentManager.h"
#include "scene/Entity.h"
#include "scene/SpatialComponent.h"

#include <cmath>

namespace vell {

namespace {

const NamedId kOmniLightType("omni-light");

// A reach within this of 0 lights nothing.
constexpr float kMinReach = 0.00001f;
// The uniform range of a light of constant intensity: no fading in the shader.
constexpr float kConstantIntensityRange = 10000000.0f;

// The squared distance from p to the box, 0 inside: the falloff takes the root only for boxes
// within reach, as the light manager asks every light about every lit box.
inline float boxDistanceSquared(const BoundingBox& box, const Vector3& p) {
    // For a box from 0 to 2 on each axis and p = (5, 1, -1), the axes give 3, 0 and 1, so the sum
    // is 10. A point on a face counts as inside.
    float sum = 0.0f;
    for (int a = 0; a < 3; ++a) {
        const float e = p[a] < box.min[a] ? box.min[a] - p[a] : (p[a] > box.max[a] ? p[a] - box.max[a] : 0.0f);
        sum += e * e;
    }
    return sum;
}

// The entity's render position (the origin without a spatial), read inline on the draw path.
inline Vector3 renderPositionOf(const Component& light) {
    const SpatialComponent* spatial = light.getEntityConst()->getSpatial();
    return spatial != nullptr ? spatial->getRenderPosition() : Vector3{};
}

}  // namespace

OmniLightComponent::OmniLightComponent(Entity* entity, uint32_t id, const char* name)
    : LightEmitterComponent(entity, id, name) {}

uint32_t OmniLightComponent::typeId() { return kOmniLightType; }

void OmniLightComponent::registerType(ComponentManager& manager) {
    manager.beginType("OmniLightComponent", static_cast<int32_t>(typeId()),
                      static_cast<int32_t>(LightEmitterComponent::typeId()));
    manager.setFactory(&OmniLightComponent::create);
    PropertyDefinitions* properties = manager.getCurrentTypeProperties();
    properties->addFloat("decay-distance", 1.0f);
    properties->addBool("constant-intensity", false);
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* OmniLightComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new OmniLightComponent(entity, instanceId, instanceName);
}

void OmniLightComponent::onRegister() {
    setRegistered();
    registerEmitter();
    // Sets all three decay values at once, so the first blend doesn't start from a stale distance.
    resetDecayDistance(propertyFloat(DecayDistanceProperty));
}

void OmniLightComponent::onUnregister() {
    unregisterEmitter();
    unregisterTicks();
}

void OmniLightComponent::savePrevious() {
    LightEmitterComponent::savePrevious();
    // Has to run before currentDecay_ takes a new value, or both ends of the blend would be equal.
    previousDecay_ = currentDecay_;
}

void OmniLightComponent::interpolate(float alpha) {
    LightEmitterComponent::interpolate(alpha);
    // Alpha 0 gives the previous distance and 1 the current: from 2 to 4 at alpha 0.25 it is 2.5.
    interpolatedDecay_ = previousDecay_ * (1.0f - alpha) + currentDecay_ * alpha;
}

void OmniLightComponent::addToLightManager() {
    if (LightManager* manager = getLightManager())
        manager->addLight(static_cast<int32_t>(getLightLayer()), static_cast<LightObject*>(this));
}

void OmniLightComponent::removeFromLightManager() {
    if (LightManager* manager = getLightManager())
        manager->removeLight(static_cast<int32_t>(getLightLayer()), static_cast<LightObject*>(this));
}

void OmniLightComponent::resetDecayDistance(float distance) {
    previousDecay_ = currentDecay_ = interpolatedDecay_ = distance;
}

float OmniLightComponent::falloff(const Vector3& light, const BoundingBox& box, float reach) {
    // A negative reach leaves every box beyond it.
    if (reach < kMinReach) return 0.0f;
    const float squared = boxDistanceSquared(box, light);
    // Written as a negated test so that a NaN distance or reach also gives 0.
    if (!(squared <= reach * reach)) return 0.0f;
    // Falls linearly from 1 inside the box to 0 at the reach: with reach 10 and a squared distance
    // of 25 it is 0.5.
    return 1.0f - std::sqrt(squared) / reach;
}

float OmniLightComponent::getInfluence(const BoundingBox& box, const Vector3&) const {
    // Uses the nearest point of the box, so the result is an upper bound for the whole box. The
    // constant-intensity property plays no part here.
    return falloff(getLightWorldPosition(), box, propertyFloat(DecayDistanceProperty)) *
           propertyFloat(IntensityProperty);
}

float OmniLightComponent::getRenderInfluence(const BoundingBox& box, const Vector3&) const {
    return falloff(renderPositionOf(*this), box, interpolatedDecay_) * getInterpolatedIntensity();
}

Vector3 OmniLightComponent::getContribution(const Vector3& point, const Vector3& normal) const {
    const float reach = propertyFloat(DecayDistanceProperty);
    const Vector3 toLight = getLightWorldPosition() - point;
    const float c = length(toLight);
    // These tests also guard the divisions below. A point at the light itself has a zero toLight,
    // so its dot product is 0 and it leaves before the division by c; a reach near 0 leaves before
    // the division by reach. A negative reach is always less than c.
    if (dot(normal, toLight) <= 0.0f || (reach > -kMinReach && reach < kMinReach) || c > reach) return Vector3{};
    // The cosine between the normal and the direction to the light, provided the normal has unit
    // length.
    const float a = dot(toLight / c, normal);
    Vector3 colour = propertyVector3(ColorProperty) * (propertyFloat(IntensityProperty) * a);
    // With reach 10 and a distance of 4, the colour is scaled by 0.6.
    if (!getProperties().value(ConstantIntensityProperty).boolValue) colour *= (reach - c) / reach;
    return colour;
}

float OmniLightComponent::getOcclusion(const Vector3& point, const Vector3& normal,
                                       LightOcclusionResolver& resolver) const {
    const Vector3 light = getLightWorldPosition();
    const float size = propertyFloat(EmitterRadiusProperty);
    // The emitter's radius extends the range: with a decay distance of 5 and a radius of 0.5,
    // points nearer than 5.5 are put to the resolver. Others get 1 without that call.
    if (distance(light, point) < propertyFloat(DecayDistanceProperty) + size)
        return resolver.getLightOcclusion(point, normal, light, size);
    return 1.0f;
}

void OmniLightComponent::fillUniform(OmniLightUniform& uniform) const {
    uniform.position = renderPositionOf(*this);
    // Intensity is already multiplied in here, whereas getRenderState passes colour and intensity
    // separately.
    uniform.colour = getInterpolatedColor() * getInterpolatedIntensity();
    uniform.radius =
        getProperties().value(ConstantIntensityProperty).boolValue ? kConstantIntensityRange : interpolatedDecay_;
}

bool OmniLightComponent::getRenderState(LightRenderState& state) const {
    const Vector3 position = renderPositionOf(*this);
    const Vector3& colour = getInterpolatedColor();
    // The order is position, colour, intensity, decay distance, then the constant-intensity flag
    // as 1 or 0. The decay distance stays the real one even when the flag is set, unlike the
    // radius in fillUniform.
    state = LightRenderState{{position.x, position.y, position.z, colour.x, colour.y, colour.z,
                              getInterpolatedIntensity(), interpolatedDecay_,
                              getProperties().value(ConstantIntensityProperty).boolValue ? 1.0f : 0.0f}};
    return true;
}

}  // namespace vell
