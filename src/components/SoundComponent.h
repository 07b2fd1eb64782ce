#pragma once
// The "sound" component: up to eight sounds of its entity, of which one at a time plays through
// the component's own source of the world's sound-source manager. The source has no place and is
// heard everywhere. The sounds' assets are loaded, and their device buffers made, at registration.
//
// Frame thread only.

#include "audio/AudioLimits.h"
#include "scene/Component.h"

#include <cstdint>

namespace vell {

class AudioAsset;
class AudioSource;
class AudioSystem;
class ComponentManager;
struct AudioSourceDesc;

class SoundComponent : public Component {
public:
    enum PropertyIndex : uint8_t {
        AssetsProperty = 0,
        AutoplayProperty = 1,
        PitchProperty = 2,
        GainProperty = 3,
        LoopingProperty = 4,
        OffsetProperty = 5,
        RandomOffsetProperty = 6,
    };

    SoundComponent(Entity* entity, uint32_t id, const char* name);

    static uint32_t typeId();
    static void registerType(ComponentManager& manager);
    static Component* create(Entity* entity, uint32_t instanceId, const char* instanceName);

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "sound"; }
    const char* getClassName() const override { return "SoundComponent"; }
    bool isInheritedFrom(uint32_t typeId) const override;
    int32_t getRegistrationGroup() const override { return RegistrationIndependent; }
    // Loads the sounds and makes the source; with "autoplay", plays sound 0. With run flag
    // RunFlagNoAudio, or in a world without a sound-source manager, it only marks itself registered.
    void onRegister() override;
    void onUnregister() override;
    // Pitch, gain and looping from the properties; no place.
    virtual void fillSourceDesc(AudioSourceDesc& desc) const;

    // Plays sound n from "offset" seconds (times a random number in [0, 1] with "random-offset").
    // A number outside 0-7, an empty slot or a component without source does nothing.
    void play(int32_t n);
    // Commands to the source; nothing without one.
    void pause();
    void resume();
    void stopPlayback();

    AudioSource* getSource() const { return source_; }
    // The asset in slot n; null when empty or n is out of range.
    AudioAsset* getSound(int32_t n) const;

protected:
    AudioSystem* findAudioSystem() const;

private:
    static void onPropertiesChanged(void* user, const uint8_t* indices, uint32_t count);

    AudioAsset* sounds_[kMaxComponentSounds] = {};
    AudioSource* source_ = nullptr;
    AudioSystem* audio_ = nullptr;  // the manager the source came from
};

}  // namespace vell
