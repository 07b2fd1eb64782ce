/*
 * Carries physics events from the world to a collision component's observers, and entity moves
 * from the entity to the world. The notify methods walk the observer list; a trigger puts itself
 * on that list, so its own handlers run and callTrigger forwards them to the script method a
 * property names. Moves are queued once with the world and carried out later by
 * applyPendingTransform. The observer list and two properties feed a flag word that is rewritten
 * when they change. registerTrigger sets up the listening and the trigger, and unregisterTrigger
 * takes both back.
 */
#include "physics/bullet/CollisionComponent.h"

#include "core/HashId.h"
#include "core/Log.h"
#include "core/properties/PropertyDefinitions.h"
#include "physics/PhysicsWorld.h"
#include "scene/ComponentReport.h"
#include "scene/Entity.h"
#include "scene/EntityWorld.h"
#include "scene/ScriptCallScope.h"
#include "scene/ScriptComponent.h"
#include "scene/SpatialComponent.h"

#include <algorithm>
#include <string>

namespace vell {

namespace {

const char* const kModule = "CollisionComponent";

const NamedId& collisionId() {
    static const NamedId id("collision");
    return id;
}

// A name's position is its ShapeKind value, so "mesh" is 5; the null ends the list.
const char* const kShapeNames[] = {"box", "sphere", "cylinder", "capsule", "compound", "mesh", nullptr};

// "ray-cast-enabled" and "collisions-enabled" carry this definition flag.
constexpr int32_t kRuntimeFlag = 4;

// The properties naming the methods a trigger calls, with the names they have when not written.
struct TriggerMethod {
    uint32_t bit;
    const char* key;
    const char* byDefault;
};
// declareProperties adds these rows in this order, so they must stay enter, leave, collision,
// contact to land on property indices 9 to 12.
const TriggerMethod kTriggerMethods[] = {
    {CollisionComponent::TriggerEnter, "on-enter-collision", "onEnterCollision"},
    {CollisionComponent::TriggerLeave, "on-leave-collision", "onLeaveCollision"},
    {CollisionComponent::TriggerCollision, "on-collision", "onCollision"},
    {CollisionComponent::TriggerContact, "on-contact", "onContact"},
};

}  // namespace

// Listening starts at construction, so property writes made before registration also reach
// writeObjectFlags, which does nothing while there is no library object.
CollisionComponent::CollisionComponent(Entity* entity, uint32_t id, const char* name) : Component(entity, id, name) {
    getMutableProperties().addListener(this, &CollisionComponent::onPropertiesChanged);
}

CollisionComponent::~CollisionComponent() = default;

uint32_t CollisionComponent::typeId() { return collisionId().id; }

// The order of the calls fixes the indices in PropertyIndex: "trigger-script" is 8, the loop fills
// 9 to 12 and "filter-mask" is 17. The physics component's own properties go on from 18, so one
// added in between would shift those too.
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
    for (const TriggerMethod& method : kTriggerMethods) properties.addString(method.key, method.byDefault);
    properties.addBool("ray-cast-enabled", true, kRuntimeFlag);
    properties.addBool("collisions-enabled", true, kRuntimeFlag);
    properties.addVector3("offset", Vector3{});
    properties.addHashIdArray("filter-group");
    properties.addHashIdArray("filter-mask");
}

void CollisionComponent::callTrigger(uint32_t bit, uint32_t nameProperty,
                                     std::initializer_list<ScriptArgument> arguments) {
    // These tests come before the scope and the name lookup, so an event without a script to
    // receive it costs little. A cleared bit silences one handler and leaves the others working.
    if ((getRunFlags() & RunFlagNoScriptInit) != 0 || hasFatalError() || triggerScript_ == nullptr ||
        (triggerCallbacks_ & bit) == 0 || triggerScript_->getScriptObject() == nullptr)
        return;
    ScriptCallScope scope(this);
    const std::string& name = getProperties().value(nameProperty).string();
    const ScriptCallResult result = scope.call(triggerScript_, name.c_str(), arguments);
    if (result == ScriptCallResult::Missing) {
        // With all four bits set the word is 15; a missing onCollision (4) leaves 11, and later
        // collision events return at the test above.
        triggerCallbacks_ &= ~bit;
        // A method left at its default name is one the class may leave out; a name written is meant.
        for (const TriggerMethod& method : kTriggerMethods)
            if (method.bit == bit && name != method.byDefault)
                reportAtComponent(*this, method.key, kModule, LogWarning,
                                  "'%s' names no method of the script class '%s': the trigger calls nothing",
                                  name.c_str(), triggerScript_->getClassName());
    }
    if (result == ScriptCallResult::Failed) scope.stopOnScriptError();
}

void CollisionComponent::onEnterCollision(Entity* own, Entity* other) {
    callTrigger(TriggerEnter, OnEnterCollisionProperty, {own, other});
}

void CollisionComponent::onCollision(Entity* own, Entity* other) {
    callTrigger(TriggerCollision, OnCollisionProperty, {own, other});
}

void CollisionComponent::onLeaveCollision(Entity* own, Entity* other) {
    callTrigger(TriggerLeave, OnLeaveCollisionProperty, {own, other});
}

void CollisionComponent::onContact(Entity* own, Entity* other, const Vector3& pointOnOwn, const Vector3& pointOnOther,
                                   const Vector3& normalOnOther, float impulsePerSecond) {
    callTrigger(TriggerContact, OnContactProperty,
                {own, other, pointOnOwn, pointOnOther, normalOnOther, static_cast<double>(impulsePerSecond)});
}

// The flag is cleared last: a transform change reported while updateTransform runs still finds it
// set, and so queues nothing.
void CollisionComponent::applyPendingTransform() {
    updateTransform();
    transformPending_ = false;
}

void CollisionComponent::addObserver(CollisionObserver* observer) {
    if (std::find(observers_.begin(), observers_.end(), observer) != observers_.end()) return;
    observers_.push_back(observer);
    // Only the step from none to one changes ObjectObserved, so further observers need no rewrite
    // of the word.
    if (observers_.size() == 1) writeObjectFlags();
}

// Removing an observer that is not held does nothing. When the last one goes, the word is
// rewritten without ObjectObserved.
void CollisionComponent::removeObserver(CollisionObserver* observer) {
    auto it = std::find(observers_.begin(), observers_.end(), observer);
    if (it == observers_.end()) return;
    observers_.erase(it);
    if (observers_.empty()) writeObjectFlags();
}

void CollisionComponent::notifyCollision(Entity* them, bool isNew) {
    Entity* own = getEntity();
    if (observers_.empty() || !own->isConstructed() || !them->isConstructed()) return;
    // An observer's script may detach either entity: both stay in memory until the walk is over,
    // and the walk ends once this component has left its systems. By index: an observer may leave
    // the set while it is told.
    ScriptCallScope scope(this, {own, them});
    // The size and the scope are tested again before each call, because the call before may have
    // shortened the list or detached this component.
    for (size_t i = 0; i < observers_.size() && scope.isLive(); ++i) {
        if (isNew) observers_[i]->onEnterCollision(own, them);
        else observers_[i]->onCollision(own, them);
    }
}

void CollisionComponent::notifyLeave(Entity* them) {
    Entity* own = getEntity();
    if (observers_.empty() || !own->isConstructed()) return;
    ScriptCallScope scope(this, {own, them});
    for (size_t i = 0; i < observers_.size() && scope.isLive(); ++i) observers_[i]->onLeaveCollision(own, them);
}

void CollisionComponent::notifyContactPoint(Entity* them, const Vector3& pointOnOwn, const Vector3& pointOnOther,
                                            const Vector3& normalOnOther, float impulsePerSecond) {
    Entity* own = getEntity();
    if (observers_.empty() || !own->isConstructed() || !them->isConstructed()) return;
    ScriptCallScope scope(this, {own, them});
    for (size_t i = 0; i < observers_.size() && scope.isLive(); ++i)
        observers_[i]->onContact(own, them, pointOnOwn, pointOnOther, normalOnOther, impulsePerSecond);
}

// A moving object with collisions enabled and one observer gives 1 + 2 + 4 = 7. Two static objects
// (1 and 1) fail shouldCollide for want of the moving bit, while 1 and 3 pass.
int32_t CollisionComponent::getObjectFlags() const {
    return (isCollisionsEnabled() ? ObjectCollides : 0) | (isMoving() ? ObjectMoving : 0) |
           (observers_.empty() ? 0 : ObjectObserved);
}

// Without a world there is nothing to resolve names against: an empty list then gives -1, which is
// all 16 bits set (0xffff), and a list with names gives 0, no group at all.
int16_t CollisionComponent::resolveFilterGroup() const {
    const HashIdList& names = getProperties().value(FilterGroupProperty).hashIdList();
    const PhysicsWorld* world = getPhysicsWorld();
    if (world == nullptr) return static_cast<int16_t>(names.empty() ? -1 : 0);
    return resolveCollisionFilter(*world, names.data(), static_cast<uint32_t>(names.size()), true);
}

// Differs from the group in its last argument, false, and in giving 0 without a world whether or
// not names are written.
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
    // A new registration starts with nothing queued, so the next move can queue an update.
    transformPending_ = false;
    Entity* entity = getEntity();
    if (!entity->hasScriptObject() && getScriptContext() != nullptr) entity->createScriptObject(getScriptContext());
    if (!getProperties().value(IsTriggerProperty).boolValue) return;
    // All bits are set again at each registration, so a method once found missing is looked up
    // anew.
    triggerCallbacks_ = TriggerEnter | TriggerLeave | TriggerCollision | TriggerContact;
    addObserver(this);
    observing_ = true;
    Component* notScript = nullptr;
    // A failed lookup is reported but does not undo the self-observation: events still arrive
    // here, and callTrigger drops them while triggerScript_ is null.
    triggerScript_ =
        findScriptComponentInParents(entity, getProperties().value(TriggerScriptProperty).hashId().hash, &notScript);
    if (triggerScript_ == nullptr) {
        // The value, what it names, and the engine's own words for it with the instance name.
        const char* named = getProperties().value(TriggerScriptProperty).hashId().text;
        if (notScript != nullptr)
            reportAtComponent(*this, "trigger-script", kModule, LogError,
                              "'%s' names a '%s' component, which is no script component: its trigger calls no "
                              "script",
                              named, notScript->getTypeName());
        else if (named[0] == '\0')
            reportAtComponent(*this, "trigger-script", kModule, LogError,
                              "'' names the entity's first script component, and it has none (ScriptComponent "
                              "required to use CollisionComponent as trigger: %s): its trigger calls no script",
                              getName());
        else
            reportAtComponent(*this, "trigger-script", kModule, LogError,
                              "'%s' names no script component of the entity or its parents (ScriptComponent "
                              "required to use CollisionComponent as trigger: %s): its trigger calls no script",
                              named, getName());
        markError();
    }
}

// Each flag records a step that was really taken, so a second call, or one for a component that is
// no trigger, undoes nothing twice.
void CollisionComponent::unregisterTrigger() {
    if (listening_) {
        if (SpatialComponent* spatial = getSpatial()) spatial->removeTransformListener(this);
        listening_ = false;
    }
    if (transformPending_) {
        // The world's queue refers to this component, so a waiting update is withdrawn before the
        // component leaves.
        if (PhysicsWorld* world = getPhysicsWorld()) world->removePendingUpdate(this);
        transformPending_ = false;
    }
    if (observing_) {
        // Only the component's own observation ends here; observers added by others stay on the
        // list.
        triggerScript_ = nullptr;
        removeObserver(this);
        observing_ = false;
    }
}

void CollisionComponent::onPropertiesChanged(void* component, const uint8_t* indices, uint32_t count) {
    auto* self = static_cast<CollisionComponent*>(component);
    for (uint32_t i = 0; i < count; ++i) {
        // Of the properties, only these two enter getObjectFlags. The word is built whole from
        // current values, so one write covers a batch that changes both.
        if (indices[i] == IsMovingProperty || indices[i] == CollisionsEnabledProperty) {
            self->writeObjectFlags();
            return;
        }
    }
}

void CollisionComponent::onTransformChanged(void* component) {
    auto* self = static_cast<CollisionComponent*>(component);
    // Ten moves before the next applyPendingTransform make one queue entry. A moving physics body
    // does not follow its entity, so the simulation's own write-backs stop here.
    if (self->transformPending_ || !self->followsEntity()) return;
    PhysicsWorld* world = self->getPhysicsWorld();
    // The flag stays clear without a world, so a later move can still be queued.
    if (world == nullptr) return;
    world->addPendingUpdate(self);
    self->transformPending_ = true;
}

}  // namespace vell
