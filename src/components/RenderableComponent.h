#pragma once
// The abstract base of every component that draws. It holds what all drawables share ("visible",
// "z-order", "layers", "material"), finds the entity's material component when the drawable
// registers, turns the layer names into a mask of layers, and keeps the drawable's render objects
// in the render managers of those layers exactly while it is visible and has something to draw.
// The drawables build their render objects and answer the three operations that add and remove
// them.
//
// Frame thread only.

#include "scene/Component.h"

#include <cstdint>

namespace vell {

class ComponentManager;
class MaterialComponent;
struct RenderableObject;

class RenderableComponent : public Component {
public:
    enum PropertyIndex : uint8_t {
        VisibleProperty = 0,
        ZOrderProperty = 1,
        LayersProperty = 2,
        MaterialProperty = 3,
        // The first index of a derived drawable's own properties.
        RenderablePropertyCount = 4,
    };

    RenderableComponent(Entity* entity, uint32_t id, const char* name);

    static uint32_t typeId();
    // Abstract: no factory. Derived drawables register after it.
    static void registerType(ComponentManager& manager);

    bool isInheritedFrom(uint32_t typeId) const override;
    int32_t getRegistrationGroup() const override { return RegistrationDataUser; }

    // Whether the drawable has a render object that can be put on layers now.
    virtual bool hasRenderObject() const = 0;
    virtual void addToLayers() = 0;
    virtual void removeFromLayers() = 0;

    // First step of a drawable's registration: finds the material and builds the layer mask. On
    // false (the lookup's message logged through logError) the drawable ends its registration.
    bool resolveMaterialAndLayers();
    // Takes the render objects off the layers when they are on them, forgets the material and
    // clears the mask.
    void releaseMaterialAndLayers();
    // Visible and with a render object: on the layers (added once); otherwise off them.
    void updateLayerPresence();
    bool isOnLayers() const { return onLayers_; }

    // The render-manager operations on every layer of the mask; nothing with an empty mask.
    void addObjectToLayers(RenderableObject* object);
    void updateObjectInLayers(RenderableObject* object);
    void removeObjectFromLayers(RenderableObject* object);

    MaterialComponent* getMaterialComponent() const { return material_; }
    int32_t getZOrder() const;
    bool isVisible() const;
    bool isOnLayer(uint8_t layer) const { return layer < 32 && (layerMask_ & (1u << layer)) != 0; }
    bool hasLayers() const { return layerMask_ != 0; }
    uint32_t getLayerMask() const { return layerMask_; }

protected:
    // The entity's component of the instance id in the property, or its first component inheriting
    // from typeId when the id is 0; null after logging the failed lookup's message.
    Component* findComponentFor(uint32_t typeId, uint32_t instanceId);
    // The material's blend was changed (by a script, say) while the drawable held it: the
    // drawable brings its render objects' depth order in step. Nothing here.
    virtual void onMaterialBlendChanged() {}
    // A property of the drawable other than "visible" changed (its index). Nothing here.
    virtual void onDrawPropertyChanged(uint8_t) {}
    // Whether the material blends what it draws over what lies behind.
    bool materialBlends() const;

private:
    friend class MaterialComponent;  // finds its drawables and tells them of a blend change

    void onOwnPropertiesChanged(const uint8_t* indices, uint32_t count) override;

    // Set while registered: the material of its own entity that it draws with.
    MaterialComponent* material_ = nullptr;
    uint32_t layerMask_ = 0;
    bool onLayers_ = false;
};

}  // namespace vell
