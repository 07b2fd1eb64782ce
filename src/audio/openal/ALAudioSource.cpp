/*
 * Drives one OpenAL source as a voice. name_ is 0 when no source could be made, and every
 * operation checks it first. buffer_ is set by play and cleared by stop, so it also tells whether
 * there is anything to pause, resume or stop.
 */
#include "audio/openal/ALAudioSource.h"

#include "audio/AudioLimits.h"
#include "audio/openal/ALAudioBuffer.h"
#include "core/Log.h"
#include "core/math/Vector3.h"

#include <AL/al.h>

namespace vell {

ALAudioSource::ALAudioSource() {
    // Drops any earlier error, so that the check below sees only alGenSources.
    alGetError();
    ALuint name = 0;
    alGenSources(1, &name);
    if (alGetError() != AL_NO_ERROR) {
        log("OpenAL", LogError, "Unable to create source");
        return;
    }
    name_ = name;
}

ALAudioSource::~ALAudioSource() {
    if (name_ == 0) return;
    if (buffer_ != nullptr) stop();
    ALuint name = name_;
    alDeleteSources(1, &name);
    name_ = 0;
}

void ALAudioSource::play(AudioBuffer* buffer, float startSeconds) {
    if (name_ == 0) return;
    // OpenAL refuses to change the buffer of a playing or paused source, so the old sound is
    // stopped first.
    if (buffer_ != nullptr) stop();
    buffer_ = static_cast<ALAudioBuffer*>(buffer);
    alSourcei(name_, AL_BUFFER, static_cast<ALint>(buffer_->name()));
    // Set after the buffer, which the offset refers to, and before playing, so the sound starts at
    // that point.
    alSourcef(name_, AL_SEC_OFFSET, startSeconds);
    alSourcePlay(name_);
}

void ALAudioSource::pause() {
    if (name_ != 0 && buffer_ != nullptr) alSourcePause(name_);
}

void ALAudioSource::resume() {
    // alSourcePlay continues a paused source from where it halted; on one already playing it
    // starts again from the beginning.
    if (name_ != 0 && buffer_ != nullptr) alSourcePlay(name_);
}

void ALAudioSource::stop() {
    if (name_ == 0 || buffer_ == nullptr) return;
    alSourceStop(name_);
    buffer_ = nullptr;
}

void ALAudioSource::setParams(const AudioSourceParams& params) {
    if (name_ == 0) return;
    alSourcef(name_, AL_PITCH, params.pitch);
    alSourcef(name_, AL_GAIN, params.gain);
    alSourcei(name_, AL_LOOPING, params.looping ? AL_TRUE : AL_FALSE);
}

// A zero direction makes the source sound equally in all directions, and the cone then has no
// effect.
void ALAudioSource::setTransform(const Vector3& position, const Vector3& velocity, const Vector3& direction) {
    if (name_ == 0) return;
    alSource3f(name_, AL_POSITION, position.x, position.y, position.z);
    alSource3f(name_, AL_VELOCITY, velocity.x, velocity.y, velocity.z);
    alSource3f(name_, AL_DIRECTION, direction.x, direction.y, direction.z);
}

// Angles are in degrees. Full gain holds inside the inner cone, outerGain scales it outside the
// outer one, and between them it is interpolated.
void ALAudioSource::setCone(float innerAngle, float outerAngle, float outerGain) {
    if (name_ == 0) return;
    alSourcef(name_, AL_CONE_INNER_ANGLE, innerAngle);
    alSourcef(name_, AL_CONE_OUTER_ANGLE, outerAngle);
    alSourcef(name_, AL_CONE_OUTER_GAIN, outerGain);
}

void ALAudioSource::setDistance(float referenceDistance, float rolloffFactor) {
    if (name_ == 0) return;
    alSourcef(name_, AL_REFERENCE_DISTANCE, referenceDistance);
    // Under the clamped model the gain stops falling beyond this distance: a reference of 5 gives
    // 80.
    alSourcef(name_, AL_MAX_DISTANCE, kMaxDistanceFactor * referenceDistance);
    alSourcef(name_, AL_ROLLOFF_FACTOR, rolloffFactor);
}

void ALAudioSource::placeAtListener() {
    if (name_ != 0) placeSourceAtListener(name_);
}

// With the position relative, zero means the listener itself. A later setDistance would bring the
// fall-off back.
void placeSourceAtListener(uint32_t source) {
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSourcef(source, AL_ROLLOFF_FACTOR, 0.0f);
}

}  // namespace vell
