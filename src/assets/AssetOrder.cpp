/*
 * Carries one reference to a loaded asset to whoever takes it, and releases it if nobody does.
 */
#include "assets/AssetOrder.h"

#include "assets/Asset.h"
#include "core/Log.h"

namespace vell {

AssetOrder::AssetOrder(uint32_t assetType, const HashId& key, AssetDelegate* delegate, bool askerReports)
    : assetType_(assetType), key_(key), delegate_(delegate), askerReports_(askerReports) {
    findRequestPlace(place_, sizeof(place_));
}

AssetOrder::~AssetOrder() {
    releaseAsset();
}

Asset* AssetOrder::takeAsset() {
    Asset* asset = asset_;
    asset_ = nullptr;
    return asset;
}

void AssetOrder::setAsset(Asset* asset) {
    Asset* previous = asset_;
    // Stored before the old asset is released, so that code run by that release sees the order
    // already updated.
    asset_ = asset;
    if (previous != nullptr) previous->release();
}

void AssetOrder::releaseAsset() {
    setAsset(nullptr);
}

}  // namespace vell
