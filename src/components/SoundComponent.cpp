/*
 * Plays one of a short list of sounds through a single audio source, so starting another sound
 * replaces the buffer of the one before. Registration loads the sounds into fixed slots and
 * creates the source; play, pause, resume and stopPlayback do nothing until that has happened.
 * Changes of pitch or gain reach the source through the property listener, while the offset is
 * read at each play. Unregistration destroys the source and gives the sounds back.
 */
#include "components/SoundComponent.h"

#include "assets/Collective.h"
#include "audio/AudioAsset.h"
#include "audio/AudioSource.h"
#include "audio/AudioSourceDesc.h"
#include "audio/AudioSystem.h"
#include "core/CoreContext.h"
#include "core/HashId.h"
#include "core/Log.h"
#include "core/math/Random.h"
#include "core/properties/PropertyDefinitions.h"
#include "scene/ComponentManager.h"
#include "scene/ComponentReport.h"
#include "scene/EntityWorld.h"
#include "scene/VellContext.h"

#include <string>

namespace vell {

namespace {

const NamedId kSoundType("sound");
const NamedId kAudioType("Audio");

// Pitch and gain reach a playing source at once; they carry the bit of run-time properties.
constexpr int32_t kRuntimePropertyFlags = 4;

}  // namespace

SoundComponent::SoundComponent(Entity* entity, uint32_t id, const char* name) : Component(entity, id, name) {
    getMutableProperties().addListener(this, &SoundComponent::onPropertiesChanged);
}

uint32_t SoundComponent::typeId() {
    return kSoundType;
}

void SoundComponent::registerType(ComponentManager& manager) {
    manager.beginType("SoundComponent", static_cast<int32_t>(typeId()), 0);
    manager.setFactory(&SoundComponent::create);
    PropertyDefinitions* properties = manager.getCurrentTypeProperties();
    properties->addHashIdArray("assets");
    properties->addBool("autoplay", false);
    properties->addFloat("pitch", 1.0f, kRuntimePropertyFlags);
    properties->addFloat("gain", 1.0f, kRuntimePropertyFlags);
    properties->addBool("looping", false);
    properties->addFloat("offset", 0.0f);
    properties->addBool("random-offset", false);
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* SoundComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new SoundComponent(entity, instanceId, instanceName);
}

bool SoundComponent::isInheritedFrom(uint32_t id) const {
    // A derived type returning another id from getTypeId answers to its own id and to this one.
    return id == typeId() || id == getTypeId();
}

AudioSystem* SoundComponent::findAudioSystem() const {
    const EntityWorld* world = getWorld();
    return world != nullptr ? world->getAudioSystem() : nullptr;
}

void SoundComponent::onRegister() {
    setRegistered();
    if ((getRunFlags() & RunFlagNoAudio) != 0) return;
    // Without a sound device the world has no manager: the component stays silent.
    AudioSystem* audio = findAudioSystem();
    if (audio == nullptr) return;

    VellContext* engine = getContext();
    Collective* collective = engine != nullptr ? engine->getCollective() : nullptr;
    const HashIdList& keys = getProperties().value(AssetsProperty).hashIdList();
    if (keys.size() > kMaxComponentSounds)
        reportAtComponent(*this, "assets", "SoundComponent", LogError, "lists %zu sounds: those past the first %u are "
                          "ignored", keys.size(), kMaxComponentSounds);
    // A slot keeps the number of its list entry even when others fail: if the second of three
    // sounds does not load, sounds_[1] stays null and play(2) still starts the third.
    for (uint32_t i = 0; i < keys.size() && i < kMaxComponentSounds && collective != nullptr; ++i) {
        // An entry given only as a hash has no name to find a file by.
        if (keys[i].text[0] == '\0') continue;
        const HashId key(keys[i].text);
        std::string failure;
        auto* sound = static_cast<AudioAsset*>(assetCast(collective->getAsset(kAudioType, key, &failure), kAudioType));
        if (sound == nullptr) {
            if (!failure.empty())
                reportAtComponentItem(*this, "assets", std::to_string(i).c_str(), "SoundComponent", LogWarning,
                                      "could not load %s: sound %u plays nothing", failure.c_str(), i);
            continue;
        }
        sound->createBuffer();
        sounds_[i] = sound;
    }

    AudioSourceDesc desc;
    fillSourceDesc(desc);
    source_ = audio->createSource(desc);
    audio_ = audio;
    // Autoplay concerns slot 0 only: if the first entry did not load, nothing starts, even when
    // later ones did. It comes last because play needs source_.
    if (getProperties().value(AutoplayProperty).boolValue && sounds_[0] != nullptr) play(0);
}

void SoundComponent::onUnregister() {
    // The source goes first, as play may have given it a buffer belonging to one of the sounds
    // released below.
    if (source_ != nullptr) audio_->destroySource(source_);
    source_ = nullptr;
    audio_ = nullptr;
    for (AudioAsset*& sound : sounds_) {
        if (sound != nullptr) sound->release();
        sound = nullptr;
    }
    unregisterTicks();
}

// Sets four fields and leaves the rest of desc alone, which lets onPropertiesChanged start from
// the source's present values.
void SoundComponent::fillSourceDesc(AudioSourceDesc& desc) const {
    const PropertyContainer& properties = getProperties();
    desc.pitch = properties.value(PitchProperty).floatValue;
    desc.gain = properties.value(GainProperty).floatValue;
    desc.looping = properties.value(LoopingProperty).boolValue;
    desc.nonSpatial = true;
}

AudioAsset* SoundComponent::getSound(int32_t n) const {
    if (n < 0 || n >= static_cast<int32_t>(kMaxComponentSounds)) return nullptr;
    return sounds_[n];
}

void SoundComponent::play(int32_t n) {
    AudioAsset* sound = getSound(n);
    if (sound == nullptr || source_ == nullptr) return;
    source_->setBuffer(sound->buffer());
    float offset = getProperties().value(OffsetProperty).floatValue;
    if (getProperties().value(RandomOffsetProperty).boolValue) {
        VellContext* engine = getContext();
        // The random value scales the offset: an offset of 2 and a value of 0.25 start at 0.5. An
        // offset of 0 stays 0, so random-offset changes nothing at the default. Without a context
        // the full offset is used.
        if (engine != nullptr) offset *= engine->getCoreContext()->random()->nextFloat();
    }
    source_->play(offset);
}

void SoundComponent::pause() {
    if (source_ != nullptr) source_->pause();
}

void SoundComponent::resume() {
    if (source_ != nullptr) source_->resume();
}

void SoundComponent::stopPlayback() {
    if (source_ != nullptr) source_->stop();
}

void SoundComponent::onPropertiesChanged(void* user, const uint8_t* indices, uint32_t count) {
    auto* self = static_cast<SoundComponent*>(user);
    // Without a source there is nothing to update: onRegister reads the properties itself when it
    // creates one.
    if (self->source_ == nullptr) return;
    for (uint32_t i = 0; i < count; ++i) {
        // One update is enough for both, since fillSourceDesc reads pitch and gain together. It
        // also carries looping along, but a change of looping alone does not get here.
        if (indices[i] == PitchProperty || indices[i] == GainProperty) {
            AudioSourceDesc desc;
            self->source_->getParams(desc);
            self->fillSourceDesc(desc);
            self->source_->setParams(desc);
            return;
        }
    }
}

}  // namespace vell
