#pragma once
// One sound source of a world's AudioSystem, handed out to one component. Commands and changes are
// kept until the system's next update, which sends them to the source's voice while the current
// listener can hear the source: while its audible box overlaps the listener's box.
//
// Frame thread only.

#include "audio/AudioSourceDesc.h"
#include "core/math/BoundingBox.h"
#include "core/math/Vector3.h"

#include <cstdint>

namespace vell {

class AudioBuffer;
class AudioSourceImpl;
class AudioSystem;

class AudioSource {
public:
    enum Command : int32_t { CommandNone = 0, CommandPlay = 1, CommandPause = 2, CommandResume = 3, CommandStop = 4 };
    enum RequestedState : int32_t { RequestedPlaying = 0, RequestedPaused = 1, RequestedStopped = 2 };
    enum VoiceState : int32_t {
        VoicePlaying = 0,
        VoicePausedInaudible = 1,
        VoiceWaitingToStart = 2,
        VoicePaused = 3,
        VoiceStopped = 4,
    };

    AudioSource(const AudioSource&) = delete;
    AudioSource& operator=(const AudioSource&) = delete;

    // Stores the description and recomputes the audible box.
    void setParams(const AudioSourceDesc& desc);
    void getParams(AudioSourceDesc& desc) const { desc = desc_; }
    // Stores the place and recomputes the audible box.
    void setTransform(const Vector3& position, const Vector3& velocity, const Vector3& direction);
    // The sound to play, owned by its asset.
    void setBuffer(AudioBuffer* buffer);
    // Starts the buffer at the offset in seconds (a paused source resumes instead).
    void play(float startSeconds);
    void pause();
    void resume();
    void stop();

    const AudioSourceDesc& desc() const { return desc_; }
    const Vector3& position() const { return position_; }
    const Vector3& direction() const { return direction_; }
    // Around the position, out to where the clamped inverse-distance gain is a quarter: half-size
    // r + 3r / rolloff. A roll-off of 0 or less does not attenuate: the box is then unbounded.
    const BoundingBox& audibleBox() const { return box_; }
    Command command() const { return command_; }
    RequestedState requestedState() const { return requested_; }
    VoiceState voiceState() const { return voiceState_; }
    AudioSourceImpl* voice() const { return voice_; }

private:
    friend class AudioSystem;
    friend class AudioSelectionUser;

    AudioSource(AudioSystem* owner, const AudioSourceDesc& desc, AudioSourceImpl* voice);
    ~AudioSource() = default;

    void updateBox();
    // Queues the source for re-filing in the tree at the next update.
    void queue();

    AudioSystem* owner_;
    Vector3 position_;
    Vector3 velocity_;
    Vector3 direction_;
    BoundingBox box_;
    AudioSourceDesc desc_;
    float startOffset_ = 0.0f;
    AudioBuffer* buffer_ = nullptr;
    Command command_ = CommandNone;
    RequestedState requested_ = RequestedStopped;
    VoiceState voiceState_ = VoiceStopped;
    bool audible_ = false;
    bool paramsChanged_ = false;
    AudioSourceImpl* voice_;
    bool filed_ = false;
    bool queued_ = false;
    // Links of the system's source list and of its list of sources to re-file.
    AudioSource* previous_ = nullptr;
    AudioSource* next_ = nullptr;
    AudioSource* nextQueued_ = nullptr;
};

}  // namespace vell
