/*
 * Orders a font face when its component registers and keeps it until the component unregisters.
 * The order goes to the engine's collective, and the answer comes back through assetLoaded,
 * possibly while onRegister is still running. The face and the order are the shared state:
 * unregistering lets go of both, and listeners are told once an answer is in.
 */
#include "components/FontAssetComponent.h"

#include "assets/AssetOrder.h"
#include "assets/Collective.h"
#include "assets/formats/FontFaceAsset.h"
#include "core/CString.h"
#include "core/Hash.h"
#include "core/Log.h"
#include "core/properties/PropertyDefinitions.h"
#include "scene/ComponentManager.h"
#include "scene/VellContext.h"

namespace vell {

namespace {

const NamedId kFontAssetType("font-asset");
const NamedId kFontFaceAssetType("FontFace");

Collective* collectiveOf(const Component& component) {
    VellContext* engine = component.getContext();
    return engine != nullptr ? engine->getCollective() : nullptr;
}

}  // namespace

HashId assetKeyOf(const HashId& reference) {
    // The hash is worked out from the copied text, not taken from the reference, so that text and
    // hash agree even if the copy was cut to fit.
    HashId key;
    copyBounded(key.text, reference.text, sizeof(key.text));
    key.hash = hashName(key.text);
    return key;
}

FontAssetComponent::FontAssetComponent(Entity* entity, uint32_t id, const char* name) : Component(entity, id, name) {}

uint32_t FontAssetComponent::typeId() {
    return kFontAssetType;
}

void FontAssetComponent::registerType(ComponentManager& manager) {
    manager.beginType("FontAssetComponent", static_cast<int32_t>(typeId()), 0);
    manager.setFactory(&FontAssetComponent::create);
    PropertyDefinitions* properties = manager.getCurrentTypeProperties();
    // The same type id is used for placing, withdrawing and casting, so a change of asset type has
    // to reach all of them.
    properties->addAssetRef("asset", HashId(), static_cast<int32_t>(kFontFaceAssetType.id));
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* FontAssetComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new FontAssetComponent(entity, instanceId, instanceName);
}

void FontAssetComponent::onRegister() {
    setRegistered();
    const HashId& reference = getProperties().value(AssetProperty).hashId();
    if (reference.hash == 0) {
        logError("Requires a valid font-face asset id");
        return;
    }
    Collective* collective = collectiveOf(*this);
    // Without an engine or collective nothing is ordered, and no announcement follows.
    if (collective == nullptr) return;
    // An asset that is already there arrives before this returns.
    order_.place(*collective, kFontFaceAssetType, assetKeyOf(reference), this);
}

void FontAssetComponent::onUnregister() {
    // Also called for a component that never registered: only what exists is let go.
    if (fontFace_ != nullptr) {
        // The pointer is cleared after the release, so a second call does not give the reference
        // back twice.
        fontFace_->release();
        fontFace_ = nullptr;
    }
    order_.withdraw(collectiveOf(*this), kFontFaceAssetType, this);
    unregisterTicks();
}

void FontAssetComponent::assetLoaded(AssetOrder& order) {
    order_.delivered(order, kFontFaceAssetType);
    if (order.succeeded() && order.asset() != nullptr) {
        // takeAsset hands over a reference that the component now holds, so an earlier face has to
        // be released before its pointer is overwritten.
        if (fontFace_ != nullptr) fontFace_->release();
        fontFace_ = static_cast<FontFaceAsset*>(assetCast(order.takeAsset(), kFontFaceAssetType));
    } else {
        if (order.place()[0] != '\0')
            log("FontAssetComponent", LogError, "Failed to load font asset for %s (reached from the script call at %s).",
                getEntityName(), order.place());
        else
            log("FontAssetComponent", LogError, "Failed to load font asset for %s.", getEntityName());
        stopOnScriptError();
    }
    // Sent on failure too, and fontFace_ may then be null, so listeners have to check hasFontFace.
    notifyListeners(componentDataLoadedId().id, componentDataLoadedId().name.text);
}

}  // namespace vell
