#include "physics/bullet/CollisionComponent.h"

#include "core/HashId.h"
#include "core/properties/PropertyDefinitions.h"
#include "physics/PhysicsWorld.h"
#include "scene/Entity.h"
#include "scene/EntityHold.h"
#include "scene/EntityWorld.h"
#include "scene/ScriptComponent.h"
#include "scene/ScriptContext.h"
#include "scene/ScriptObject.h"
#include "scene/SpatialComponent.h"

#include <algorithm>
#include <cstdio>

namespace vell {

namespace {

const NamedId& collisionId() {
    static const NamedId id("collision");
    return id;
}

const char* const kShapeNames[] = {"box", "sphere", "cylinder", "capsule", "compound", "mesh", nullptr};

// "ray-cast-enabled" and "collisions-enabled" carry this definition flag.
constexpr int32_t kRuntimeFlag = 4;

}  // namespace

CollisionComponent::CollisionComponent(Entity* entity, uint32_t id, const char* name) : Component(entity, id, name) {}

CollisionComponent::~CollisionComponent() = default;

uint32_t CollisionComponent::typeId() { return collisionId().id; }

void CollisionComponent::declareProperties(PropertyDefinitions& properties) {
    properties.addEnum("shape", kShapeNames, ShapeBox);
    properties.addVector3("size", Vector3{1.0f, 1.0f, 1.0f});
    properties.addHashId("mesh-id", HashId());
    properties.addBool("is-moving", false);
    properties.addBool("is-convex", false);
    properties.addBool("is-part-of-compound", false);
    properties.addBool("collision-response", false);
    properties.addBool("is-trigger", false);
    properties.addHashId("trigger-script", HashId());
    properties.addString("on-enter-collision", "onEnterCollision");
    properties.addString("on-leave-collision", "onLeaveCollision");
    properties.addString("on-collision", "onCollision");
    properties.addString("on-contact", "onContact");
    properties.addBool("ray-cast-enabled", true, kRuntimeFlag);
    properties.addBool("collisions-enabled", true, kRuntimeFlag);
    properties.addVector3("offset", Vector3{});
    properties.addHashIdArray("filter-group");
    properties.addHashIdArray("filter-mask");
}

ScriptObject* CollisionComponent::beginTriggerCall(uint32_t bit, uint32_t nameProperty) {
    if ((getRunFlags() & RunFlagNoScriptInit) != 0 || hasFatalError() || triggerScript_ == nullptr ||
        (triggerCallbacks_ & bit) == 0)
        return nullptr;
    ScriptObject* object = triggerScript_->getScriptObject();
    if (object == nullptr) return nullptr;
    if (!object->beginMethodCall(getProperties().value(nameProperty).string().c_str())) {
        triggerCallbacks_ &= ~bit;
        return nullptr;
    }
    return object;
}

void CollisionComponent::finishTriggerCall(ScriptObject* object) {
    // The script may deconstruct or detach either entity: both stay in memory until the call is
    // over, and an unregistered component keeps no trigger script.
    EntityHold own(getEntity());
    EntityHold receiver(triggerScript_->getEntity());
    if (!object->callMethod(0)) stopOnScriptError();
    else object->endMethodCall();
}

void CollisionComponent::onEnterCollision(Entity* own, Entity* other) {
    ScriptObject* object = beginTriggerCall(TriggerEnter, OnEnterCollisionProperty);
    if (object == nullptr) return;
    object->getContext()->pushObject(own->getScriptObject());
    object->getContext()->pushObject(other->getScriptObject());
    finishTriggerCall(object);
}

void CollisionComponent::onCollision(Entity* own, Entity* other) {
    ScriptObject* object = beginTriggerCall(TriggerCollision, OnCollisionProperty);
    if (object == nullptr) return;
    object->getContext()->pushObject(own->getScriptObject());
    object->getContext()->pushObject(other->getScriptObject());
    finishTriggerCall(object);
}

void CollisionComponent::onLeaveCollision(Entity* own, Entity* other) {
    ScriptObject* object = beginTriggerCall(TriggerLeave, OnLeaveCollisionProperty);
    if (object == nullptr) return;
    object->getContext()->pushObject(own->getScriptObject());
    object->getContext()->pushObject(other->getScriptObject());
    finishTriggerCall(object);
}

void CollisionComponent::onContact(Entity* own, Entity* other, const Vector3& pointOnOwn, const Vector3& pointOnOther,
                                   const Vector3& normalOnOther, float impulsePerSecond) {
    ScriptObject* object = beginTriggerCall(TriggerContact, OnContactProperty);
    if (object == nullptr) return;
    ScriptContext* scripts = object->getContext();
    scripts->pushObject(own->getScriptObject());
    scripts->pushObject(other->getScriptObject());
    scripts->pushVec3(pointOnOwn);
    scripts->pushVec3(pointOnOther);
    scripts->pushVec3(normalOnOther);
    scripts->pushDouble(impulsePerSecond);
    finishTriggerCall(object);
}

void CollisionComponent::applyPendingTransform() {
    updateTransform();
    transformPending_ = false;
}

void CollisionComponent::addObserver(CollisionObserver* observer) {
    if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end()) observers_.push_back(observer);
}

void CollisionComponent::removeObserver(CollisionObserver* observer) {
    auto it = std::find(observers_.begin(), observers_.end(), observer);
    if (it != observers_.end()) observers_.erase(it);
}

void CollisionComponent::notifyCollision(CollisionComponent* other, bool isNew) {
    Entity* own = getEntity();
    Entity* them = other->getEntity();
    if (observers_.empty() || !own->isConstructed() || !them->isConstructed()) return;
    // By index: an observer may leave the set while it is told.
    for (size_t i = 0; i < observers_.size(); ++i) {
        if (isNew) observers_[i]->onEnterCollision(own, them);
        else observers_[i]->onCollision(own, them);
    }
}

void CollisionComponent::notifyLeave(CollisionComponent* other) {
    Entity* own = getEntity();
    if (observers_.empty() || !own->isConstructed()) return;
    for (size_t i = 0; i < observers_.size(); ++i) observers_[i]->onLeaveCollision(own, other->getEntity());
}

void CollisionComponent::notifyContactPoint(CollisionComponent* other, const Vector3& pointOnOwn,
                                            const Vector3& pointOnOther, const Vector3& normalOnOther,
                                            float impulsePerSecond) {
    Entity* own = getEntity();
    Entity* them = other->getEntity();
    if (observers_.empty() || !own->isConstructed() || !them->isConstructed()) return;
    for (size_t i = 0; i < observers_.size(); ++i)
        observers_[i]->onContact(own, them, pointOnOwn, pointOnOther, normalOnOther, impulsePerSecond);
}

bool CollisionComponent::shouldCollide(const CollisionComponent& a, const CollisionComponent& b) {
    if (!a.isCollisionsEnabled() || !b.isCollisionsEnabled()) return false;
    return a.isMoving() || b.isMoving();
}

int16_t CollisionComponent::resolveFilterGroup() const {
    const HashIdList& names = getProperties().value(FilterGroupProperty).hashIdList();
    const PhysicsWorld* world = getPhysicsWorld();
    if (world == nullptr) return static_cast<int16_t>(names.empty() ? -1 : 0);
    return resolveCollisionFilter(*world, names.data(), static_cast<uint32_t>(names.size()), true);
}

int16_t CollisionComponent::resolveFilterMask() const {
    const HashIdList& names = getProperties().value(FilterMaskProperty).hashIdList();
    const PhysicsWorld* world = getPhysicsWorld();
    if (world == nullptr) return 0;
    return resolveCollisionFilter(*world, names.data(), static_cast<uint32_t>(names.size()), false);
}

void CollisionComponent::registerTrigger() {
    if (SpatialComponent* spatial = getSpatial()) {
        spatial->addTransformListener(this, &CollisionComponent::onTransformChanged);
        listening_ = true;
    }
    transformPending_ = false;
    Entity* entity = getEntity();
    if (!entity->hasScriptObject() && getScriptContext() != nullptr) entity->createScriptObject(getScriptContext());
    if (!getProperties().value(IsTriggerProperty).boolValue) return;
    triggerCallbacks_ = TriggerEnter | TriggerLeave | TriggerCollision | TriggerContact;
    addObserver(this);
    observing_ = true;
    triggerScript_ = findScriptComponentInParents(entity, getProperties().value(TriggerScriptProperty).hashId().hash);
    if (triggerScript_ == nullptr) {
        char text[kComponentNameSize + 64];
        std::snprintf(text, sizeof(text), "ScriptComponent required to use CollisionComponent as trigger: %s", getName());
        logError(text);
    }
}

void CollisionComponent::unregisterTrigger() {
    if (listening_) {
        if (SpatialComponent* spatial = getSpatial()) spatial->removeTransformListener(this);
        listening_ = false;
    }
    if (transformPending_) {
        if (PhysicsWorld* world = getPhysicsWorld()) world->removePendingUpdate(this);
        transformPending_ = false;
    }
    if (observing_) {
        triggerScript_ = nullptr;
        removeObserver(this);
        observing_ = false;
    }
}

void CollisionComponent::onTransformChanged(void* component) {
    auto* self = static_cast<CollisionComponent*>(component);
    if (self->transformPending_ || !self->followsEntity()) return;
    PhysicsWorld* world = self->getPhysicsWorld();
    if (world == nullptr) return;
    world->addPendingUpdate(self);
    self->transformPending_ = true;
}

}  // namespace vell
