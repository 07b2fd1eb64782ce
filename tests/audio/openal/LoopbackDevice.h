#pragma once
// An OpenAL device that renders into memory: ALAudio opened on OpenAL Soft's loopback device,
// mono float output at 44100 Hz, so that levels can be measured exactly.

#include "audio/openal/ALAudio.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <cmath>
#include <memory>
#include <vector>

namespace vell::test {

inline constexpr int kLoopbackRate = 44100;

inline ALCdevice* openLoopback(void*) {
    return alcLoopbackOpenDeviceSOFT(nullptr);
}

// A context that waits (deferContext) is made by the first sound or player that needs it.
inline std::unique_ptr<ALAudio> createLoopbackAudio(bool lowQuality = false, bool deferContext = false) {
    static const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_MONO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                                        ALC_FREQUENCY, kLoopbackRate, 0};
    ALDeviceOpener opener;
    opener.open = &openLoopback;
    opener.contextAttributes = attributes;
    opener.deferContext = deferContext;
    return std::unique_ptr<ALAudio>(ALAudio::create(lowQuality, opener));
}

// The next frames of the device's output.
inline std::vector<float> render(ALAudio& audio, int frames) {
    std::vector<float> out(static_cast<size_t>(frames));
    alcRenderSamplesSOFT(audio.device(), out.data(), frames);
    return out;
}

// Root mean square of the samples from first on.
inline double rms(const std::vector<float>& samples, size_t first = 0) {
    double sum = 0.0;
    for (size_t i = first; i < samples.size(); ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return samples.size() > first ? std::sqrt(sum / static_cast<double>(samples.size() - first)) : 0.0;
}

// Mono 16-bit samples of a sine at the given frequency and amplitude.
inline std::vector<int16_t> sineSamples(int frames, double hz, double amplitude = 16000.0, int rate = kLoopbackRate) {
    std::vector<int16_t> samples(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        samples[static_cast<size_t>(i)] = static_cast<int16_t>(amplitude * std::sin(2.0 * M_PI * hz * i / rate));
    return samples;
}

}  // namespace vell::test
