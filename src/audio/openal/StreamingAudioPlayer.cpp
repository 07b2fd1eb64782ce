/*
 * Plays one track through an OpenAL source by passing a fixed set of buffers between free_ and the
 * source's queue. After a successful load, play empties the queue, seeks and fills it; from then
 * on step takes back the buffers already heard, refills them from the decoder and notices the end.
 * step runs on the worker or is called from outside, so the mutex guards the decoder, the queue
 * and the track's state.
 */
#include "audio/openal/StreamingAudioPlayer.h"

#include "audio/openal/ALAudio.h"
#include "audio/openal/ALAudioSource.h"
#include "core/Log.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <chrono>

namespace vell {

StreamingAudioPlayer::StreamingAudioPlayer(bool withWorker) {
    // Without a context there is no sound device: the game runs silent, as was said when the
    // device failed, and the player idles without a word.
    ALuint source = 0;
    if (alcGetCurrentContext() != nullptr) {
        // Clears any older error, so that the check below sees only that of alGenSources.
        alGetError();
        alGenSources(1, &source);
        if (alGetError() != AL_NO_ERROR) {
            source = 0;
            log("OpenAL", LogError, "Unable to create source");
        }
    }
    if (source != 0) {
        source_ = source;
        ALuint buffers[kBufferCount] = {};
        alGenBuffers(kBufferCount, buffers);
        for (int i = 0; i < kBufferCount; ++i) {
            buffers_[i] = buffers[i];
            free_.push_back(buffers[i]);
        }
        placeSourceAtListener(source_);
    }
    // Started last, because run uses the source and the buffers made above.
    if (withWorker) worker_ = std::thread(&StreamingAudioPlayer::run, this);
}

StreamingAudioPlayer::~StreamingAudioPlayer() {
    {
        // Set under the mutex so that the worker cannot miss the wake between testing quit_ and
        // going to sleep.
        std::lock_guard<std::mutex> hold(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    // The worker must be gone before the source and buffers it uses are deleted.
    if (worker_.joinable()) worker_.join();
    if (source_ != 0) {
        // OpenAL refuses to delete buffers that are still attached to a source.
        clearQueue();
        ALuint source = source_;
        alDeleteSources(1, &source);
        alDeleteBuffers(kBufferCount, reinterpret_cast<ALuint*>(buffers_));
    }
}

void StreamingAudioPlayer::run() {
    std::unique_lock<std::mutex> hold(mutex_);
    while (!quit_) {
        wake_.wait_for(hold, std::chrono::milliseconds(kStepMilliseconds), [this] { return quit_.load(); });
        if (quit_) break;
        // step takes the same mutex, which is not recursive, so holding it here would deadlock.
        hold.unlock();
        step();
        hold.lock();
    }
}

void StreamingAudioPlayer::clearQueue() {
    // The source has to be stopped first: OpenAL does not let the buffer of a playing source be
    // changed. Setting buffer 0 then releases the whole queue, so every buffer is free again.
    alSourceStop(source_);
    alSourcei(source_, AL_BUFFER, 0);
    free_.assign(buffers_, buffers_ + kBufferCount);
}

bool StreamingAudioPlayer::load(const char* path) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (source_ != 0) clearQueue();
    active_ = false;
    paused_ = false;
    // A file that cannot be decoded leaves no track; isPlaying is then false.
    hasTrack_ = decoder_.open(path);
    if (hasTrack_) {
        // At 44100 Hz one buffer holds 4410 frames, which is 8820 samples in stereo.
        const size_t frames = static_cast<size_t>(decoder_.rate()) * kBufferMilliseconds / 1000;
        block_.assign(frames * decoder_.channels(), 0);
    }
    return hasTrack_;
}

float StreamingAudioPlayer::duration() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return hasTrack_ ? static_cast<float>(decoder_.duration()) : 0.0f;
}

void StreamingAudioPlayer::setVolume(float volume) {
    if (source_ != 0) alSourcef(source_, AL_GAIN, volume);
}

void StreamingAudioPlayer::play(bool loop, float start) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!hasTrack_ || source_ == 0) return;
    clearQueue();
    decoder_.seek(start);
    loop_ = loop;
    paused_ = false;
    decodedAll_ = false;
    active_ = true;
    playing_ = true;
    // Filled before alSourcePlay, since a source started with an empty queue stops at once.
    fill();
    alSourcePlay(source_);
}

void StreamingAudioPlayer::pause() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!hasTrack_ || source_ == 0) return;
    paused_ = true;
    alSourcePause(source_);
}

void StreamingAudioPlayer::resume() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!hasTrack_ || source_ == 0) return;
    playing_ = true;
    paused_ = false;
    // After a stop or the track's end there is no queue to carry on with.
    if (!active_) return;
    alSourcePlay(source_);
}

void StreamingAudioPlayer::stop() {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!hasTrack_ || source_ == 0) return;
    clearQueue();
    active_ = false;
    paused_ = false;
}

bool StreamingAudioPlayer::isPlaying() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return hasTrack_ && playing_;
}

void StreamingAudioPlayer::fill() {
    while (!free_.empty() && !decodedAll_) {
        const size_t capacity = block_.size() / decoder_.channels();
        size_t frames = decoder_.read(block_.data(), capacity);
        // Tops up the same block, so a loop leaves no gap and a short track may repeat within it:
        // 1000 frames fill a block of 4410 four times over, plus 410 frames of a fifth pass.
        while (frames < capacity && loop_) {
            // Loops by seeking back to the start; a track that gives nothing then has ended.
            if (!decoder_.seek(0.0)) break;
            const size_t more = decoder_.read(block_.data() + frames * decoder_.channels(), capacity - frames);
            if (more == 0) break;
            frames += more;
        }
        // A block left short means no more will come; what it holds is still queued below.
        if (frames < capacity) decodedAll_ = true;
        if (frames == 0) break;
        const ALuint buffer = free_.back();
        free_.pop_back();
        const ALenum format = decoder_.channels() == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
        // OpenAL copies the samples, so block_ can be reused for the next buffer straight away.
        alBufferData(buffer, format, block_.data(), static_cast<ALsizei>(frames * decoder_.channels() * sizeof(int16_t)),
                     decoder_.rate());
        alSourceQueueBuffers(source_, 1, &buffer);
    }
}

void StreamingAudioPlayer::step() {
    std::lock_guard<std::mutex> hold(mutex_);
    // Without the paused_ test, the restart below would set a paused source playing again.
    if (!active_ || paused_ || source_ == 0) return;
    ALint processed = 0;
    alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
    for (ALint i = 0; i < processed; ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(source_, 1, &buffer);
        free_.push_back(buffer);
    }
    fill();
    ALint queued = 0;
    ALint state = AL_STOPPED;
    alGetSourcei(source_, AL_BUFFERS_QUEUED, &queued);
    alGetSourcei(source_, AL_SOURCE_STATE, &state);
    if (queued > 0 && state != AL_PLAYING) {
        // Ran dry before the queue was topped up: carry on.
        alSourcePlay(source_);
    } else if (queued == 0 && decodedAll_) {
        // Everything decoded has been heard: the track has ended by itself.
        active_ = false;
        playing_ = false;
    }
}

AudioPlayer* StreamingAudioPlayerFactory::create(CoreContext*) {
    // The player's constructor makes its source only if a context is current, so this has to come
    // first.
    if (device_ != nullptr) device_->makeContextCurrent();
    return new StreamingAudioPlayer(withWorker_);
}

}  // namespace vell
