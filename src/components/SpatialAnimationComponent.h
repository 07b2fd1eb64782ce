#pragma once
// The "spatial-animation" component: binds one channel of a position/rotation/scale animation
// asset to its entity and, when a driver tells it to, samples the channel at a play time and moves
// the entity's spatial there. It has no tick of its own. Two sampling states let a driver sample
// two play times and blend them for a cross-fade.

#include "assets/formats/AnimationTrack.h"
#include "scene/Component.h"

#include <cstdint>

namespace vell {

class ComponentManager;
class PRSAnimationAsset;
class PRSChannel;

class SpatialAnimationComponent : public Component {
public:
    enum PropertyIndex : uint8_t { AnimationAssetProperty = 0, ChannelNameProperty = 1 };

    SpatialAnimationComponent(Entity* entity, uint32_t id, const char* name);
    ~SpatialAnimationComponent() override;

    static uint32_t typeId();
    static void registerType(ComponentManager& manager);
    static Component* create(Entity* entity, uint32_t instanceId, const char* instanceName);

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "spatial-animation"; }
    int32_t getRegistrationGroup() const override { return RegistrationIndependent; }
    // Gets the asset, binds the channel of "channel-name" and snaps the entity to the pose at
    // time 0. A missing asset or channel is logged and leaves the component unbound.
    void onRegister() override;
    void onUnregister() override;

    // Play times t are seconds: the tracks are sampled at t times the animation's rate. Nothing
    // happens while no channel is bound.
    void sampleAt(float t);
    // t1 into the primary state, t2 into the secondary one.
    void sampleTwo(float t1, float t2);
    // Sample, then move the spatial at once (reset) or interpolated from its previous values (set).
    void resetAt(float t);
    void setAt(float t);
    // Sample both times and move the spatial to their blend; w is the secondary state's weight.
    void resetBlended(float t1, float t2, float w);
    void setBlended(float t1, float t2, float w);
    // Move the spatial to the primary values as last sampled.
    void resetSampled();
    void setSampled();

    bool isBound() const { return channel_ != nullptr; }
    const PRSAnimationAsset* getAsset() const { return asset_; }
    const PRSChannel* getChannel() const { return channel_; }
    const Vector3& getSampledPosition() const { return primary_.position.value; }
    const Quaternion& getSampledRotation() const { return primary_.rotation.value; }
    const Vector3& getSampledScale() const { return primary_.scale.value; }

private:
    struct SamplingState {
        TrackCursor<Vector3> position;
        TrackCursor<Quaternion> rotation;
        TrackCursor<Vector3> scale;
    };

    void bindCursors(SamplingState& state) const;
    void sample(SamplingState& state, float t) const;
    void apply(const Vector3& position, const Quaternion& rotation, const Vector3& scale, bool reset);
    void applyBlend(float w, bool reset);
    void releaseAsset();

    PRSAnimationAsset* asset_ = nullptr;  // one reference held while set
    const PRSChannel* channel_ = nullptr;
    float rate_ = 0.0f;
    SamplingState primary_;
    SamplingState secondary_;
};

}  // namespace vell
