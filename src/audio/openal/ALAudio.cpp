/*
 * Opens an OpenAL device, manages its single context and makes buffers and sources on it. The
 * context is either made current at creation or tried, dropped and made again when a sound needs
 * it. makeContextCurrent is the one place that sets the context up: it applies the distance model,
 * switches Doppler off and replays the stored listener. setListener therefore works before a
 * context exists.
 */
#include "audio/openal/ALAudio.h"

#include "audio/openal/ALAudioBuffer.h"
#include "audio/openal/ALAudioSource.h"
#include "core/Log.h"
#include "core/math/Vector3.h"

#include <AL/al.h>
#include <AL/alc.h>

namespace vell {

namespace {

const char* const kModule = "ALAudio";

}  // namespace

ALAudio* ALAudio::create(bool lowQuality, const ALDeviceOpener& opener) {
    auto handles = std::make_unique<Handles>();
    handles->device = opener.open != nullptr ? opener.open(opener.user) : alcOpenDevice(nullptr);
    if (handles->device == nullptr) {
        // Common on Linux machines without sound hardware: the game runs without a device.
        log(kModule, LogError, "Error opening device");
        return nullptr;
    }
    handles->context = alcCreateContext(handles->device, opener.contextAttributes);
    if (handles->context == nullptr) {
        log(kModule, LogError, "Error creating context");
        // Handles has no destructor of its own, so the device must be closed by hand on this path.
        alcCloseDevice(handles->device);
        return nullptr;
    }
    auto* audio = new ALAudio(lowQuality ? 1 : 0, std::move(handles), opener.contextAttributes);
    // The trial context was not made current, so it can be destroyed straight away. The device
    // stays open for the later attempt.
    if (opener.deferContext) {
        alcDestroyContext(audio->handles_->context);
        audio->handles_->context = nullptr;
    } else {
        audio->makeContextCurrent();
    }
    return audio;
}

ALAudio::ALAudio(int32_t lowQuality, std::unique_ptr<Handles> handles, const int* contextAttributes)
    : lowQuality_(lowQuality), handles_(std::move(handles)) {
    if (contextAttributes == nullptr) return;
    // Steps over pairs and tests only the first of each, since a value may itself be 0. For
    // {ALC_FREQUENCY, 48000, 0} end stops at index 2 and three ints are copied, the terminator
    // included. The copy lets a deferred context be made after the caller's array is gone.
    const int* end = contextAttributes;
    while (*end != 0) end += 2;
    contextAttributes_.assign(contextAttributes, end + 1);
}

// The order matters: a context must not be current when destroyed, and a device cannot be closed
// while it still has contexts.
ALAudio::~ALAudio() {
    if (handles_->context != nullptr) {
        if (alcGetCurrentContext() == handles_->context) alcMakeContextCurrent(nullptr);
        alcDestroyContext(handles_->context);
    }
    alcCloseDevice(handles_->device);
}

bool ALAudio::makeContextCurrent() {
    if (handles_->context == nullptr) {
        // One failure is final: later calls return here without retrying or logging again.
        if (contextFailed_) return false;
        handles_->context =
            alcCreateContext(handles_->device, contextAttributes_.empty() ? nullptr : contextAttributes_.data());
        if (handles_->context == nullptr) {
            log(kModule, LogError, "Error creating context");
            contextFailed_ = true;
            return false;
        }
    } else if (alcGetCurrentContext() == handles_->context) {
        return true;
    }
    alcMakeContextCurrent(handles_->context);
    // Both settings belong to the context, so they are set after it becomes current, and again for
    // one made late.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    alDopplerFactor(0.0f);
    if (listenerSet_) applyListener();
    return true;
}

void ALAudio::setListener(const Vector3& position, const Vector3& velocity, const Vector3& forward,
                          const Vector3& up) {
    listener_[0] = position;
    listener_[1] = velocity;
    listener_[2] = forward;
    listener_[3] = up;
    listenerSet_ = true;
    // Without a context the values just wait in listener_ for makeContextCurrent.
    if (handles_->context != nullptr) applyListener();
}

void ALAudio::applyListener() {
    const Vector3& position = listener_[0];
    const Vector3& velocity = listener_[1];
    const Vector3& forward = listener_[2];
    const Vector3& up = listener_[3];
    alListener3f(AL_POSITION, position.x, position.y, position.z);
    alListener3f(AL_VELOCITY, velocity.x, velocity.y, velocity.z);
    const ALfloat orientation[6] = {forward.x, forward.y, forward.z, up.x, up.y, up.z};
    alListenerfv(AL_ORIENTATION, orientation);
}

AudioBuffer* ALAudio::createBuffer(const AudioData& data, const void* samples) {
    if (handles_->context == nullptr) makeContextCurrent();
    return new ALAudioBuffer(data, samples);
}

AudioSourceImpl* ALAudio::createSource() {
    if (handles_->context == nullptr) makeContextCurrent();
    return new ALAudioSource();
}

}  // namespace vell
