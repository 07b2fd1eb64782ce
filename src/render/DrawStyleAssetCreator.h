#pragma once
// Makes and loads DrawStyleAssets for the type "DrawStyle"; a style that fails to load yields none.

#include "assets/AssetCreator.h"

#include <cstdint>

namespace vell {

class CoreContext;

class DrawStyleAssetCreator : public AssetCreator {
public:
    uint32_t assetType() const override;
    Asset* create(Collective* collective, const HashId& key) override;
    // Hands a creator to the asset service when its config defines "DrawStyle"; the application
    // puts this in OuterAssetCreators::drawStyles.
    static void registerAssetCreator(CoreContext* context);
};

}  // namespace vell
