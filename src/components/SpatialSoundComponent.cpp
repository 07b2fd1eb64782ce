/*
 * Gives a sound's source a place in the world. The base class makes the source during
 * registration; this class adds the cone and distance settings, then writes position and direction
 * once at registration and again in each post-tick. Direction is therefore read afresh every time,
 * while the cone and distance values are read only when a source description is filled.
 */
#include "components/SpatialSoundComponent.h"

#include "audio/AudioSource.h"
#include "audio/AudioSourceDesc.h"
#include "core/HashId.h"
#include "core/math/Matrix33.h"
#include "core/math/Rotation.h"
#include "core/properties/PropertyDefinitions.h"
#include "scene/ComponentManager.h"
#include "scene/EntityWorld.h"
#include "scene/SpatialComponent.h"

namespace vell {

namespace {

const NamedId kSpatialSoundType("spatial-sound");

constexpr int32_t kRuntimePropertyFlags = 4;

}  // namespace

uint32_t SpatialSoundComponent::typeId() {
    return kSpatialSoundType;
}

// The inherited "sound" properties take indices 0 to 6, so the first one added here is 7. The
// order of the add calls must match SpatialPropertyIndex.
void SpatialSoundComponent::registerType(ComponentManager& manager) {
    manager.beginType("SpatialSoundComponent", static_cast<int32_t>(typeId()),
                      static_cast<int32_t>(SoundComponent::typeId()));
    manager.setFactory(&SpatialSoundComponent::create);
    PropertyDefinitions* properties = manager.getCurrentTypeProperties();
    properties->addVector3("direction", Vector3{0.0f, 0.0f, 0.0f}, kRuntimePropertyFlags);
    properties->addFloat("cone-inner-angle", 360.0f);
    properties->addFloat("cone-outer-angle", 360.0f);
    properties->addFloat("cone-outer-gain", 1.0f);
    properties->addFloat("reference-distance", 0.0f);
    properties->addFloat("rolloff-factor", 1.0f);
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* SpatialSoundComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new SpatialSoundComponent(entity, instanceId, instanceName);
}

void SpatialSoundComponent::onRegister() {
    SoundComponent::onRegister();
    // The base can register without making a source, for example when audio is off; then there is
    // nothing to place and no tick is needed.
    if (getSource() == nullptr) return;
    placeSource();
    registerTicks(0, TickPostTick, &SpatialSoundComponent::postTick);
}

void SpatialSoundComponent::fillSourceDesc(AudioSourceDesc& desc) const {
    // Runs first, because the base describes a source without a place and nonSpatial is overridden
    // below.
    SoundComponent::fillSourceDesc(desc);
    const PropertyContainer& properties = getProperties();
    desc.coneInnerAngle = properties.value(ConeInnerAngleProperty).floatValue;
    desc.coneOuterAngle = properties.value(ConeOuterAngleProperty).floatValue;
    desc.coneOuterGain = properties.value(ConeOuterGainProperty).floatValue;
    desc.referenceDistance = properties.value(ReferenceDistanceProperty).floatValue;
    desc.rolloffFactor = properties.value(RolloffFactorProperty).floatValue;
    desc.nonSpatial = false;
}

// Needs a source: both callers check for one first. Without a spatial the rotation is the
// identity, so the direction is used unturned.
void SpatialSoundComponent::placeSource() {
    Vector3 position;
    Quaternion rotation = kQuaternionIdentity;
    if (const SpatialComponent* spatial = getSpatialConst()) {
        position = spatial->getWorldPosition();
        rotation = spatial->getWorldRotation();
    }
    // An entity turned 180 degrees about Y sends (0, 0, 1) to (0, 0, -1). The default zero
    // direction stays zero under any rotation.
    const Vector3 direction = quaternionToMatrix33(rotation) * getProperties().value(DirectionProperty).vector3;
    getSource()->setTransform(position, Vector3{}, direction);
}

void SpatialSoundComponent::postTick(void* component, const TickEvent*) {
    auto* self = static_cast<SpatialSoundComponent*>(component);
    if (self->getSource() != nullptr) self->placeSource();
}

}  // namespace vell
