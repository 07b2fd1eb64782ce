#pragma once
// The "animation-controller" component: plays a time range of its entity's first spatial
// animation with its own play, repeat and rate settings. Start-up does not register its type;
// registerType is complete and can be called like any other.

#include "scene/Component.h"

#include <cstdint>

namespace vell {

class ComponentManager;
class SpatialAnimationComponent;

class AnimationControllerComponent : public Component {
public:
    enum PropertyIndex : uint8_t {
        PlayingProperty = 0,
        RepeatProperty = 1,
        PlaybackRateProperty = 2,
        AnimationBeginProperty = 3,
        AnimationEndProperty = 4,
    };

    AnimationControllerComponent(Entity* entity, uint32_t id, const char* name);

    static uint32_t typeId();
    static void registerType(ComponentManager& manager);
    static Component* create(Entity* entity, uint32_t instanceId, const char* instanceName);

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "animation-controller"; }
    int32_t getRegistrationGroup() const override { return RegistrationIndependent; }
    // Binds the first "spatial-animation" of its own entity, starts at "animation-begin" and
    // registers the fixed-step tick (priority 1).
    void onRegister() override;
    void onUnregister() override;

    // Moves the play time; the next step applies the pose there at once (no interpolation).
    void setTime(float t);
    float getTime() const { return time_; }
    SpatialAnimationComponent* getSpatialAnimation() const { return spatialAnimation_; }

private:
    static void fixedTick(void* component, const TickEvent* event);

    float time_ = 0.0f;
    bool applyPending_ = true;
    bool snap_ = false;
    // A component of the same entity, which lives as long as this one.
    SpatialAnimationComponent* spatialAnimation_ = nullptr;
};

}  // namespace vell
