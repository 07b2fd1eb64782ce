/*
 * Poses an entity from one channel of a keyframe animation asset. Registration fetches the asset,
 * finds the channel, binds two sets of track cursors to it and applies the pose at time 0. After
 * that nothing moves by itself: callers sample into the primary or secondary set, and the primary
 * values or a blend of both go through apply() to the entity's spatial. A null channel_ marks the
 * unbound state and turns sampling and applying into no-ops.
 */
#include "components/SpatialAnimationComponent.h"

#include "assets/Collective.h"
#include "assets/formats/PRSAnimationAsset.h"
#include "components/AnimationLimits.h"
#include "core/CoreContext.h"
#include "core/Hash.h"
#include "core/HashId.h"
#include "core/properties/PropertyDefinitions.h"
#include "scene/ComponentManager.h"
#include "scene/Entity.h"
#include "scene/EntityContext.h"
#include "scene/SpatialComponent.h"

#include <cstdio>
#include <cstring>

namespace vell {

namespace {

const NamedId& spatialAnimationId() {
    static const NamedId id("spatial-animation");
    return id;
}
const NamedId& prsAnimationTypeId() {
    static const NamedId id("PRSAnimation");
    return id;
}

// Run flag 16: entity trees are built without their animation assets.
constexpr uint32_t kRunFlagNoAnimationAssets = 16;

const Vector3 kDefaultPosition{0.0f, 0.0f, 0.0f};
const Vector3 kDefaultScale{1.0f, 1.0f, 1.0f};

// Null when the entity has no context or the context has no core, so the caller needs only one
// check. The cast is unchecked: the service under this name must be a Collective.
Collective* findCollective(const Entity* entity) {
    CoreContext* core = entity->getEntityContext() != nullptr ? entity->getEntityContext()->getCoreContext() : nullptr;
    if (core == nullptr) return nullptr;
    static const NamedId collectiveService("Collective");
    return static_cast<Collective*>(core->findService(collectiveService));
}

}  // namespace

SpatialAnimationComponent::SpatialAnimationComponent(Entity* entity, uint32_t id, const char* name)
    : Component(entity, id, name) {}

SpatialAnimationComponent::~SpatialAnimationComponent() { releaseAsset(); }

uint32_t SpatialAnimationComponent::typeId() { return spatialAnimationId().id; }

// Properties are read back by position, so the order of the add calls must match PropertyIndex.
void SpatialAnimationComponent::registerType(ComponentManager& manager) {
    manager.beginType("SpatialAnimationComponent", static_cast<int32_t>(typeId()), 0);
    manager.setFactory(&SpatialAnimationComponent::create);
    PropertyDefinitions* properties = manager.getCurrentTypeProperties();
    properties->addAssetRef("animation-asset", HashId(), static_cast<int32_t>(prsAnimationTypeId().id));
    properties->addHashId("channel-name", HashId());
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* SpatialAnimationComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new SpatialAnimationComponent(entity, instanceId, instanceName);
}

void SpatialAnimationComponent::onRegister() {
    // Marked first, so every early return below leaves the component registered but unbound.
    setRegistered();
    if ((getRunFlags() & kRunFlagNoAnimationAssets) != 0) return;
    const HashId& assetName = getProperties().value(AnimationAssetProperty).hashId();
    const HashId& channelName = getProperties().value(ChannelNameProperty).hashId();
    // The key is the name's text, hashed whole.
    HashId key;
    // The last byte of key.text is not copied and keeps what HashId's constructor left there.
    std::memcpy(key.text, assetName.text, sizeof key.text - 1);
    key.hash = hashName(key.text);

    char message[kAnimationMessageSize];
    Collective* collective = findCollective(getEntity());
    Asset* asset = collective != nullptr ? collective->getAsset(prsAnimationTypeId().id, key) : nullptr;
    asset_ = static_cast<PRSAnimationAsset*>(assetCast(asset, prsAnimationTypeId().id));
    if (asset_ == nullptr) {
        std::snprintf(message, sizeof message, "Animation asset not found: %s", assetName.text);
        logError(message);
        return;
    }
    const Animation<PRSChannel>& animation = asset_->getAnimation();
    // Only hashes are compared, and the first match wins if two channels share one.
    for (const auto& channel : animation.channels) {
        if (channel->name.hash == channelName.hash) {
            channel_ = channel.get();
            break;
        }
    }
    // The asset stays held even though nothing is bound; onUnregister() or the destructor gives it
    // back.
    if (channel_ == nullptr) {
        std::snprintf(message, sizeof message, "Animation asset '%s' doesn't have any channel named: %s",
                      assetName.text, channelName.text);
        logError(message);
        return;
    }
    // Rate and cursors must be in place before the first sample, which uses both. Both states are
    // sampled here, but only the primary one is applied.
    rate_ = animation.rate;
    bindCursors(primary_);
    bindCursors(secondary_);
    sampleTwo(0.0f, 0.0f);
    resetSampled();
}

void SpatialAnimationComponent::onUnregister() {
    // Cleared before the asset is released, because the channel belongs to the asset's animation.
    // The cursors keep their old binding, but a null channel_ stops them being sampled until the
    // next registration binds them again.
    channel_ = nullptr;
    releaseAsset();
    unregisterTicks();
}

// asset_ is cleared before the release and a second call does nothing, so onUnregister() and the
// destructor can both call this.
void SpatialAnimationComponent::releaseAsset() {
    if (asset_ == nullptr) return;
    PRSAnimationAsset* asset = asset_;
    asset_ = nullptr;
    asset->release();
}

void SpatialAnimationComponent::bindCursors(SamplingState& state) const {
    channel_->position.bind(state.position);
    channel_->rotation.bind(state.rotation);
    channel_->scale.bind(state.scale);
}

// Turns seconds into key time: at a rate of 30, t = 0.5 samples the tracks at 15. The state's
// cursors must already be bound.
void SpatialAnimationComponent::sample(SamplingState& state, float t) const {
    const float keyTime = t * rate_;
    channel_->position.sample(state.position, kDefaultPosition, keyTime);
    channel_->rotation.sample(state.rotation, kQuaternionIdentity, keyTime);
    channel_->scale.sample(state.scale, kDefaultScale, keyTime);
}

void SpatialAnimationComponent::sampleAt(float t) {
    if (channel_ == nullptr) return;
    sample(primary_, t);
}

void SpatialAnimationComponent::sampleTwo(float t1, float t2) {
    if (channel_ == nullptr) return;
    sample(primary_, t1);
    sample(secondary_, t2);
}

void SpatialAnimationComponent::apply(const Vector3& position, const Quaternion& rotation, const Vector3& scale,
                                      bool reset) {
    // Looked up on each call, so no spatial pointer is kept that could outlive its component.
    SpatialComponent* spatial = getEntity()->getSpatial();
    if (channel_ == nullptr || spatial == nullptr) return;
    if (reset)
        spatial->resetLocalPositionRotationScale(position, rotation, scale);
    else
        spatial->setLocalPositionRotationScale(position, rotation, scale);
}

// w is not clamped. With w = 0.25, primary x = 2 and secondary x = 6 give 2 * 0.75 + 6 * 0.25 = 3.
// The blend is not stored, so a later setSampled() applies the primary pose alone.
void SpatialAnimationComponent::applyBlend(float w, bool reset) {
    const float a = 1.0f - w;
    apply(primary_.position.value * a + secondary_.position.value * w,
          quaternionNlerp(primary_.rotation.value, secondary_.rotation.value, w),
          primary_.scale.value * a + secondary_.scale.value * w, reset);
}

void SpatialAnimationComponent::resetAt(float t) {
    sampleAt(t);
    resetSampled();
}

void SpatialAnimationComponent::setAt(float t) {
    sampleAt(t);
    setSampled();
}

void SpatialAnimationComponent::resetBlended(float t1, float t2, float w) {
    sampleTwo(t1, t2);
    applyBlend(w, true);
}

void SpatialAnimationComponent::setBlended(float t1, float t2, float w) {
    sampleTwo(t1, t2);
    applyBlend(w, false);
}

void SpatialAnimationComponent::resetSampled() {
    apply(primary_.position.value, primary_.rotation.value, primary_.scale.value, true);
}

void SpatialAnimationComponent::setSampled() {
    apply(primary_.position.value, primary_.rotation.value, primary_.scale.value, false);
}

}  // namespace vell
