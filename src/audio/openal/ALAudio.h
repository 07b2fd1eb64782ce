#pragma once
// The OpenAL sound device: one output device with one context, current for the whole process
// while the device lives. Inverse distance attenuation, clamped; no Doppler effect.
//
// One thread at a time uses it, without a lock.

#include "audio/Audio.h"

#include <cstdint>
#include <memory>

// OpenAL's device and context records (ALCdevice, ALCcontext).
struct ALCdevice_struct;
struct ALCcontext_struct;

namespace vell {

// How the device is opened: the default output when open is null; tests hand a loopback device
// and the context attributes it needs.
struct ALDeviceOpener {
    ALCdevice_struct* (*open)(void* user) = nullptr;
    void* user = nullptr;
    const int* contextAttributes = nullptr;  // zero-terminated pairs; null for none
};

class ALAudio : public Audio {
public:
    // The device with its context current; null when the device cannot be opened ("Error opening
    // device") or the context not made ("Error creating context"): the game then runs silent.
    static ALAudio* create(bool lowQuality, const ALDeviceOpener& opener = {});
    // Destroys the context and closes the device.
    ~ALAudio() override;
    ALAudio(const ALAudio&) = delete;
    ALAudio& operator=(const ALAudio&) = delete;

    bool isLowQuality() const override { return lowQuality_ != 0; }
    // Orientation is sent as forward then up.
    void setListener(const Vector3& position, const Vector3& velocity, const Vector3& forward,
                     const Vector3& up) override;
    AudioBuffer* createBuffer(const AudioData& data, const void* samples) override;
    AudioSourceImpl* createSource() override;
    void update() override {}

    ALCdevice_struct* device() const { return handles_->device; }

private:
    struct Handles {
        ALCdevice_struct* device = nullptr;
        ALCcontext_struct* context = nullptr;
    };

    ALAudio(int32_t lowQuality, std::unique_ptr<Handles> handles);

    int32_t lowQuality_;
    std::unique_ptr<Handles> handles_;
};

}  // namespace vell
