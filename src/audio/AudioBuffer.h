#pragma once
// One block of PCM samples held by the sound device. Made by Audio::createBuffer and ended with
// release; it must outlive every voice that plays it.

namespace vell {

class AudioBuffer {
public:
    // Deletes the buffer.
    virtual void release() = 0;

protected:
    virtual ~AudioBuffer() = default;
};

}  // namespace vell
