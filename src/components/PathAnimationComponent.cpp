/*
 * Moves the entity along another entity's path on the fixed tick. setPath creates the follower,
 * which holds the time and the playing flag; play and stop change these and jump to the matching
 * position, and fixedTick moves the entity and advances the time. Access goes through
 * liveFollower, which drops the follower once its path is gone, so each caller has to expect null.
 * Without a path, play, stop and the tick do nothing.
 */
#include "components/PathAnimationComponent.h"

#include "components/PathComponent.h"
#include "core/HashId.h"
#include "core/properties/PropertyDefinitions.h"
#include "scene/ComponentManager.h"
#include "scene/Entity.h"
#include "scene/SpatialComponent.h"

namespace vell {

namespace {

// Built on first use, so the id is valid even if another file's static initialisation asks for it.
const NamedId& pathAnimationId() {
    static const NamedId id("path-animation");
    return id;
}

// The entity itself counts: the walk starts at it and ends after the root.
bool isSelfOrAncestor(const Entity* candidate, const Entity* entity) {
    for (const Entity* e = entity; e != nullptr; e = e->getParent())
        if (e == candidate) return true;
    return false;
}

}  // namespace

PathAnimationComponent::PathAnimationComponent(Entity* entity, uint32_t id, const char* name)
    : Component(entity, id, name) {}

PathAnimationComponent::~PathAnimationComponent() = default;

uint32_t PathAnimationComponent::typeId() { return pathAnimationId().id; }

void PathAnimationComponent::registerType(ComponentManager& manager) {
    manager.beginType("PathAnimationComponent", static_cast<int32_t>(typeId()), 0);
    manager.setFactory(&PathAnimationComponent::create);
    PropertyDefinitions* properties = manager.getCurrentTypeProperties();
    properties->addBool("auto-play", false);
    properties->addBool("repeat", false);
    properties->addFloat("speed", 1.0f);
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* PathAnimationComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new PathAnimationComponent(entity, instanceId, instanceName);
}

void PathAnimationComponent::onRegister() {
    setRegistered();
    registerTicks(0, TickFixedTick, &PathAnimationComponent::fixedTick);
}

void PathAnimationComponent::onUnregister() {
    // Also ends the hold on a path entity that was retained.
    follower_.reset();
    unregisterTicks();
}

void PathAnimationComponent::setPath(Entity* entity) {
    // The old path is given up first, so null or an entity without a path component simply ends
    // the following.
    follower_.reset();
    if (entity == nullptr) return;
    auto* path = static_cast<PathComponent*>(entity->getComponentByType(PathComponent::typeId()));
    if (path == nullptr) return;
    // The own entity and its ancestors outlive this component's registration; any other path
    // entity is held while followed.
    const bool retain = !isSelfOrAncestor(entity, getEntity());
    // "speed" is handed over here and "auto-play" read just below, so both should be set before
    // the path. A path on the parent is not retained, one on a sibling is.
    follower_ = std::make_unique<PathFollower>(path, entity, retain, getProperties().value(SpeedProperty).floatValue);
    if (getProperties().value(AutoPlayProperty).boolValue) play(0.0f);
}

PathFollower* PathAnimationComponent::liveFollower() {
    if (follower_ != nullptr && !follower_->isPathAlive()) follower_.reset();
    return follower_.get();
}

const PathFollower* PathAnimationComponent::getFollower() { return liveFollower(); }

void PathAnimationComponent::jumpTo(const Vector3& position) {
    if (SpatialComponent* spatial = getSpatial()) spatial->resetWorldPosition(position);
}

void PathAnimationComponent::play(float t) {
    PathFollower* follower = liveFollower();
    if (follower == nullptr) return;
    follower->time = t;
    follower->playing = true;
    jumpTo(follower->positionAt(t));
}

void PathAnimationComponent::stop() {
    PathFollower* follower = liveFollower();
    if (follower == nullptr) return;
    // The time is kept, so the entity rests where the path has it at that moment.
    follower->playing = false;
    jumpTo(follower->positionAt(follower->time));
}

void PathAnimationComponent::fixedTick(void* component, const TickEvent* event) {
    auto* self = static_cast<PathAnimationComponent*>(component);
    PathFollower* follower = self->liveFollower();
    if (follower == nullptr || !follower->playing) return;
    // The position is set before the time advances, so the first tick after play(0) still shows
    // the start.
    if (SpatialComponent* spatial = self->getSpatial()) spatial->setWorldPosition(follower->positionAt(follower->time));
    follower->time += event->seconds;
    const float total = follower->getTotalTime();
    // With a total of 2 seconds, a time of 1.99 and a step of 0.02 give 2.01: repeating goes on at
    // 0.01, which keeps the excess and an even pace, otherwise the time stays at 2. The playing
    // flag remains set at the end, so later ticks keep placing the entity there.
    if (follower->time > total) {
        // A path of no length has nothing to repeat: the time rests at its end.
        if (self->getProperties().value(RepeatProperty).boolValue && total > 0.0f)
            follower->time -= total;
        else
            follower->time = total;
    }
}

}  // namespace vell
