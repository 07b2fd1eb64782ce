#pragma once
// A music player with one loaded track, streamed from a compressed file outside the sound device's
// sources. Used by the thread that runs the engine frame.

namespace vell {

class AudioPlayer {
public:
    virtual ~AudioPlayer() = default;
    // Replaces the loaded track; a file that cannot be played leaves the player without one, and
    // false.
    virtual bool load(const char* path) = 0;
    // The track's length in seconds; 0 without a track.
    virtual float duration() const = 0;
    virtual void setVolume(float volume) = 0;
    virtual void prepareToPlay() = 0;
    // From start seconds; a looping track repeats until stopped.
    virtual void play(bool loop, float start) = 0;
    virtual void pause() = 0;
    // Continues where pause left off.
    virtual void resume() = 0;
    virtual void stop() = 0;
    // Set by play and resume; cleared only when the track ends by itself (pause and stop keep it).
    // False without a track.
    virtual bool isPlaying() const = 0;
};

}  // namespace vell
