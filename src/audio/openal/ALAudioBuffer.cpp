/*
 * Uploads a sound's samples into an OpenAL buffer and deletes that buffer with the object. A name_
 * of 0 means that no buffer was obtained.
 */
#include "audio/openal/ALAudioBuffer.h"

#include "core/Log.h"

#include <AL/al.h>

namespace vell {

ALAudioBuffer::ALAudioBuffer(const AudioData& data, const void* samples) {
    ALenum format = 0;
    if (data.format == AudioFormatMono16) {
        format = AL_FORMAT_MONO16;
    } else if (data.format == AudioFormatStereo16) {
        format = AL_FORMAT_STEREO16;
    } else {
        fatal("ALAudioBuffer", "Unsupported audio format %d", data.format);
    }
    // Clears an older error, which would otherwise be taken for a failure of alGenBuffers.
    alGetError();
    ALuint name = 0;
    alGenBuffers(1, &name);
    if (alGetError() != AL_NO_ERROR) {
        log("OpenAL", LogError, "Unable to create buffer name");
        return;
    }
    name_ = name;
    // size counts bytes, not samples or frames.
    alBufferData(name_, format, samples, static_cast<ALsizei>(data.size), static_cast<ALsizei>(data.frequency));
}

ALAudioBuffer::~ALAudioBuffer() {
    if (name_ != 0) {
        ALuint name = name_;
        alDeleteBuffers(1, &name);
    }
}

}  // namespace vell
