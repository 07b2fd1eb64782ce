#pragma once
// A world's sound-source manager. Once per world tick it re-files the sources that changed in an
// octree, marks every source whose audible box overlaps the current listener's box audible, runs
// each source's play state against its voice and sends the listener to the device. Sources out
// of range are paused (looping) or stopped (one-shot), and resumed or started again when they
// come back into range.
//
// The world makes one only when the sound device exists. Frame thread only; no locks.

#include "audio/AudioSourceDesc.h"
#include "core/TreeBroadphase.h"

#include <memory>

namespace vell {

class Audio;
class AudioListener;
class AudioSource;
class CoreContext;
struct Quaternion;
struct Vector3;

// Marks the sources whose boxes overlap the query box audible, the faces included.
class AudioSelectionUser : public TreeBroadphaseSelectionUser<AudioSource*> {
public:
    void objectSelected(AudioSource* source, const BoundingBox& queryBox) override;
};

class AudioSystem {
public:
    // Master gain 1, sounds enabled, no listener.
    static AudioSystem* create(CoreContext* context, Audio* device);
    // Sources and listeners are their owners' to destroy before.
    static void destroy(AudioSystem* system);
    AudioSystem(const AudioSystem&) = delete;
    AudioSystem& operator=(const AudioSystem&) = delete;

    // Once per world tick, after the postTick callbacks.
    void update();

    bool areSoundsEnabled() const { return enabled_; }
    // Master gain 1 again, sent to every heard source at the next update.
    void enableSounds();
    // Master gain 0, sent to every heard source at the next update.
    void disableSounds();

    // A new listener with an empty box; it is not current.
    AudioListener* createListener(const Vector3& position, const Vector3& velocity, const Quaternion& orientation);
    // A new source with a voice of its own; a spatial one is filed at the next update.
    AudioSource* createSource(const AudioSourceDesc& desc);
    // Stops the source's voice if it sounds, releases it and deletes the source.
    void destroySource(AudioSource* source);

    AudioListener* currentListener() const { return current_; }
    float masterGain() const { return masterGain_; }
    Audio* device() const { return device_; }
    CoreContext* context() const { return context_; }
    const TreeBroadphase<AudioSource*>& tree() const { return *tree_; }
    // The newest source first.
    AudioSource* firstSource() const { return sources_; }
    static AudioSource* nextSource(const AudioSource* source);

private:
    friend class AudioListener;
    friend class AudioSource;

    AudioSystem(CoreContext* context, Audio* device);
    ~AudioSystem();

    void queue(AudioSource* source);
    void unqueue(AudioSource* source);
    void runSource(AudioSource& source);
    void sendParams(AudioSource& source);

    CoreContext* context_;
    Audio* device_;
    std::unique_ptr<TreeBroadphase<AudioSource*>> tree_;
    AudioSource* sources_ = nullptr;
    AudioSource* queued_ = nullptr;
    AudioListener* current_ = nullptr;
    float masterGain_ = 1.0f;
    bool enabled_ = true;
    bool resendAll_ = false;
};

}  // namespace vell
