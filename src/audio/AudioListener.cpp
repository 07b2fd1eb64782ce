/*
 * Keeps a listener's place and the box with which the system searches its source tree, and records
 * in the owning system which listener is current. Changes made here take effect when the system
 * next updates.
 */
#include "audio/AudioListener.h"

#include "audio/AudioLimits.h"
#include "audio/AudioSystem.h"

namespace vell {

AudioListener::AudioListener(AudioSystem* owner, Audio* device, const Vector3& position, const Vector3& velocity,
                             const Quaternion& orientation)
    : owner_(owner), device_(device), position_(position), velocity_(velocity), orientation_(orientation) {}

void AudioListener::setTransform(const Vector3& position, const Vector3& velocity, const Quaternion& orientation) {
    position_ = position;
    velocity_ = velocity;
    orientation_ = orientation;
    const Vector3 half{kListenerBoxHalfSize, kListenerBoxHalfSize, kListenerBoxHalfSize};
    box_ = BoundingBox::fromMinMax(position - half, position + half);
}

void AudioListener::makeCurrent() {
    owner_->current_ = this;
}

bool AudioListener::isCurrent() const {
    return owner_->current_ == this;
}

void AudioListener::destroy() {
    // Cleared before the delete because the system's update follows this pointer; when another
    // listener is current it stays so.
    if (owner_->current_ == this) owner_->current_ = nullptr;
    delete this;
}

}  // namespace vell
