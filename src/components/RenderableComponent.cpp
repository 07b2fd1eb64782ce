/*
 * Gives drawables their shared half: the material and layer names are resolved when a drawable
 * registers, and its render objects are then kept on those layers in step with visibility.
 * resolveMaterialAndLayers sets material_ and layerMask_, which the other methods read, so it has
 * to run before any layer operation. updateLayerPresence then adds or removes the objects through
 * the derived class's overrides and records the result in onLayers_, and releaseMaterialAndLayers
 * undoes both steps. A change of "visible" leads back to updateLayerPresence; changes of other
 * properties are handed to the derived drawable.
 */
#include "components/RenderableComponent.h"

#include "components/MaterialComponent.h"
#include "core/HashId.h"
#include "core/Log.h"
#include "core/properties/PropertyDefinitions.h"
#include "scene/ComponentManager.h"
#include "scene/ComponentReport.h"
#include "scene/Entity.h"
#include "scene/LayerConfig.h"
#include "scene/LayerSystem.h"
#include "scene/SceneLimits.h"
#include "scene/VellContext.h"

#include <cstdio>

namespace vell {

namespace {

const NamedId kRenderableType("renderable");

// "visible" is a run-time property: a change shows at once.
constexpr int32_t kRuntimePropertyFlags = 4;
constexpr uint8_t kNoLayer = 255;

}  // namespace

RenderableComponent::RenderableComponent(Entity* entity, uint32_t id, const char* name) : Component(entity, id, name) {
    hearOwnProperties();
}

uint32_t RenderableComponent::typeId() { return kRenderableType; }

void RenderableComponent::registerType(ComponentManager& manager) {
    manager.beginType("RenderableComponent", static_cast<int32_t>(typeId()), 0);
    PropertyDefinitions* properties = manager.getCurrentTypeProperties();
    // The order of these calls has to match PropertyIndex, because values are read back by index:
    // "visible" is 0, "material" is 3, and a derived drawable's own properties start at 4.
    properties->addBool("visible", true, kRuntimePropertyFlags);
    properties->addInt("z-order", 0);
    properties->addStringArray("layers");
    properties->addHashId("material", HashId());
    manager.endType(static_cast<int32_t>(typeId()));
}

bool RenderableComponent::isInheritedFrom(uint32_t id) const {
    return id == typeId() || Component::isInheritedFrom(id);
}

bool RenderableComponent::materialBlends() const {
    return material_ != nullptr && material_->getProperties().value(MaterialComponent::BlendProperty).boolValue;
}

int32_t RenderableComponent::getZOrder() const { return getProperties().value(ZOrderProperty).intValue; }

bool RenderableComponent::isVisible() const { return getProperties().value(VisibleProperty).boolValue; }

Component* RenderableComponent::findComponentFor(uint32_t type, uint32_t instanceId) {
    char message[kComponentErrorSize];
    const Entity* entity = getEntityConst();
    if (instanceId != 0) {
        Component* component = entity->getComponentById(instanceId);
        if (component == nullptr) {
            std::snprintf(message, sizeof(message), "Component type '%s' id '%d' requested for entity '%s'",
                          typeIdName(type).c_str(), static_cast<int32_t>(instanceId), getEntityName());
            logError(message);
            return nullptr;
        }
        // Checked here because the result is cast statically afterwards: resolveMaterialAndLayers
        // turns it into a MaterialComponent without another test.
        if (!component->isInheritedFrom(type)) {
            std::snprintf(message, sizeof(message), "Cannot cast component '%s' to type '%s'", component->getName(),
                          typeIdName(type).c_str());
            logError(message);
            return nullptr;
        }
        return component;
    }
    Component* component = entity->getComponentInheritedFrom(type);
    if (component == nullptr) {
        std::snprintf(message, sizeof(message), "Component type '%s' requested for entity '%s'",
                      typeIdName(type).c_str(), getEntityName());
        logError(message);
    }
    return component;
}

bool RenderableComponent::resolveMaterialAndLayers() {
    const PropertyContainer& properties = getProperties();
    Component* material = findComponentFor(MaterialComponent::typeId(), properties.value(MaterialProperty).hashId().hash);
    // A failed lookup returns before material_ or the mask is touched.
    if (material == nullptr) return false;
    material_ = static_cast<MaterialComponent*>(material);

    // Each accepted layer sets the bit of its id, so ids 0 and 3 give 1 | 8 = 9. A repeated name
    // sets the same bit again and changes nothing.
    layerMask_ = 0;
    const VellContext* engine = getContext();
    const LayerConfig* config = engine != nullptr ? engine->getLayerConfig() : nullptr;
    const LayerSystem* layers = getLayerSystem();
    // Without a layer configuration no name can be resolved. The drawable still registers, with an
    // empty mask that turns the layer operations below into no-ops.
    if (config == nullptr) return true;
    // A name that names no layer, or a layer this world did not create, adds nothing: such a
    // drawable registers and is never drawn there.
    auto addLayer = [&](uint8_t id) {
        if (id == kNoLayer || id >= kMaxLayers) return;
        if (layers == nullptr || !layers->hasLayer(id)) return;
        layerMask_ |= 1u << id;
    };
    const StringList& names = properties.value(LayersProperty).stringList();
    for (const std::string& name : names) {
        const uint8_t id = config->getLayerIdByName(name.c_str());
        if (id == kNoLayer)
            reportAtComponentItem(*this, "layers", name.c_str(), "RenderableComponent", LogWarning,
                                  "'%s' names no layer of layers.json: it is not drawn there", name.c_str());
        addLayer(id);
    }
    // The default layer stands in only for an empty list. Names that all failed to resolve leave
    // the mask at 0 and do not fall back to it.
    if (names.empty() && layerMask_ == 0) addLayer(config->getDefaultLayer());
    return true;
}

void RenderableComponent::releaseMaterialAndLayers() {
    // Removal has to come before the mask is cleared: removeObjectFromLayers works from layerMask_
    // and with 0 would leave the objects in the render managers.
    if (onLayers_) {
        removeFromLayers();
        onLayers_ = false;
    }
    material_ = nullptr;
    layerMask_ = 0;
}

void RenderableComponent::updateLayerPresence() {
    if (isVisible() && hasRenderObject()) {
        // onLayers_ makes this method repeatable: objects already on their layers are not added
        // twice, and objects that were not added are not removed.
        if (!onLayers_) addToLayers();
        onLayers_ = true;
    } else if (onLayers_) {
        removeFromLayers();
        onLayers_ = false;
    }
}

void RenderableComponent::addObjectToLayers(RenderableObject* object) {
    LayerSystem* layers = getLayerSystem();
    if (layerMask_ != 0 && layers != nullptr) addRenderableToLayers(*layers, static_cast<int32_t>(layerMask_), object);
}

void RenderableComponent::updateObjectInLayers(RenderableObject* object) {
    LayerSystem* layers = getLayerSystem();
    if (layerMask_ != 0 && layers != nullptr)
        updateRenderableInLayers(*layers, static_cast<int32_t>(layerMask_), object);
}

void RenderableComponent::removeObjectFromLayers(RenderableObject* object) {
    LayerSystem* layers = getLayerSystem();
    if (layerMask_ != 0 && layers != nullptr)
        removeRenderableFromLayers(*layers, static_cast<int32_t>(layerMask_), object);
}

void RenderableComponent::onOwnPropertiesChanged(const uint8_t* indices, uint32_t count) {
    if (!isRegistered()) return;
    // However often "visible" occurs in the list, presence is updated once, after the other
    // changes have gone to the drawable, so objects reach the layers with those changes already
    // handled.
    bool presence = false;
    for (uint32_t i = 0; i < count; ++i) {
        if (indices[i] == VisibleProperty) presence = true;
        else onDrawPropertyChanged(indices[i]);
    }
    if (presence) updateLayerPresence();
}

}  // namespace vell
