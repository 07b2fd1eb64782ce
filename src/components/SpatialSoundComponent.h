#pragma once
// The "spatial-sound" component: a "sound" whose source sits at its entity's world position,
// points along a direction that turns with the entity and is attenuated by distance. The source
// follows the entity after every world tick. Its script class is that of "sound".

#include "components/SoundComponent.h"

namespace vell {

class SpatialSoundComponent : public SoundComponent {
public:
    enum SpatialPropertyIndex : uint8_t {
        DirectionProperty = 7,
        ConeInnerAngleProperty = 8,
        ConeOuterAngleProperty = 9,
        ConeOuterGainProperty = 10,
        ReferenceDistanceProperty = 11,
        RolloffFactorProperty = 12,
    };

    using SoundComponent::SoundComponent;

    static uint32_t typeId();
    // After "sound", which it derives from.
    static void registerType(ComponentManager& manager);
    static Component* create(Entity* entity, uint32_t instanceId, const char* instanceName);

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "spatial-sound"; }
    void onRegister() override;
    // The sound's fields, then the cone and the distance; the source has a place.
    void fillSourceDesc(AudioSourceDesc& desc) const override;

private:
    // The source at the entity's world position, "direction" turned by the entity's world rotation.
    void placeSource();
    static void postTick(void* component, const TickEvent* event);
};

}  // namespace vell
