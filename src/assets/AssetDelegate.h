#pragma once
// The receiver of asynchronous asset loads.

namespace vell {

class AssetOrder;

class AssetDelegate {
public:
    virtual ~AssetDelegate() = default;
    // Called on the frame thread with the finished order; no lock of the asset service is held,
    // so the delegate may order or cancel further assets. To keep the asset, take it out of the
    // order (AssetOrder::takeAsset) or retain it.
    virtual void assetLoaded(AssetOrder& order) = 0;
};

}  // namespace vell
