#pragma once
// The music player of the OpenAL device: decodes its track with MusicDecoder into a streaming
// source of its own (a few queued buffers of about 100 ms, relative to the listener at its origin,
// not attenuated) on the device's current context. A worker thread tops the queue up every 20 ms,
// restarts a source that ran dry, loops by seeking back to the start and notes a natural end.
// The worker starts after the player is built and is joined before it goes.
//
// Frame thread for every operation; the worker shares the decoder and the queue under a mutex.
// setVolume takes no lock.

#include "audio/AudioPlayer.h"
#include "audio/AudioPlayerFactory.h"
#include "audio/openal/MusicDecoder.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace vell {

class ALAudio;

class StreamingAudioPlayer : public AudioPlayer {
public:
    // Buffers queued on the source.
    static constexpr int kBufferCount = 4;
    // Milliseconds of sound in one buffer.
    static constexpr int kBufferMilliseconds = 100;
    // Milliseconds between two steps of the worker.
    static constexpr int kStepMilliseconds = 20;

    // withWorker false: nobody steps the player but the caller (loopback tests render and step
    // in turn).
    explicit StreamingAudioPlayer(bool withWorker = true);
    ~StreamingAudioPlayer() override;
    StreamingAudioPlayer(const StreamingAudioPlayer&) = delete;
    StreamingAudioPlayer& operator=(const StreamingAudioPlayer&) = delete;

    bool load(const char* path) override;
    float duration() const override;
    void setVolume(float volume) override;
    void prepareToPlay() override {}
    void play(bool loop, float start) override;
    void pause() override;
    void resume() override;
    void stop() override;
    bool isPlaying() const override;

    // One decode-and-queue step, as the worker runs it.
    void step();
    // The AL source name; 0 when none could be had (none is sought without a current context).
    uint32_t sourceName() const { return source_; }

private:
    void run();
    // Unqueues every buffer and stops the source; lock held.
    void clearQueue();
    // Decodes into free buffers and queues them; lock held.
    void fill();

    uint32_t source_ = 0;
    uint32_t buffers_[kBufferCount] = {};
    std::vector<uint32_t> free_;       // buffers not queued
    std::vector<int16_t> block_;       // one buffer's samples
    MusicDecoder decoder_;
    mutable std::mutex mutex_;
    bool hasTrack_ = false;
    bool active_ = false;              // the queue is being kept full
    bool paused_ = false;
    bool loop_ = false;
    bool decodedAll_ = false;          // the track's last samples are queued
    // Set by play and resume, cleared by the track's natural end (on the worker).
    std::atomic<bool> playing_{false};
    std::atomic<bool> quit_{false};
    std::condition_variable wake_;
    std::thread worker_;
};

class StreamingAudioPlayerFactory : public AudioPlayerFactory {
public:
    explicit StreamingAudioPlayerFactory(bool withWorker = true) : withWorker_(withWorker) {}
    // The device whose context players use: made current (and made, when deferred) before a
    // player takes its source. Without one, players use whatever context is current.
    void setDevice(ALAudio* device) { device_ = device; }
    // A player on the current OpenAL context; the core context is ignored.
    AudioPlayer* create(CoreContext* context) override;

private:
    bool withWorker_;
    ALAudio* device_ = nullptr;
};

}  // namespace vell
