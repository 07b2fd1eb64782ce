#pragma once
// The "audio-player" component: the game's music. Scripts request looping background tracks and
// one-shot jingles by their number in "resource-ids"; once per fixed step the component fades
// between them, fades out to pause and in to resume, and stops at once when muted. Without the
// service "AudioPlayerFactory" it stays idle while its requests and flags are still kept.
//
// Frame thread only.

#include "scene/Component.h"

#include <cstdint>
#include <memory>

namespace vell {

class AudioPlayer;
class ComponentManager;

class AudioPlayerComponent : public Component {
public:
    enum PropertyIndex : uint8_t { ResourceIdsProperty = 0, VolumeProperty = 1, FadeDurationProperty = 2 };

    enum State : int32_t {
        StateIdle = 0,
        StatePaused = 1,
        StatePlaying = 2,
        StateFadingOutToPause = 3,
        StateFadingIn = 4,
        StateFadingOutToSwitch = 5,
        StateUnregistered = 6,
    };

    // A track and the volume it plays at; track -1 for none.
    struct Track {
        int32_t track = -1;
        float volume = 0.0f;
        bool loop = false;
    };

    AudioPlayerComponent(Entity* entity, uint32_t id, const char* name);
    ~AudioPlayerComponent() override;

    static uint32_t typeId();
    static void registerType(ComponentManager& manager);
    static Component* create(Entity* entity, uint32_t instanceId, const char* instanceName);

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "audio-player"; }
    const char* getClassName() const override { return "AudioPlayerComponent"; }
    int32_t getRegistrationGroup() const override { return RegistrationIndependent; }
    void onRegister() override;
    void onUnregister() override;

    void pause() { paused_ = true; }
    void resume() { paused_ = false; }
    // The latest request replaces an earlier one not yet taken.
    void changeBackgroundMusic(int32_t track, float volume);
    void playJingle(int32_t track, float volume);
    bool isMuted() const { return muted_; }
    void mute() { muted_ = true; }
    void unmute() { muted_ = false; }

    // The fixed-step work; dt in seconds.
    void step(float dt);

    State getState() const { return state_; }
    const Track& getCurrent() const { return current_; }
    float getFade() const { return fade_; }
    AudioPlayer* getPlayer() const { return player_.get(); }

private:
    static void fixedTick(void* component, const TickEvent* event);
    // Loads the current track: "<music folder>/<entry>.m4a". A number past the list, or an entry
    // with no name, loads nothing, so the track counts as ended at once. A number past the list and
    // a file that is missing or does not decode are reported, once for each track number.
    void loadCurrent();
    void stopMusic();

    std::unique_ptr<AudioPlayer> player_;
    State state_ = StateUnregistered;
    float timer_ = 0.0f;
    Track current_;
    Track next_;
    Track background_;
    Track jingle_;
    bool paused_ = false;
    bool muted_ = false;
    float fade_ = 1.0f;
};

}  // namespace vell
