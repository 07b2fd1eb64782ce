/*
 * Puts an object into the dynamics world that others collide with but that forces do not move.
 * Registration builds in a fixed order: the body record, the shape, the object with its flags, its
 * transform, and last the entry into the world. The record holds the world, shape and object, and
 * later calls reach them through it; the CCD and transform calls do nothing while the record or
 * its object is missing.
 */
#include "physics/bullet/BulletCollisionComponent.h"

#include "core/properties/PropertyDefinitions.h"
#include "physics/bullet/BulletBodyData.h"
#include "physics/bullet/BulletCollisionShapeManager.h"
#include "physics/bullet/BulletPhysicsWorld.h"
#include "scene/ComponentManager.h"
#include "scene/Entity.h"

#include <btBulletDynamicsCommon.h>

#include <new>

namespace vell {

BulletCollisionComponent::BulletCollisionComponent(Entity* entity, uint32_t id, const char* name)
    : CollisionComponent(entity, id, name) {}

// Frees the body of a component destroyed while still registered. After onUnregister body_ is
// null, so nothing is freed twice.
BulletCollisionComponent::~BulletCollisionComponent() { destroyBulletBodyData(body_); }

void BulletCollisionComponent::registerType(ComponentManager& manager) {
    manager.beginType("CollisionComponent", static_cast<int32_t>(typeId()), 0);
    declareProperties(*manager.getCurrentTypeProperties());
    manager.setFactory(&BulletCollisionComponent::create);
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* BulletCollisionComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new BulletCollisionComponent(entity, instanceId, instanceName);
}

void BulletCollisionComponent::onRegister() {
    setRegistered();
    registerTrigger();
    body_ = createBulletBodyData(*this, BulletCollisionObjectBody);
    // A compound part stops here because its shape is built into the compound's object.
    if (body_ == nullptr || isPartOfCompound()) return;
    createBulletBodyShape(*body_);
    auto* world = static_cast<BulletPhysicsWorld*>(body_->world);
    // Bullet's vectors may be read with SIMD instructions that need 16-byte alignment, hence the
    // aligned memory.
    auto* object = new (btAlignedAlloc(sizeof(btCollisionObject), 16)) btCollisionObject();
    object->setCollisionShape(body_->shape.shape);
    int flags = isMoving() ? btCollisionObject::CF_KINEMATIC_OBJECT : btCollisionObject::CF_STATIC_OBJECT;
    // Bullet still finds contacts with such an object but pushes nothing apart.
    if (!getProperties().value(CollisionResponseProperty).boolValue) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    object->setCollisionFlags(flags);
    object->setUserPointer(body_);
    body_->object = object;
    // The call is given only the record, so the object must be stored there first.
    writeBulletObjectFlags(body_);
    const int16_t group = resolveFilterGroup();
    const int16_t mask = resolveFilterMask();
    // Adding the object computes its broadphase box from its transform, so it must be in place
    // before that.
    placeFromEntity();
    world->getDynamicsWorld().addCollisionObject(object, group, mask);
}

void BulletCollisionComponent::onUnregister() {
    destroyBulletBodyData(body_);
    body_ = nullptr;
    unregisterTrigger();
    unregisterTicks();
}

void BulletCollisionComponent::writeObjectFlags() { writeBulletObjectFlags(body_); }

void BulletCollisionComponent::enableCcd(float motionThreshold, float sweptSphereRadius) {
    if (body_ == nullptr || body_->object == nullptr) return;
    body_->object->setCcdMotionThreshold(motionThreshold);
    body_->object->setCcdSweptSphereRadius(sweptSphereRadius);
}

// Bullet takes a motion threshold of 0 as no continuous detection.
void BulletCollisionComponent::disableCcd() { enableCcd(0.0f, 0.0f); }

void BulletCollisionComponent::updateTransform() {
    if (body_ == nullptr || body_->object == nullptr) return;
    placeFromEntity();
    // Setting the transform leaves the broadphase box where it was; without this, queries before
    // the next step could miss the object at its new place.
    static_cast<BulletPhysicsWorld*>(body_->world)->getDynamicsWorld().updateSingleAabb(body_->object);
}

void BulletCollisionComponent::placeFromEntity() {
    if (body_ == nullptr || body_->object == nullptr) return;
    body_->object->setWorldTransform(worldTransformOf(getEntity(), getProperties().value(OffsetProperty).vector3));
}

}  // namespace vell
