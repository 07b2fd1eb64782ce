/*
 * Builds a bone's offset matrix once, at registration, and on request multiplies it onto the
 * entity's render or world matrix. A render-transform listener marks the cached render matrix
 * stale, while the world matrix is computed afresh for each caller. Without a spatial, both
 * results are the offset alone.
 */
#include "components/BoneSpatialComponent.h"

#include "core/HashId.h"
#include "core/math/Transform.h"
#include "core/properties/PropertyDefinitions.h"
#include "scene/ComponentManager.h"
#include "scene/SpatialComponent.h"

namespace vell {

namespace {

const NamedId& boneSpatialId() {
    static const NamedId id("bone-spatial");
    return id;
}

}  // namespace

BoneSpatialComponent::BoneSpatialComponent(Entity* entity, uint32_t id, const char* name)
    : Component(entity, id, name) {}

uint32_t BoneSpatialComponent::typeId() { return boneSpatialId().id; }

void BoneSpatialComponent::registerType(ComponentManager& manager) {
    manager.beginType("BoneSpatialComponent", static_cast<int32_t>(typeId()), 0);
    manager.setFactory(&BoneSpatialComponent::create);
    PropertyDefinitions* properties = manager.getCurrentTypeProperties();
    // The add calls carry no index, so their order has to follow PropertyIndex, through which
    // onRegister reads the values.
    properties->addVector3("bone-offset-position", Vector3{0.0f, 0.0f, 0.0f});
    properties->addQuaternion("bone-offset-rotation", kQuaternionIdentity);
    properties->addVector3("bone-offset-scale", Vector3{1.0f, 1.0f, 1.0f});
    properties->addHashId("bone-id", HashId());
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* BoneSpatialComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new BoneSpatialComponent(entity, instanceId, instanceName);
}

void BoneSpatialComponent::onRegister() {
    setRegistered();
    if (SpatialComponent* spatial = getSpatial()) {
        spatial->addRenderListener(this, &BoneSpatialComponent::onRenderTransform);
        listening_ = true;
    }
    const PropertyContainer& properties = getProperties();
    // Later writes to the three offset properties do not reach offset_ until the next onRegister.
    offset_ = transformMatrixFromTRS(properties.value(OffsetPositionProperty).vector3,
                                     properties.value(OffsetRotationProperty).quaternion,
                                     properties.value(OffsetScaleProperty).vector3);
    stale_ = true;
}

// listening_ stays false when registration found no spatial, so there is then no listener to take
// back.
void BoneSpatialComponent::onUnregister() {
    if (listening_) {
        if (SpatialComponent* spatial = getSpatial()) spatial->removeRenderListener(this);
        listening_ = false;
    }
    unregisterTicks();
}

void BoneSpatialComponent::onRenderTransform(void* component) { static_cast<BoneSpatialComponent*>(component)->stale_ = true; }

const Matrix44& BoneSpatialComponent::getRenderBoneMatrix() {
    if (stale_) {
        const SpatialComponent* spatial = getSpatialConst();
        // The offset stands on the right and so acts inside the entity's frame: an entity at x = 5
        // scaled by 2, with offset position x = 1, puts the bone at 5 + 2 * 1 = 7. The returned
        // reference is to bone_, which a later call may overwrite.
        bone_ = spatial != nullptr ? spatial->getRenderMatrix() * offset_ : offset_;
    }
    return bone_;
}

void BoneSpatialComponent::getWorldMatrix(Matrix44& out) const {
    const SpatialComponent* spatial = getSpatialConst();
    out = spatial != nullptr ? spatial->getWorldMatrix() * offset_ : offset_;
}

}  // namespace vell
