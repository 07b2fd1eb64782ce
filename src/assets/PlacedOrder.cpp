#include "assets/PlacedOrder.h"

#include "assets/AssetKey.h"
#include "assets/AssetOrder.h"
#include "assets/Collective.h"

namespace vell {

void PlacedOrder::place(Collective& collective, uint32_t type, const HashId& key, AssetDelegate* delegate,
                        bool askerReports) {
    keyHash_ = canonicalAssetKey(key).hash;
    // Set first: a present asset is delivered inside orderAsset.
    outstanding_ = true;
    collective.orderAsset(type, key, delegate, askerReports);
}

void PlacedOrder::delivered(const AssetOrder& order, uint32_t type) {
    if (order.assetType() == type) outstanding_ = false;
}

void PlacedOrder::withdraw(Collective* collective, uint32_t type, AssetDelegate* delegate) {
    if (outstanding_ && collective != nullptr) {
        // A key of a hash alone is canonical as it is: the service compares this very hash.
        HashId key;
        key.hash = keyHash_;
        collective->cancelOrder(type, key, delegate);
    }
    outstanding_ = false;
}

}  // namespace vell
