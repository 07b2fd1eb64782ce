#pragma once
// One playing voice of the sound device. Made by Audio::createSource and ended with release.
// Operations on a voice that has no buffer attached (never played, or stopped) do nothing,
// except play and the parameter setters.

namespace vell {

class AudioBuffer;
struct Vector3;

// What a voice needs besides its position. The sound-source description begins with these
// fields in this order, so it can be handed to setParams as it is.
struct AudioSourceParams {
    float pitch = 1.0f;
    float gain = 1.0f;
    bool looping = false;
};

class AudioSourceImpl {
public:
    // Stops the voice if it plays and deletes it.
    virtual void release() = 0;
    // Attaches the buffer (never null) and plays it from the offset in seconds; a voice that
    // already has a buffer is stopped first.
    virtual void play(AudioBuffer* buffer, float startSeconds) = 0;
    virtual void pause() = 0;
    // Continues where pause left off.
    virtual void resume() = 0;
    // Stops and forgets the attached buffer.
    virtual void stop() = 0;
    virtual void setParams(const AudioSourceParams& params) = 0;
    virtual void setTransform(const Vector3& position, const Vector3& velocity, const Vector3& direction) = 0;
    // Angles in degrees.
    virtual void setCone(float innerAngle, float outerAngle, float outerGain) = 0;
    // The gain falls off with inverse distance from the reference distance, clamped at 16 times it.
    virtual void setDistance(float referenceDistance, float rolloffFactor) = 0;
    // The voice sits at the listener and keeps its gain wherever the listener goes: a sound that
    // has no place.
    virtual void placeAtListener() = 0;

protected:
    virtual ~AudioSourceImpl() = default;
};

}  // namespace vell
