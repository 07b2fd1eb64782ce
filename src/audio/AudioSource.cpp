/*
 * Records what a component asks of a sound and leaves the acting to AudioSystem, which reads these
 * fields when it runs the source and then clears the command and the change flag. Only one command
 * is kept, so the last call before that wins.
 */
#include "audio/AudioSource.h"

#include "audio/AudioSystem.h"

#include <limits>

namespace vell {

AudioSource::AudioSource(AudioSystem* owner, const AudioSourceDesc& desc, AudioSourceImpl* voice)
    : owner_(owner), desc_(desc), voice_(voice) {}

void AudioSource::setParams(const AudioSourceDesc& desc) {
    desc_ = desc;
    paramsChanged_ = true;
    updateBox();
    queue();
}

void AudioSource::setTransform(const Vector3& position, const Vector3& velocity, const Vector3& direction) {
    position_ = position;
    velocity_ = velocity;
    direction_ = direction;
    paramsChanged_ = true;
    updateBox();
    queue();
}

// A play needs the buffer by the time the system runs the source: a command found without one is
// dropped, not kept for later.
void AudioSource::setBuffer(AudioBuffer* buffer) {
    buffer_ = buffer;
    paramsChanged_ = true;
}

void AudioSource::play(float startSeconds) {
    command_ = CommandPlay;
    startOffset_ = startSeconds;
    paramsChanged_ = true;
}

void AudioSource::pause() {
    command_ = CommandPause;
    paramsChanged_ = true;
}

void AudioSource::resume() {
    command_ = CommandResume;
    paramsChanged_ = true;
}

void AudioSource::stop() {
    command_ = CommandStop;
    paramsChanged_ = true;
}

void AudioSource::updateBox() {
    const float r = desc_.referenceDistance;
    const float f = desc_.rolloffFactor;
    // Written as a negation so that a NaN roll-off also lands here.
    if (!(f > 0.0f)) {
        // No roll-off means no attenuation: heard at any distance (and never a division by zero).
        const float inf = std::numeric_limits<float>::infinity();
        box_ = BoundingBox::fromMinMax({-inf, -inf, -inf}, {inf, inf, inf});
        return;
    }
    // The gain at distance d is r / (r + f(d - r)), which is a quarter at d = r + 3r / f. With r =
    // 2 and f = 1.5 the half-size is 2 + 6 / 1.5 = 6.
    const float h = r + (4.0f * r - r) / f;
    box_ = BoundingBox::fromMinMax(position_ - Vector3{h, h, h}, position_ + Vector3{h, h, h});
}

void AudioSource::queue() {
    owner_->queue(this);
}

}  // namespace vell
