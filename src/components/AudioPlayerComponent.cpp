/*
 * Runs a small state machine, advanced once per fixed step, that turns stored requests and flags
 * into calls on one player. Requests only fill a slot each for background and jingle; step takes
 * them when the state allows, loads the file and counts timer_ down through the fades. At the end
 * of a step the volume property, the track's volume and the fade are multiplied into the player's
 * volume. Without a player, step returns at once and the requests stay in their slots.
 */
#include "components/AudioPlayerComponent.h"

#include "audio/AudioPlayer.h"
#include "audio/AudioPlayerFactory.h"
#include "core/CoreContext.h"
#include "core/Environment.h"
#include "core/FilePath.h"
#include "core/HashId.h"
#include "core/Log.h"
#include "core/properties/PropertyDefinitions.h"
#include "scene/ComponentManager.h"
#include "scene/ComponentReport.h"
#include "scene/EntityWorld.h"
#include "scene/VellContext.h"

#include <string>

namespace vell {

namespace {

const char* const kModule = "AudioPlayerComponent";
const NamedId kAudioPlayerType("audio-player");
const NamedId kPlayerFactoryService("AudioPlayerFactory");

// After the other fixed-step work.
constexpr int32_t kMusicTickPriority = 8;

}  // namespace

AudioPlayerComponent::AudioPlayerComponent(Entity* entity, uint32_t id, const char* name)
    : Component(entity, id, name) {}

AudioPlayerComponent::~AudioPlayerComponent() = default;

uint32_t AudioPlayerComponent::typeId() {
    return kAudioPlayerType;
}

void AudioPlayerComponent::registerType(ComponentManager& manager) {
    manager.beginType("AudioPlayerComponent", static_cast<int32_t>(typeId()), 0);
    manager.setFactory(&AudioPlayerComponent::create);
    // The properties are added in the order of PropertyIndex, because they are read back by index:
    // "fade-duration" is the third and has index 2.
    PropertyDefinitions* properties = manager.getCurrentTypeProperties();
    properties->addHashIdArray("resource-ids");
    properties->addFloat("volume", 1.0f);
    properties->addFloat("fade-duration", 1.2f);
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* AudioPlayerComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new AudioPlayerComponent(entity, instanceId, instanceName);
}

void AudioPlayerComponent::onRegister() {
    setRegistered();
    // With this flag the component counts as registered but gets no player and no tick, and state_
    // stays StateUnregistered.
    if ((getRunFlags() & RunFlagNoAudio) != 0) return;
    VellContext* engine = getContext();
    CoreContext* core = engine != nullptr ? engine->getCoreContext() : nullptr;
    // The cast is unchecked: the service registered under this name has to be an
    // AudioPlayerFactory.
    auto* factory = core != nullptr ? static_cast<AudioPlayerFactory*>(core->findService(kPlayerFactoryService)) : nullptr;
    if (factory != nullptr) {
        player_.reset(factory->create(core));
        registerTicks(kMusicTickPriority, TickFixedTick, &AudioPlayerComponent::fixedTick);
    }
    state_ = StateIdle;
}

void AudioPlayerComponent::onUnregister() {
    // Waiting requests and both flags are dropped too, so a later registration starts unmuted with
    // nothing to play. fade_ and timer_ need no reset: leaving idle sets the fade, and each fade
    // sets the timer on entry.
    player_.reset();
    current_ = next_ = background_ = jingle_ = Track{};
    paused_ = muted_ = false;
    state_ = StateUnregistered;
    unregisterTicks();
}

void AudioPlayerComponent::changeBackgroundMusic(int32_t track, float volume) {
    background_ = {track, volume, true};
}

void AudioPlayerComponent::playJingle(int32_t track, float volume) {
    jingle_ = {track, volume, false};
}

void AudioPlayerComponent::fixedTick(void* component, const TickEvent* event) {
    static_cast<AudioPlayerComponent*>(component)->step(static_cast<float>(event->milliseconds) / 1000.0f);
}

void AudioPlayerComponent::loadCurrent() {
    const HashIdList& ids = getProperties().value(ResourceIdsProperty).hashIdList();
    const int32_t n = current_.track;
    // Each track number is a place of its own: two tracks that fail are two mistakes.
    const std::string track = std::to_string(n);
    if (n < 0 || n >= static_cast<int32_t>(ids.size()) || ids[static_cast<size_t>(n)].text[0] == '\0') {
        // An empty list gets its own text, since size() - 1 would wrap round on an unsigned zero.
        // An entry that exists but has no name matches neither branch and is not reported.
        if (ids.empty())
            reportAtComponentItem(*this, "resource-ids", track.c_str(), kModule, LogWarning,
                                  "there is no track %d: it lists none", n);
        else if (n < 0 || n >= static_cast<int32_t>(ids.size()))
            reportAtComponentItem(*this, "resource-ids", track.c_str(), kModule, LogWarning,
                                  "there is no track %d: the tracks are numbered 0 to %zu", n, ids.size() - 1);
        player_->load("");
        return;
    }
    VellContext* engine = getContext();
    std::string path = std::string(engine->getMusicPath().c_str()) + "/" + ids[static_cast<size_t>(n)].text + ".m4a";
    const Environment& environment = *engine->getCoreContext()->environment();
    const FilePath resolved = environment.resolvePath(FilePath(path));
    // Asked only to word the report; the load is tried either way.
    const bool exists = environment.fileExists(resolved);
    if (!player_->load(resolved.c_str()))
        reportAtComponentItem(*this, "resource-ids", track.c_str(), kModule, LogWarning,
                              "track %d is the file %s, which %s: nothing is played", n, path.c_str(),
                              exists ? "cannot be decoded" : "is missing");
}

// Stops without a fade and forgets the current track. background_ and jingle_ are kept, so a
// request still waiting there is taken from idle after unmute().
void AudioPlayerComponent::stopMusic() {
    state_ = StateIdle;
    player_->stop();
    current_.track = -1;
}

void AudioPlayerComponent::step(float dt) {
    if (player_ == nullptr) return;
    const float duration = getProperties().value(FadeDurationProperty).floatValue;
    // A fade of no length ends at the next step, without dividing by it.
    const auto fraction = [&] { return duration > 0.0f ? timer_ / duration : 0.0f; };
    // The timer runs down in every state, but only the fades read it.
    timer_ -= dt;
    switch (state_) {
        case StateIdle: {
            if (muted_) break;
            bool taken = false;
            // A jingle goes first; a background request stays in its slot and follows once the
            // jingle has ended.
            if (jingle_.track != -1) {
                current_ = {jingle_.track, jingle_.volume, false};
                jingle_ = Track{};
                taken = true;
            } else if (background_.track != -1) {
                current_ = {background_.track, background_.volume, true};
                background_ = Track{};
                taken = true;
            }
            if (taken) {
                fade_ = 1.0f;
                state_ = StatePlaying;
                loadCurrent();
                player_->play(current_.loop, 0.0f);
            }
            break;
        }
        case StatePaused:
            if (muted_) {
                stopMusic();
            } else if (!paused_) {
                // fade_ is still 0 from the pause, so the resumed player starts silent and the
                // next step begins to raise it.
                timer_ = duration;
                state_ = StateFadingIn;
                player_->resume();
            }
            break;
        case StatePlaying:
            if (muted_) {
                stopMusic();
                break;
            }
            if (paused_) {
                timer_ = duration;
                state_ = StateFadingOutToPause;
                break;
            }
            if (jingle_.track != -1) {
                next_ = {jingle_.track, jingle_.volume, false};
                jingle_ = Track{};
            } else if (!player_->isPlaying() && background_.track != -1) {
                next_ = {background_.track, background_.volume, true};
                background_ = Track{};
            }
            if (next_.track != -1) {
                // A track that has already ended goes through this fade as well, so the next one
                // starts a full "fade-duration" later.
                timer_ = duration;
                state_ = StateFadingOutToSwitch;
            }
            break;
        case StateFadingOutToPause:
            // A resume() during this fade does not turn it back: the fade runs out first, then
            // StatePaused sees the cleared flag and fades in.
            if (timer_ <= 0.0f) {
                fade_ = 0.0f;
                player_->pause();
                state_ = StatePaused;
            } else {
                fade_ = fraction();
            }
            break;
        case StateFadingIn:
            if (timer_ <= 0.0f) {
                fade_ = 1.0f;
                state_ = StatePlaying;
            } else {
                // With a duration of 1.2 and 0.3 seconds left, the fade is 1 - 0.25 = 0.75.
                fade_ = 1.0f - fraction();
            }
            break;
        case StateFadingOutToSwitch:
            if (timer_ <= 0.0f) {
                current_ = next_;
                // Emptied here, or StatePlaying would start another switch at the next step.
                next_ = Track{};
                loadCurrent();
                player_->play(current_.loop, 0.0f);
                fade_ = 1.0f;
                state_ = StatePlaying;
            } else {
                fade_ = fraction();
            }
            break;
        case StateUnregistered: break;
    }
    // A property of 0.5, a track volume of 0.8 and a fade of 0.25 give 0.1.
    player_->setVolume(getProperties().value(VolumeProperty).floatValue * current_.volume * fade_);
}

}  // namespace vell
