/*
 * Moves an animation time forward and hands it to the SpatialAnimationComponent of the same
 * entity. On each fixed tick, while "playing" is true, advancePlayRange works out the new time
 * from the rate, range and repeat properties. setTime and onRegister only set the time and mark
 * it, and the next tick passes it on even when nothing plays.
 */
#include "components/AnimationControllerComponent.h"

#include "components/PlayRange.h"
#include "components/SpatialAnimationComponent.h"
#include "core/HashId.h"
#include "core/properties/PropertyDefinitions.h"
#include "scene/ComponentManager.h"
#include "scene/Entity.h"

namespace vell {

namespace {

// Made on first use, so it does not depend on the order in which static objects of different files
// are built.
const NamedId& animationControllerId() {
    static const NamedId id("animation-controller");
    return id;
}

}  // namespace

AnimationControllerComponent::AnimationControllerComponent(Entity* entity, uint32_t id, const char* name)
    : Component(entity, id, name) {}

uint32_t AnimationControllerComponent::typeId() { return animationControllerId().id; }

void AnimationControllerComponent::registerType(ComponentManager& manager) {
    manager.beginType("AnimationControllerComponent", static_cast<int32_t>(typeId()), 0);
    manager.setFactory(&AnimationControllerComponent::create);
    PropertyDefinitions* properties = manager.getCurrentTypeProperties();
    properties->addBool("playing", true);
    properties->addBool("repeat", true);
    properties->addFloat("playback-rate", 1.0f);
    properties->addFloat("animation-begin", 0.0f);
    properties->addFloat("animation-end", 0.0f);
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* AnimationControllerComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new AnimationControllerComponent(entity, instanceId, instanceName);
}

void AnimationControllerComponent::onRegister() {
    setRegistered();
    // Looked up once, at registration. It may be null, which fixedTick allows for: the time then
    // advances with no pose to set.
    spatialAnimation_ =
        static_cast<SpatialAnimationComponent*>(getEntity()->getComponentByType(SpatialAnimationComponent::typeId()));
    registerTicks(1, TickFixedTick, &AnimationControllerComponent::fixedTick);
    time_ = getProperties().value(AnimationBeginProperty).floatValue;
    // Makes the first tick apply the begin time even if "playing" is false.
    applyPending_ = true;
    snap_ = false;
}

void AnimationControllerComponent::onUnregister() {
    spatialAnimation_ = nullptr;
    unregisterTicks();
}

void AnimationControllerComponent::setTime(float t) {
    time_ = t;
    applyPending_ = true;
    // Asks for a jump: the next apply goes through resetAt instead of setAt.
    snap_ = true;
}

void AnimationControllerComponent::fixedTick(void* component, const TickEvent* event) {
    auto* self = static_cast<AnimationControllerComponent*>(component);
    PropertyContainer& properties = self->getMutableProperties();
    if (properties.value(PlayingProperty).boolValue) {
        PlayRange range;
        range.time = self->time_;
        // The rate scales the tick: 0.02 s at a rate of 2 moves the time by 0.04.
        range.delta = event->seconds * properties.value(PlaybackRateProperty).floatValue;
        range.begin = properties.value(AnimationBeginProperty).floatValue;
        range.end = properties.value(AnimationEndProperty).floatValue;
        range.loop = properties.value(RepeatProperty).boolValue ? 1 : 0;
        const PlayRangeResult result = advancePlayRange(range);
        self->time_ = result.time;
        // The range has stopped the time, so "playing" is switched off and the change announced.
        // The tick still goes on to apply the final time, and later ones return early until
        // something changes.
        if (result.status == PlayRangeStatus::Clamped) {
            properties.mutableValue(PlayingProperty).boolValue = false;
            const uint8_t changed = PlayingProperty;
            properties.notifyChanged(&changed, 1);
        }
        self->applyPending_ = true;
    } else if (!self->applyPending_) {
        return;
    }
    // An apply clears both marks: a time set once snaps once, then the pose interpolates again.
    if (self->spatialAnimation_ != nullptr) {
        // While playing, a time given to setTime has already advanced by this tick: 1.0 with a
        // delta of 0.02 arrives here as 1.02.
        if (self->snap_)
            self->spatialAnimation_->resetAt(self->time_);
        else
            self->spatialAnimation_->setAt(self->time_);
    }
    self->applyPending_ = false;
    self->snap_ = false;
}

}  // namespace vell
