/*
 * Plays named frame ranges on a skeleton: each fixed tick advances a clip's time, sends the events
 * of the frames passed to the entity's script, and poses the bones. Registration builds the clip
 * and event tables and collects the bones; changeAnimation then picks a clip, either at once or as
 * a fade target, and step carries it on. An index equal to the clip count means "none" for both
 * the current and the target clip. Scripts can change the animation from inside an event, so step
 * compares changes_ before storing its own result.
 */
#include "components/SkeletalAnimationComponent.h"

#include "components/AnimationLimits.h"
#include "components/PlayRange.h"
#include "components/SpatialAnimationComponent.h"
#include "core/HashId.h"
#include "core/Log.h"
#include "core/properties/PropertyDefinitions.h"
#include "scene/ComponentManager.h"
#include "scene/Entity.h"
#include "scene/ScriptCallScope.h"

#include <algorithm>
#include <cmath>

namespace vell {

namespace {

const char* const kModule = "SkeletalAnimationComponent";

const NamedId& skeletalAnimationId() {
    // Built at first use, so the id is valid even when it is asked for during the start-up of
    // static objects elsewhere.
    static const NamedId id("skeletal-animation");
    return id;
}

const NamedId& scriptComponentId() {
    static const NamedId id("script");
    return id;
}

// A frame number as the tables hold it: x + 0.5 truncated. Only for x in [0, kMaxAnimationFrame].
uint32_t whole(float x) { return static_cast<uint32_t>(x + 0.5f); }

// Also keeps the cast in whole within range, which is why it is tested before whole is called.
bool isFrameNumber(float x) { return std::isfinite(x) && x >= 0.0f && x <= kMaxAnimationFrame; }

}  // namespace

SkeletalAnimationComponent::SkeletalAnimationComponent(Entity* entity, uint32_t id, const char* name)
    : Component(entity, id, name) {}

// Gives back the references on bone entities when they are still held; after onUnregister the list
// is empty and this does nothing.
SkeletalAnimationComponent::~SkeletalAnimationComponent() { releaseBones(); }

uint32_t SkeletalAnimationComponent::typeId() { return skeletalAnimationId().id; }

void SkeletalAnimationComponent::registerType(ComponentManager& manager) {
    manager.beginType("SkeletalAnimationComponent", static_cast<int32_t>(typeId()), 0);
    manager.setFactory(&SkeletalAnimationComponent::create);
    PropertyDefinitions* properties = manager.getCurrentTypeProperties();
    properties->addHashId("skeleton-root", HashId());
    // "animation-ids" and "animation-frames" run in parallel, entry for entry: an id and its first
    // and last frame. Each "animation-events" entry is a frame and an event number.
    properties->addHashIdArray("animation-ids");
    properties->addVector2Array("animation-frames");
    properties->addVector2Array("animation-events");
    properties->addFloat("animation-freq", 1.0f);
    // step reads the rate anew at each tick, so a change takes effect on the next one.
    properties->addFloat("playback-rate", 1.0f, 4);
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* SkeletalAnimationComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new SkeletalAnimationComponent(entity, instanceId, instanceName);
}

const SkeletalAnimationComponent::AnimationRecord* SkeletalAnimationComponent::getAnimation(uint32_t index) const {
    return index < animations_.size() ? &animations_[index] : nullptr;
}

void SkeletalAnimationComponent::onRegister() {
    setRegistered();
    drive_ = true;
    poseApplied_ = true;
    status_ = 0;
    animations_.clear();
    events_.clear();
    currentIndex_ = targetIndex_ = 0;
    // With refused tables the component stays registered but gets no tick, and its empty clip list
    // makes every change request fail.
    if (!buildTables()) {
        animations_.clear();
        events_.clear();
        return;
    }
    const HashId& rootId = getProperties().value(SkeletonRootProperty).hashId();
    // When the root is not found there are no bones to pose, yet times still advance and events
    // are still delivered.
    if (Entity* root = getEntity()->getChildById(rootId.hash)) collectBones(root);
    // The first step looks at every bone whatever the count.
    deconstructionsSeen_ = ~uint64_t{0};
    registerTicks(4, TickFixedTick, &SkeletalAnimationComponent::fixedTick);
    // Both indices at the count: nothing plays until a change of animation picks a clip.
    currentIndex_ = targetIndex_ = getAnimationCount();
}

void SkeletalAnimationComponent::onUnregister() {
    releaseBones();
    animations_.clear();
    animations_.shrink_to_fit();
    events_.clear();
    events_.shrink_to_fit();
    currentIndex_ = targetIndex_ = 0;
    status_ = 0;
    unregisterTicks();
}

bool SkeletalAnimationComponent::buildTables() {
    const PropertyContainer& properties = getProperties();
    const HashIdList& ids = properties.value(AnimationIdsProperty).hashIdList();
    const Vector2List& frames = properties.value(AnimationFramesProperty).vector2List();
    if (ids.size() != frames.size()) {
        logError("Animations array size mismatch.");
        return false;
    }
    // Frames index the event table and become play times: a frame that is negative, not a number
    // or past kMaxAnimationFrame, a range that ends before it begins, or a frequency that is not a
    // positive number refuses the whole table.
    frequency_ = properties.value(AnimationFreqProperty).floatValue;
    bool valid = std::isfinite(frequency_) && frequency_ > 0.0f;
    // The order of the tests matters: whole is reached only once both ends have passed
    // isFrameNumber.
    for (const Vector2& range : frames)
        valid = valid && isFrameNumber(range.x) && isFrameNumber(range.y) && whole(range.x) <= whole(range.y);
    if (!valid) {
        logError("Invalid animation frames or frequency.");
        return false;
    }
    // The event table reaches to the highest end frame, inclusive. At a frequency of 30, a range
    // of 15 to 45 gives times 0.5 to 1.5 and a table of 46 entries.
    uint32_t frameCount = 0;
    animations_.resize(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        AnimationRecord& record = animations_[i];
        record.id = ids[i];
        record.beginFrame = whole(frames[i].x);
        record.endFrame = whole(frames[i].y);
        record.beginTime = static_cast<float>(record.beginFrame) / frequency_;
        record.endTime = static_cast<float>(record.endFrame) / frequency_;
        frameCount = std::max(frameCount, record.endFrame + 1);
    }
    // Zero marks a frame without an event. As the table covers every clip's end frame,
    // deliverFrame can index it without a bounds test.
    events_.assign(frameCount, 0);
    // A later event on a frame replaces an earlier one; events outside the frames are ignored.
    for (const Vector2& event : properties.value(AnimationEventsProperty).vector2List()) {
        if (!isFrameNumber(event.x) || !std::isfinite(event.y)) continue;
        const uint32_t frame = whole(event.x);
        if (frame >= frameCount) continue;
        // Rounded in double and reduced to its low byte: 2.6 becomes 3 and 258 becomes 2, while
        // 256 becomes 0, which counts as no event.
        const double number = std::trunc(static_cast<double>(event.y) + 0.5);
        if (number < -2147483648.0 || number > 2147483647.0) continue;
        events_[frame] = static_cast<uint8_t>(static_cast<int64_t>(number) & 0xff);
    }
    return true;
}

void SkeletalAnimationComponent::collectBones(Entity* entity) {
    // The root itself can be a bone. An entity without the component is passed over, but its
    // children are still searched.
    if (auto* animation = static_cast<SpatialAnimationComponent*>(entity->getComponentByType(SpatialAnimationComponent::typeId()))) {
        // The skeleton may be taken apart while this component plays: each bone is held.
        entity->retain();
        bones_.push_back({entity, animation});
    }
    for (Entity& child : entity->getChildren()) collectBones(&child);
}

void SkeletalAnimationComponent::releaseBones() {
    // Balances the retain in collectBones; clearing the list keeps a second call from releasing
    // the same entities again.
    for (const Bone& bone : bones_) bone.entity->release();
    bones_.clear();
}

void SkeletalAnimationComponent::dropLostBones() {
    // No entity was deconstructed since the last look: none of the bones can be lost.
    const uint64_t deconstructions = Entity::deconstructionCount();
    if (deconstructions == deconstructionsSeen_) return;
    deconstructionsSeen_ = deconstructions;
    auto lost = [](const Bone& bone) { return !bone.entity->isConstructed(); };
    if (std::none_of(bones_.begin(), bones_.end(), lost)) return;
    // Compacts in place and keeps the order: of A, B and C with B lost, C moves to B's position
    // and two remain. The write position never passes the read position, so no unread bone is
    // overwritten.
    size_t kept = 0;
    for (const Bone& bone : bones_) {
        if (lost(bone))
            bone.entity->release();
        else
            bones_[kept++] = bone;
    }
    bones_.resize(kept);
}

void SkeletalAnimationComponent::changeAnimation(const HashId& id, bool loop, float startFraction, float blendTime) {
    // Reports what tryChangeAnimation only returns as false, telling an empty clip list from an
    // unknown id.
    if (tryChangeAnimation(id, loop, startFraction, blendTime)) return;
    if (getAnimationCount() == 0)
        log(kModule, LogError, "changeAnimation: No animations");
    else
        log(kModule, LogError, "changeAnimation: Invalid animation id: %s", id.text);
}

bool SkeletalAnimationComponent::tryChangeAnimation(const HashId& id, bool loop, float startFraction,
                                                    float blendTime) {
    const uint32_t count = getAnimationCount();
    // Clips are matched by hash, and the first match wins when an id occurs twice.
    uint32_t index = 0;
    while (index < count && animations_[index].id.hash != id.hash) ++index;
    if (index == count) return false;
    const AnimationRecord& record = animations_[index];
    // A fraction that is not a number starts at the beginning.
    const float f = std::isfinite(startFraction) ? startFraction : 0.0f;
    // Linear between the clip's ends: a fraction of 0.25 in a clip from 2 to 6 seconds starts at
    // 0.75 * 2 + 0.25 * 6 = 3.
    const float start = (1.0f - f) * record.beginTime + f * record.endTime;
    if (blendTime > 0.0f) {
        // Asking again for the clip already being faded in leaves the running fade as it is
        // instead of restarting it, and does not count as a change.
        if (targetIndex_ == index) return true;
        targetIndex_ = index;
        targetTime_ = start;
        targetLoop_ = loop;
        blendElapsed_ = 0.0f;
        blendDuration_ = blendTime;
    } else {
        currentIndex_ = index;
        currentTime_ = start;
        currentLoop_ = loop;
        // An immediate change also cancels a fade in progress, which would otherwise replace this
        // clip when it ended.
        targetIndex_ = count;
    }
    // Tells a step that is delivering events that the indices and times it started from are out of
    // date.
    ++changes_;
    return true;
}

bool SkeletalAnimationComponent::isCurrentAnimation(const HashId& id) const {
    // During a fade this still answers for the old clip; the target becomes current only when the
    // fade ends.
    return currentIndex_ < animations_.size() && animations_[currentIndex_].id.hash == id.hash;
}

void SkeletalAnimationComponent::fixedTick(void* component, const TickEvent* event) {
    auto* self = static_cast<SkeletalAnimationComponent*>(component);
    // One scope spans the whole step, so all event calls of a tick go through it.
    ScriptCallScope scope(self);
    self->step(event->seconds, scope);
}

void SkeletalAnimationComponent::step(float seconds, ScriptCallScope& scope) {
    status_ = 0;
    dropLostBones();
    const uint32_t count = getAnimationCount();
    if (currentIndex_ >= count) return;
    if (targetIndex_ < count) {
        blendElapsed_ += seconds;
        // With a duration of 0.25 and steps of 0.1, two steps blend with weights 0.4 and 0.8 and
        // the third makes the target current. Ending here keeps the weight below 1, and the
        // negated comparison also ends the fade when the elapsed time is not a number.
        if (!(blendElapsed_ < blendDuration_)) {
            currentIndex_ = targetIndex_;
            currentTime_ = targetTime_;
            currentLoop_ = targetLoop_;
            targetIndex_ = count;
        }
    }
    // The rate scales the clip's time only; the fade above runs in unscaled seconds. A negative
    // rate plays backwards.
    const float delta = seconds * getProperties().value(PlaybackRateProperty).floatValue;
    const uint32_t changes = changes_;
    // During a fade only the target's time advances and only its events are sent; the old clip
    // stays at the time where the fade began.
    if (targetIndex_ < count) {
        const AnimationRecord& target = animations_[targetIndex_];
        const PlayRangeResult result =
            advancePlayRange({targetTime_, delta, target.beginTime, target.endTime, static_cast<uint8_t>(targetLoop_)});
        if (!deliverEvents(scope, target, targetTime_, result.time, delta < 0.0f)) return;
        // A script that changed the animation during the events keeps its choice.
        if (changes_ != changes) return;
        targetTime_ = result.time;
        const float w = blendElapsed_ / blendDuration_;
        // While drive_ is set the bones are posed at every tick. Once it is cleared they get a
        // single reset, and poseApplied_ then keeps later ticks from touching them.
        if (drive_) {
            poseApplied_ = true;
            for (const Bone& bone : bones_) bone.animation->setBlended(currentTime_, targetTime_, w);
        } else if (poseApplied_) {
            poseApplied_ = false;
            for (const Bone& bone : bones_) bone.animation->resetBlended(currentTime_, targetTime_, w);
        }
        return;
    }
    const AnimationRecord& current = animations_[currentIndex_];
    const PlayRangeResult result =
        advancePlayRange({currentTime_, delta, current.beginTime, current.endTime, static_cast<uint8_t>(currentLoop_)});
    // The new time is stored only after the events, so a stopped delivery or a change made by a
    // script leaves without overwriting currentTime_.
    if (!deliverEvents(scope, current, currentTime_, result.time, delta < 0.0f)) return;
    if (changes_ != changes) return;
    currentTime_ = result.time;
    // Set for this step alone, as status_ is cleared at the start of each one; during a fade it
    // stays 0.
    if (result.status == PlayRangeStatus::Wrapped) status_ |= StatusLooped;
    if (result.status == PlayRangeStatus::Clamped) status_ |= StatusAtEnd;
    if (drive_) {
        poseApplied_ = true;
        for (const Bone& bone : bones_) bone.animation->setAt(currentTime_);
    } else if (poseApplied_) {
        poseApplied_ = false;
        for (const Bone& bone : bones_) bone.animation->resetAt(currentTime_);
    }
}

uint32_t SkeletalAnimationComponent::frameOf(const AnimationRecord& record, float time) const {
    // Rounds to the nearest frame and holds it within the clip: at 30 frames a second, 0.49 gives
    // 14.7 + 0.5 = 15.2, so frame 15. The negated test sends a time that is not a number to the
    // first frame.
    const float x = time * frequency_ + 0.5f;
    if (!(x >= static_cast<float>(record.beginFrame))) return record.beginFrame;
    if (x >= static_cast<float>(record.endFrame)) return std::min(record.endFrame, static_cast<uint32_t>(x));
    return static_cast<uint32_t>(x);
}

bool SkeletalAnimationComponent::deliverEvents(ScriptCallScope& scope, const AnimationRecord& record, float oldTime,
                                               float newTime, bool backwards) {
    if (!std::isfinite(oldTime) || !std::isfinite(newTime)) return true;
    // The frame being left is excluded and the one arrived at included, so successive steps do not
    // repeat a frame. In a clip of 10 to 20, going forwards from 18 to 12 delivers 19, 20, 10, 11,
    // 12; backwards from 12 to 18 it delivers 11, 10, 20, 19, 18.
    const uint32_t from = frameOf(record, oldTime);
    const uint32_t to = frameOf(record, newTime);
    const uint32_t b = record.beginFrame, e = record.endFrame;
    if (from == to) return true;
    auto up = [this, &scope](uint32_t first, uint32_t last) {
        for (uint32_t f = first; f <= last; ++f)
            if (!deliverFrame(scope, f)) return false;
        return true;
    };
    auto down = [this, &scope](uint32_t first, uint32_t last) {
        // Counts down without an unsigned wrap when last is 0: first 2 and last 0 visit 2, 1 and
        // 0, then the test fails.
        for (uint32_t f = first + 1; f-- > last;)
            if (!deliverFrame(scope, f)) return false;
        return true;
    };
    if (!backwards) {
        if (to > from) return up(from + 1, to);
        // Wrapped: on to the end, then from the beginning.
        if (from < e && !up(from + 1, e)) return false;
        return up(b, to);
    }
    // from is at least 1 here, so from - 1 cannot wrap; the wrapped case below tests from > b for
    // the same reason.
    if (to < from) return down(from - 1, to);
    // Wrapped backwards: down to the beginning, then from the end.
    if (from > b && !down(from - 1, b)) return false;
    return down(e, to);
}

bool SkeletalAnimationComponent::deliverFrame(ScriptCallScope& scope, uint32_t frame) {
    const uint8_t number = events_[frame];
    if (number == 0) return true;
    // Looked up at each event, so that a script component added or removed since registration is
    // seen as it is now.
    Component* script = getEntity()->getComponentInheritedFrom(scriptComponentId().id);
    if (script == nullptr) return true;
    const ScriptCallResult result = scope.call(script, "animationEvent", {static_cast<double>(number)});
    if (result == ScriptCallResult::Failed) scope.stopOnScriptError();
    // A script without a handler does not hold up the remaining frames. Any result other than
    // these two ends the delivery, and with it the step.
    return result == ScriptCallResult::Done || result == ScriptCallResult::Missing;
}

}  // namespace vell
