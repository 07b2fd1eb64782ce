#pragma once
// One OpenAL buffer holding a copy of a sound's 16-bit samples.

#include "audio/Audio.h"
#include "audio/AudioBuffer.h"

#include <cstdint>

namespace vell {

class ALAudioBuffer : public AudioBuffer {
public:
    // Uploads the samples; a format other than mono or stereo 16-bit is fatal. When no buffer name
    // can be had ("Unable to create buffer name") the buffer holds nothing and plays silent.
    ALAudioBuffer(const AudioData& data, const void* samples);
    ALAudioBuffer(const ALAudioBuffer&) = delete;
    ALAudioBuffer& operator=(const ALAudioBuffer&) = delete;

    void release() override { delete this; }
    // 0 when none.
    uint32_t name() const { return name_; }

private:
    ~ALAudioBuffer() override;

    uint32_t name_ = 0;
};

}  // namespace vell
