#pragma once
// The OpenAL sound device: one output device with one context, current for the whole process
// while the device lives. Inverse distance attenuation, clamped; no Doppler effect.
//
// A context takes several MiB for its voices whether or not anything plays; a device opened with
// deferContext makes its context only when a sound first needs it (a buffer, a source, or a
// music player through makeContextCurrent), so a game without sounds keeps none of it.
//
// One thread at a time uses it, without a lock.

#include "audio/Audio.h"

#include "core/math/Vector3.h"

#include <cstdint>
#include <memory>
#include <vector>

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
    // The context is still tried once at creation, so that a device that refuses one gives no
    // device, and then let go until a sound needs it.
    bool deferContext = false;
};

class ALAudio : public Audio {
public:
    // The device with its context current (none yet with deferContext); null when the device
    // cannot be opened ("Error opening device") or the context not made ("Error creating
    // context"): the game then runs silent.
    static ALAudio* create(bool lowQuality, const ALDeviceOpener& opener = {});
    // Destroys the context and closes the device.
    ~ALAudio() override;
    ALAudio(const ALAudio&) = delete;
    ALAudio& operator=(const ALAudio&) = delete;

    bool isLowQuality() const override { return lowQuality_ != 0; }
    // Orientation is sent as forward then up.
    void setListener(const Vector3& position, const Vector3& velocity, const Vector3& forward,
                     const Vector3& up) override;
    // Both make the context first when it was deferred (and not made yet).
    AudioBuffer* createBuffer(const AudioData& data, const void* samples) override;
    AudioSourceImpl* createSource() override;
    // Makes the deferred context (once; a failure is reported once and leaves none) and makes it
    // current. False when there is none.
    bool makeContextCurrent();
    bool hasContext() const { return handles_->context != nullptr; }
    void update() override {}

    ALCdevice_struct* device() const { return handles_->device; }

private:
    struct Handles {
        ALCdevice_struct* device = nullptr;
        ALCcontext_struct* context = nullptr;
    };

    ALAudio(int32_t lowQuality, std::unique_ptr<Handles> handles, const int* contextAttributes);
    void applyListener();

    int32_t lowQuality_;
    std::unique_ptr<Handles> handles_;
    std::vector<int> contextAttributes_;  // zero-terminated; empty for none
    bool contextFailed_ = false;
    // The listener as last set, for a context made later.
    bool listenerSet_ = false;
    Vector3 listener_[4];  // position, velocity, forward, up
};

}  // namespace vell
