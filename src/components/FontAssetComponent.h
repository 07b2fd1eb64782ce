#pragma once
// The "font-asset" component: holds its entity's font face ("FontFace" asset) for the text data
// component. A data provider: it announces "ComponentDataLoaded" once the face has arrived.
//
// Frame thread only.

#include "assets/AssetDelegate.h"
#include "assets/PlacedOrder.h"
#include "scene/Component.h"

#include <cstdint>

namespace vell {

class ComponentManager;
class FontFaceAsset;

class FontAssetComponent : public Component, public AssetDelegate {
public:
    enum PropertyIndex : uint8_t {
        AssetProperty = 0,
    };

    FontAssetComponent(Entity* entity, uint32_t id, const char* name);

    static uint32_t typeId();
    static void registerType(ComponentManager& manager);
    static Component* create(Entity* entity, uint32_t instanceId, const char* instanceName);

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "font-asset"; }
    int32_t getRegistrationGroup() const override { return RegistrationDataProvider; }
    // Orders the face; without an "asset" it reports the missing id and never announces.
    void onRegister() override;
    // Releases the face, or withdraws its order.
    void onUnregister() override;
    // Keeps the face; a face that failed to load stops the game, naming the script call that
    // asked for it (the order's place) if one did. Announces in both cases.
    void assetLoaded(AssetOrder& order) override;

    bool hasFontFace() const { return fontFace_ != nullptr; }
    // The face, or null until it has arrived.
    FontFaceAsset* getFontFace() const { return fontFace_; }

private:
    FontFaceAsset* fontFace_ = nullptr;  // one reference
    PlacedOrder order_;
};

// The key an asset reference names: its text alone, hashed whole (a "#" number names the asset
// with the empty name).
HashId assetKeyOf(const HashId& reference);

}  // namespace vell
