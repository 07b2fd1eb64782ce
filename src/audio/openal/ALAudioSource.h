#pragma once
// One OpenAL source: a voice that plays one attached buffer at a time. When no source name can be
// had ("Unable to create source") every operation does nothing.

#include "audio/AudioSourceImpl.h"

#include <cstdint>

namespace vell {

class ALAudioBuffer;

// Puts the OpenAL source (a name) at the listener, relative to it and without distance fall-off:
// heard as it is wherever the listener stands.
void placeSourceAtListener(uint32_t source);

class ALAudioSource : public AudioSourceImpl {
public:
    ALAudioSource();
    ALAudioSource(const ALAudioSource&) = delete;
    ALAudioSource& operator=(const ALAudioSource&) = delete;

    void release() override { delete this; }
    void play(AudioBuffer* buffer, float startSeconds) override;
    void pause() override;
    void resume() override;
    void stop() override;
    void setParams(const AudioSourceParams& params) override;
    void setTransform(const Vector3& position, const Vector3& velocity, const Vector3& direction) override;
    void setCone(float innerAngle, float outerAngle, float outerGain) override;
    // The maximum distance is 16 times the reference distance.
    void setDistance(float referenceDistance, float rolloffFactor) override;
    void placeAtListener() override;

    // 0 when none.
    uint32_t name() const { return name_; }
    ALAudioBuffer* attachedBuffer() const { return buffer_; }

private:
    ~ALAudioSource() override;

    ALAudioBuffer* buffer_ = nullptr;
    uint32_t name_ = 0;
};

}  // namespace vell
