#pragma once
// The "skeletal-animation" component: plays named frame ranges of one long animation on a
// skeleton. The skeleton is the subtree under the child named by "skeleton-root"; every
// "spatial-animation" in it is posed at the component's play time each fixed step. Animations
// switch at once or cross-fade, loop or park at their end, and report per-frame event numbers to
// the entity's script through its method "animationEvent".
//
// World update thread only.

#include "scene/Component.h"

#include <cstdint>
#include <vector>

namespace vell {

class ComponentManager;
class ScriptCallScope;
class SpatialAnimationComponent;

class SkeletalAnimationComponent : public Component {
public:
    enum PropertyIndex : uint8_t {
        SkeletonRootProperty = 0,
        AnimationIdsProperty = 1,
        AnimationFramesProperty = 2,
        AnimationEventsProperty = 3,
        AnimationFreqProperty = 4,
        PlaybackRateProperty = 5,
    };
    enum StatusBits : uint32_t { StatusLooped = 1, StatusAtEnd = 2 };

    struct AnimationRecord {
        HashId id;
        uint32_t beginFrame = 0;
        uint32_t endFrame = 0;
        float beginTime = 0.0f;  // seconds
        float endTime = 0.0f;
    };

    SkeletalAnimationComponent(Entity* entity, uint32_t id, const char* name);
    ~SkeletalAnimationComponent() override;

    static uint32_t typeId();
    static void registerType(ComponentManager& manager);
    static Component* create(Entity* entity, uint32_t instanceId, const char* instanceName);

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "skeletal-animation"; }
    int32_t getRegistrationGroup() const override { return RegistrationIndependent; }
    // Builds the animation and event tables, collects the skeleton's spatial animations and
    // registers the fixed-step tick (priority 4). Nothing plays until changeAnimation.
    void onRegister() override;
    void onUnregister() override;
    const char* getClassName() const override { return "SkeletalAnimationComponent"; }

    // Switches to the animation of id at startFraction of its time span: at once when blendTime
    // is not positive, else as a cross-fade over blendTime seconds (a fade to the animation
    // already pending goes on unchanged). An unknown id, or no animations, is logged and ignored.
    void changeAnimation(const HashId& id, bool loop, float startFraction, float blendTime);
    // The same, logging nothing: false when id is unknown or there are no animations.
    bool tryChangeAnimation(const HashId& id, bool loop, float startFraction, float blendTime);
    // An animation is current and its id is id.
    bool isCurrentAnimation(const HashId& id) const;
    // The current animation wrapped round in the last step.
    bool isLooping() const { return (status_ & StatusLooped) != 0; }
    // The current animation was held at an end of its range in the last step.
    bool isAtEnd() const { return (status_ & StatusAtEnd) != 0; }
    // Lets the skeleton's spatial animations follow the play time again (interpolated).
    void activateSpatialAnimations() { drive_ = true; }
    // Stops driving them; the next step applies one last pose, snapped.
    void deactivateSpatialAnimations() { drive_ = false; }

    uint32_t getAnimationCount() const { return static_cast<uint32_t>(animations_.size()); }
    const AnimationRecord* getAnimation(uint32_t index) const;
    uint32_t getFrameCount() const { return static_cast<uint32_t>(events_.size()); }
    // The collected spatial animations still in the skeleton.
    uint32_t getSpatialAnimationCount() const { return static_cast<uint32_t>(bones_.size()); }
    // Seconds; meaningful while an animation is current or pending.
    float getCurrentTime() const { return currentTime_; }
    float getTargetTime() const { return targetTime_; }
    bool isFading() const { return targetIndex_ < animations_.size(); }

private:
    // A collected spatial animation; its entity is held while collected.
    struct Bone {
        Entity* entity;
        SpatialAnimationComponent* animation;
    };

    static void fixedTick(void* component, const TickEvent* event);
    // One fixed step; the scope is the fixed tick's, around every event it delivers.
    void step(float seconds, ScriptCallScope& scope);
    bool buildTables();
    void collectBones(Entity* entity);
    void releaseBones();
    // Drops the bones whose entities are no longer constructed.
    void dropLostBones();
    uint32_t frameOf(const AnimationRecord& record, float time) const;
    // Delivers the events of the frames passed between old and new, in the direction of play;
    // false once a script call failed (the world is stopping) or a script took the component out
    // of its systems: the caller then touches nothing more.
    bool deliverEvents(ScriptCallScope& scope, const AnimationRecord& record, float oldTime, float newTime,
                       bool backwards);
    bool deliverFrame(ScriptCallScope& scope, uint32_t frame);

    std::vector<AnimationRecord> animations_;
    std::vector<uint8_t> events_;  // one event number a frame; 0 = none
    std::vector<Bone> bones_;
    uint64_t deconstructionsSeen_ = 0;  // Entity::deconstructionCount at the last look for lost bones
    uint32_t status_ = 0;
    uint32_t currentIndex_ = 0;  // the animation count: none
    uint32_t targetIndex_ = 0;   // the animation count: no fade pending
    float blendElapsed_ = 0.0f;
    float blendDuration_ = 0.0f;
    float currentTime_ = 0.0f;
    float targetTime_ = 0.0f;
    bool currentLoop_ = false;
    bool targetLoop_ = false;
    float frequency_ = 1.0f;  // frames per second
    // Counts the animation changes, so that a step sees a change made by a script during its events.
    uint32_t changes_ = 0;
    bool drive_ = true;
    bool poseApplied_ = true;
};

}  // namespace vell
