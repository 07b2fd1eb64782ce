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
        alcCloseDevice(handles->device);
        return nullptr;
    }
    alcMakeContextCurrent(handles->context);
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    alDopplerFactor(0.0f);
    return new ALAudio(lowQuality ? 1 : 0, std::move(handles));
}

ALAudio::ALAudio(int32_t lowQuality, std::unique_ptr<Handles> handles)
    : lowQuality_(lowQuality), handles_(std::move(handles)) {}

ALAudio::~ALAudio() {
    if (alcGetCurrentContext() == handles_->context) alcMakeContextCurrent(nullptr);
    alcDestroyContext(handles_->context);
    alcCloseDevice(handles_->device);
}

void ALAudio::setListener(const Vector3& position, const Vector3& velocity, const Vector3& forward,
                          const Vector3& up) {
    alListener3f(AL_POSITION, position.x, position.y, position.z);
    alListener3f(AL_VELOCITY, velocity.x, velocity.y, velocity.z);
    const ALfloat orientation[6] = {forward.x, forward.y, forward.z, up.x, up.y, up.z};
    alListenerfv(AL_ORIENTATION, orientation);
}

AudioBuffer* ALAudio::createBuffer(const AudioData& data, const void* samples) {
    return new ALAudioBuffer(data, samples);
}

AudioSourceImpl* ALAudio::createSource() {
    return new ALAudioSource();
}

}  // namespace vell
