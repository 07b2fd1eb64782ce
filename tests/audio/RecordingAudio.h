/*
 * Stands in for a real sound backend so that tests can check what was asked of it. Voices append
 * their calls to the device's shared list, while listener values, updates and buffers are kept in
 * plain fields and counters. Buffers and voices hold a reference to the device and write to it
 * even when released, so the device must outlive them.
 */
#pragma once
// A sound device that plays nothing and records every call made on it, its buffers and its
// voices, as lines like "v2 play b1 0.5" in one list, for the manager and component tests.

#include "audio/Audio.h"
#include "audio/AudioBuffer.h"
#include "audio/AudioSourceImpl.h"
#include "core/math/Vector3.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace vell::test {

class RecordingAudio;

// Keeps its own copy of the samples, so the caller may free them after createBuffer(). Without
// samples the bytes stay zero, and memcpy is not called on a null pointer.
class RecordedBuffer : public AudioBuffer {
public:
    RecordedBuffer(RecordingAudio& owner, int id, const AudioData& data, const void* samples)
        : owner(owner), id(id), data(data), bytes(data.size) {
        if (data.size != 0 && samples != nullptr) std::memcpy(bytes.data(), samples, data.size);
    }
    void release() override;

    RecordingAudio& owner;
    int id;
    AudioData data;
    std::vector<uint8_t> bytes;
};

class RecordedVoice : public AudioSourceImpl {
public:
    RecordedVoice(RecordingAudio& owner, int id) : owner(owner), id(id) {}
    void release() override;
    void play(AudioBuffer* buffer, float startSeconds) override {
        // The buffer must be one made by a RecordingAudio; its number goes into the line.
        record("play b" + std::to_string(static_cast<RecordedBuffer*>(buffer)->id) + " " + number(startSeconds));
    }
    void pause() override { record("pause"); }
    void resume() override { record("resume"); }
    void stop() override { record("stop"); }
    void setParams(const AudioSourceParams& p) override {
        params = p;
        record("params " + number(p.pitch) + " " + number(p.gain) + (p.looping ? " loop" : " once"));
    }
    // The line carries no values; a test reads them from the fields.
    void setTransform(const Vector3& p, const Vector3& v, const Vector3& d) override {
        position = p;
        velocity = v;
        direction = d;
        record("transform");
    }
    void setCone(float inner, float outer, float outerGain) override {
        record("cone " + number(inner) + " " + number(outer) + " " + number(outerGain));
    }
    void setDistance(float reference, float rolloff) override {
        record("distance " + number(reference) + " " + number(rolloff));
    }
    void placeAtListener() override { record("at listener"); }

    // %g drops trailing zeros, so 360 and 0.5 read just like that in expected lines. It keeps six
    // significant digits, so closer differences do not show.
    static std::string number(float value) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
        return text;
    }
    void record(const std::string& call);

    RecordingAudio& owner;
    int id;
    AudioSourceParams params;
    Vector3 position, velocity, direction;
};

class RecordingAudio : public Audio {
public:
    explicit RecordingAudio(bool lowQuality = false) : lowQuality(lowQuality) {}
    bool isLowQuality() const override { return lowQuality; }
    void setListener(const Vector3& p, const Vector3& v, const Vector3& f, const Vector3& u) override {
        listenerPosition = p;
        listenerVelocity = v;
        listenerForward = f;
        listenerUp = u;
        ++listenerUpdates;
    }
    AudioBuffer* createBuffer(const AudioData& data, const void* samples) override {
        ++liveBuffers;
        // Numbers start at 1 and are not reused after a release, unlike the live count, which goes
        // down again.
        auto* buffer = new RecordedBuffer(*this, ++bufferCount, data, samples);
        // Not owned: valid only until that buffer is released.
        lastBuffer = buffer;
        return buffer;
    }
    AudioSourceImpl* createSource() override {
        ++liveVoices;
        auto* voice = new RecordedVoice(*this, ++voiceCount);
        lastVoice = voice;
        return voice;
    }
    void update() override { ++updates; }

    // The recorded calls of one voice, without its prefix.
    std::vector<std::string> callsOf(int voice) const {
        // The space ends the number, so "v1 " does not match a line of voice 12.
        const std::string prefix = "v" + std::to_string(voice) + " ";
        std::vector<std::string> result;
        for (const std::string& call : calls)
            if (call.rfind(prefix, 0) == 0) result.push_back(call.substr(prefix.size()));
        return result;
    }

    bool lowQuality;
    // Grows until a test clears it.
    std::vector<std::string> calls;
    Vector3 listenerPosition, listenerVelocity, listenerForward, listenerUp;
    int listenerUpdates = 0;
    int updates = 0;
    int bufferCount = 0;
    int voiceCount = 0;
    int liveBuffers = 0;
    int liveVoices = 0;
    RecordedBuffer* lastBuffer = nullptr;
    RecordedVoice* lastVoice = nullptr;
};

// The bodies stand here because they need the complete RecordingAudio. Each release deletes the
// object, so the device is updated first and the pointer must not be used afterwards.
inline void RecordedBuffer::release() {
    --owner.liveBuffers;
    delete this;
}
inline void RecordedVoice::release() {
    record("release");
    --owner.liveVoices;
    delete this;
}
inline void RecordedVoice::record(const std::string& call) {
    owner.calls.push_back("v" + std::to_string(id) + " " + call);
}

}  // namespace vell::test
