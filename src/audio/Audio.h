#pragma once
// The sound device: the one object through which the engine reaches the sound hardware. The game
// application makes one at start-up and the engine context registers it as the service
// "AudioManager" and deletes it at the end. Used by one thread at a time, without a lock.

#include <cstdint>

namespace vell {

class AudioBuffer;
class AudioSourceImpl;
struct Vector3;

enum AudioFormat : int32_t {
    AudioFormatMono16 = 0,
    AudioFormatStereo16 = 1,
    AudioFormatNone = 2,  // an asset that has not loaded
};

// A block of signed 16-bit samples in the machine's order; stereo interleaved, left first.
struct AudioData {
    int32_t format = AudioFormatNone;
    uint32_t size = 0;       // bytes
    uint32_t frequency = 0;  // samples per second per channel
};

class Audio {
public:
    virtual ~Audio() = default;
    virtual bool isLowQuality() const = 0;
    virtual void setListener(const Vector3& position, const Vector3& velocity, const Vector3& forward,
                             const Vector3& up) = 0;
    // Copies the samples before it returns. A format other than mono or stereo 16-bit is fatal.
    virtual AudioBuffer* createBuffer(const AudioData& data, const void* samples) = 0;
    virtual AudioSourceImpl* createSource() = 0;
    // Once after each world sound update.
    virtual void update() = 0;
};

}  // namespace vell
