#pragma once
// The "background-control" component: sends its layer's environment (background fill, fog, sky
// and sun light) to the world's layer system every frame before rendering, rebuilt from its
// properties, so that a script's change shows at the next render.
//
// Frame thread only.

#include "scene/Component.h"

#include <cstdint>

namespace vell {

class ComponentManager;
struct LayerEnvironment;
struct TickEvent;

class BackgroundControlComponent : public Component {
public:
    enum PropertyIndex : uint8_t {
        LayerIdProperty = 0,
        ColorProperty = 1,
        AmbientColorProperty = 2,
        GroundColorProperty = 3,
        HorizonColorProperty = 4,
        SkyColorProperty = 5,
        SunColorProperty = 6,
        SkyDirProperty = 7,
        SunDirProperty = 8,
        LayerFogStartProperty = 9,
        LayerFogRangeProperty = 10,
        DistanceFogStartProperty = 11,
        DistanceFogRangeProperty = 12,
        EnabledProperty = 13,
        IntensityProperty = 14,
    };

    using Component::Component;

    static uint32_t typeId();
    static void registerType(ComponentManager& manager);
    static Component* create(Entity* entity, uint32_t instanceId, const char* instanceName);

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "background-control"; }
    int32_t getRegistrationGroup() const override { return RegistrationIndependent; }
    // Resolves the layer once from "layer-id" and registers the preRender callback.
    void onRegister() override;
    // The layer keeps the environment last sent.
    void onUnregister() override { unregisterTicks(); }

    // The record the properties describe.
    void buildEnvironment(LayerEnvironment& environment) const;
    uint8_t getLayerId() const { return layerId_; }

private:
    static void onPreRender(void* component, const TickEvent* event);
    void sendEnvironment();

    uint8_t layerId_ = 0;
    bool warned_ = false;  // the missing layer has been reported
};

}  // namespace vell
