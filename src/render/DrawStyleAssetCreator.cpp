/*
 * create keeps the new asset in a unique_ptr until load succeeds, so a failed load destroys it on
 * return, while a successful one passes ownership to the caller as a raw pointer.
 */
#include "render/DrawStyleAssetCreator.h"

#include "assets/formats/AssetCreators.h"
#include "core/HashId.h"
#include "render/DrawStyleAsset.h"

#include <memory>

namespace vell {

namespace {

const NamedId kDrawStyleType("DrawStyle");

}  // namespace

uint32_t DrawStyleAssetCreator::assetType() const { return kDrawStyleType; }

Asset* DrawStyleAssetCreator::create(Collective* collective, const HashId& key) {
    auto asset = std::make_unique<DrawStyleAsset>(collective, key);
    if (!asset->load()) return nullptr;
    return asset.release();
}

void DrawStyleAssetCreator::registerAssetCreator(CoreContext* context) {
    vell::registerAssetCreator(context, std::make_shared<DrawStyleAssetCreator>());
}

}  // namespace vell
