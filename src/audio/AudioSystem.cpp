/*
 * Runs a world's sounds. An update first re-files moved sources in a tree, then marks those whose
 * boxes meet the current listener's box, and last brings each source's voice into line with what
 * was asked of it. Sources carry their own commands, flags and list links, so the system holds
 * only list heads, the tree and the settings shared by all voices. The marking must come before
 * the sources are run, because running a source consumes its mark.
 */
#include "audio/AudioSystem.h"

#include "audio/Audio.h"
#include "audio/AudioLimits.h"
#include "audio/AudioListener.h"
#include "audio/AudioSource.h"
#include "audio/AudioSourceImpl.h"
#include "core/math/Matrix44.h"
#include "core/math/Rotation.h"

namespace vell {

void AudioSelectionUser::objectSelected(AudioSource* source, const BoundingBox& queryBox) {
    const BoundingBox& box = source->box_;
    if (!box.valid) return;
    // Overlap is tested on all three axes, and boxes that only touch count as overlapping. A NaN
    // bound fails the comparison and leaves the source unheard.
    for (int a = 0; a < 3; ++a)
        if (!(box.min[a] <= queryBox.max[a] && queryBox.min[a] <= box.max[a])) return;
    source->audible_ = true;
}

AudioSystem* AudioSystem::create(CoreContext* context, Audio* device) {
    return new AudioSystem(context, device);
}

void AudioSystem::destroy(AudioSystem* system) {
    delete system;
}

AudioSystem::AudioSystem(CoreContext* context, Audio* device) : context_(context), device_(device) {
    const Vector3 half{kAudioTreeHalfSize, kAudioTreeHalfSize, kAudioTreeHalfSize};
    tree_ = std::make_unique<TreeBroadphase<AudioSource*>>(BoundingBox::fromMinMax(-half, half), kAudioTreeMinNodeSize);
}

AudioSystem::~AudioSystem() = default;

AudioSource* AudioSystem::nextSource(const AudioSource* source) {
    return source->next_;
}

void AudioSystem::enableSounds() {
    if (enabled_) return;
    enabled_ = true;
    masterGain_ = 1.0f;
    resendAll_ = true;
}

// Voices are not stopped: the master gain of 0 multiplies a source's own gain when parameters are
// sent, so sounds run on silently and keep their position.
void AudioSystem::disableSounds() {
    if (!enabled_) return;
    enabled_ = false;
    masterGain_ = 0.0f;
    resendAll_ = true;
}

AudioListener* AudioSystem::createListener(const Vector3& position, const Vector3& velocity,
                                           const Quaternion& orientation) {
    return new AudioListener(this, device_, position, velocity, orientation);
}

AudioSource* AudioSystem::createSource(const AudioSourceDesc& desc) {
    AudioSourceImpl* voice = device_->createSource();
    if (desc.nonSpatial && voice != nullptr) voice->placeAtListener();
    auto* source = new AudioSource(this, desc, voice);
    source->next_ = sources_;
    if (sources_ != nullptr) sources_->previous_ = source;
    sources_ = source;
    // A source without a place needs no filing here, since runSource counts it as heard whatever
    // the tree says.
    if (!desc.nonSpatial) queue(source);
    return source;
}

// The source list, the re-file queue and the tree all hold plain pointers to the source, so it
// must leave all three before it is deleted.
void AudioSystem::destroySource(AudioSource* source) {
    if (source->previous_ != nullptr) {
        source->previous_->next_ = source->next_;
    } else {
        sources_ = source->next_;
    }
    if (source->next_ != nullptr) source->next_->previous_ = source->previous_;
    if (source->queued_) unqueue(source);
    if (source->filed_) tree_->remove(source);
    const AudioSource::VoiceState state = source->voiceState_;
    if (state == AudioSource::VoicePlaying || state == AudioSource::VoicePausedInaudible ||
        state == AudioSource::VoicePaused)
        source->voice_->stop();
    source->voice_->release();
    delete source;
}

void AudioSystem::queue(AudioSource* source) {
    // A source moved several times between updates is queued once. Pushing the head again would
    // link it to itself, and the loop in update would never end.
    if (source->queued_) return;
    source->queued_ = true;
    source->nextQueued_ = queued_;
    queued_ = source;
}

void AudioSystem::unqueue(AudioSource* source) {
    // Walks the links rather than the sources, so removing the head needs no separate case.
    for (AudioSource** link = &queued_; *link != nullptr; link = &(*link)->nextQueued_) {
        if (*link == source) {
            *link = source->nextQueued_;
            break;
        }
    }
    source->queued_ = false;
    source->nextQueued_ = nullptr;
}

void AudioSystem::update() {
    while (queued_ != nullptr) {
        AudioSource* source = queued_;
        queued_ = source->nextQueued_;
        source->nextQueued_ = nullptr;
        source->queued_ = false;
        // The first filing adds the source to the tree; later ones move the entry it already has.
        if (source->filed_) {
            tree_->update(source, source->box_);
        } else {
            tree_->add(source, source->box_);
            source->filed_ = true;
        }
    }
    // Without a current listener no source is run: commands and changes wait in the sources, and
    // voices already playing carry on as they are.
    if (current_ != nullptr) {
        AudioSelectionUser selection;
        tree_->select(current_->box_, selection);
        for (AudioSource* source = sources_; source != nullptr; source = source->next_) {
            // Counts all sources as changed, so that a heard voice already playing gets the new
            // master gain although its own parameters are the same.
            if (resendAll_) source->paramsChanged_ = true;
            runSource(*source);
        }
        // An unrotated listener gives the identity matrix, so its forward is +Y (0, 1, 0) and its
        // up is +Z (0, 0, 1).
        const Matrix44 m = quaternionToMatrix44(current_->orientation_);
        const Vector3 forward{m[4], m[5], m[6]};
        const Vector3 up{m[8], m[9], m[10]};
        device_->setListener(current_->position_, current_->velocity_, forward, up);
    }
    device_->update();
    resendAll_ = false;
}

void AudioSystem::sendParams(AudioSource& source) {
    AudioSourceImpl* voice = source.voice_;
    const AudioSourceDesc& d = source.desc_;
    voice->setParams({d.pitch, d.gain * masterGain_, d.looping});
    // The voice was put at the listener when it was created; sending a transform would give it a
    // place.
    if (d.nonSpatial) return;
    voice->setTransform(source.position_, source.velocity_, source.direction_);
    voice->setCone(d.coneInnerAngle, d.coneOuterAngle, d.coneOuterGain);
    voice->setDistance(d.referenceDistance, d.rolloffFactor);
}

// Works in two steps: the command changes the requested state, then the pair of requested state
// and voice state decides the calls on the voice. For example, a loop played out of earshot goes
// from stopped to waiting, starts when the listener comes near, is paused as inaudible when the
// listener leaves, and resumes on return.
void AudioSystem::runSource(AudioSource& s) {
    using S = AudioSource;
    const bool heard = s.audible_ || s.desc_.nonSpatial;
    const bool playCommand = s.command_ == S::CommandPlay && s.buffer_ != nullptr;
    if (s.buffer_ != nullptr) {
        switch (s.command_) {
            case S::CommandPlay: s.requested_ = S::RequestedPlaying; break;
            case S::CommandPause:
                // Pause acts only on a playing request and resume only on a paused one, so a
                // resume after a stop starts nothing.
                if (s.requested_ == S::RequestedPlaying) s.requested_ = S::RequestedPaused;
                break;
            case S::CommandResume:
                if (s.requested_ == S::RequestedPaused) s.requested_ = S::RequestedPlaying;
                break;
            case S::CommandStop: s.requested_ = S::RequestedStopped; break;
            case S::CommandNone: break;
        }
    }
    const auto start = [&] {
        if (s.buffer_ == nullptr) return;
        // Sent before play so that the sound begins with the right gain and place.
        sendParams(s);
        s.voice_->play(s.buffer_, s.startOffset_);
        s.voiceState_ = S::VoicePlaying;
    };
    const auto resume = [&] {
        // Changes made while the voice was paused were not sent, and their flag was cleared, so
        // the parameters are always sent again here.
        sendParams(s);
        s.voice_->resume();
        s.voiceState_ = S::VoicePlaying;
    };
    switch (s.requested_) {
        case S::RequestedStopped:
            if (s.voiceState_ == S::VoicePlaying || s.voiceState_ == S::VoicePausedInaudible ||
                s.voiceState_ == S::VoicePaused) {
                s.voice_->stop();
                s.voiceState_ = S::VoiceStopped;
            } else if (s.voiceState_ == S::VoiceWaitingToStart) {
                s.voiceState_ = S::VoiceStopped;
            }
            break;
        case S::RequestedPaused:
            if (s.voiceState_ == S::VoicePlaying) {
                s.voice_->pause();
                s.voiceState_ = S::VoicePaused;
            } else if (s.voiceState_ == S::VoicePausedInaudible) {
                // The voice is already paused; the new state only keeps it from resuming when the
                // listener returns.
                s.voiceState_ = S::VoicePaused;
            } else if (s.voiceState_ == S::VoiceWaitingToStart) {
                // Nothing has started, so there is nothing to pause. A later resume finds the
                // source stopped and starts a loop from its stored offset.
                s.voiceState_ = S::VoiceStopped;
            }
            break;
        case S::RequestedPlaying:
            switch (s.voiceState_) {
                case S::VoicePlaying:
                    if (heard) {
                        // A new play on a sounding voice restarts it from the offset.
                        if (playCommand) {
                            start();
                        } else if (s.paramsChanged_) {
                            sendParams(s);
                        }
                    } else if (s.desc_.looping) {
                        s.voice_->pause();
                        s.voiceState_ = S::VoicePausedInaudible;
                    } else {
                        s.voice_->stop();
                        s.voiceState_ = S::VoiceStopped;
                    }
                    break;
                case S::VoicePausedInaudible:
                    if (s.audible_) resume();
                    break;
                case S::VoiceWaitingToStart:
                    if (s.audible_) start();
                    break;
                case S::VoicePaused:
                    if (heard) {
                        // A play command also ends here, so it continues from the pause and its
                        // start offset is not used.
                        resume();
                    } else if (s.desc_.looping) {
                        s.voiceState_ = S::VoicePausedInaudible;
                    }
                    break;
                case S::VoiceStopped:
                    // The request stays at playing after a sound was cut off, so a sound that does
                    // not loop starts only on a fresh command. Played out of earshot, it is
                    // dropped: the command is cleared below and the state stays stopped.
                    if (heard && (playCommand || s.desc_.looping)) {
                        start();
                    } else if (!heard && s.desc_.looping) {
                        s.voiceState_ = S::VoiceWaitingToStart;
                    }
                    break;
            }
            break;
    }
    // The mark holds for one run; unless the next selection sets it again, the source counts as
    // out of earshot.
    s.audible_ = false;
    s.paramsChanged_ = false;
    s.command_ = S::CommandNone;
}

}  // namespace vell
