#pragma once
// One asynchronous request for an asset, and what it brought.

#include "core/CoreLimits.h"
#include "core/HashId.h"

#include <cstdint>
#include <string>

namespace vell {

class Asset;
class AssetDelegate;

enum AssetOrderStatus : int32_t {
    AssetOrderLoaded = 0,   // the asset is set
    AssetOrderNoAsset = 1,  // no creator made an asset
    AssetOrderFailed = 2,   // the load raised an exception
};

class AssetOrder {
public:
    // An asker that reports a key naming no file itself gets that in failure() instead of the log.
    // The order keeps where it was asked for (findRequestPlace): its load and its delivery run with
    // that place open, so that what fails later names the script call.
    AssetOrder(uint32_t assetType, const HashId& key, AssetDelegate* delegate, bool askerReports = false);
    // Releases the asset the order still holds.
    ~AssetOrder();
    AssetOrder(const AssetOrder&) = delete;
    AssetOrder& operator=(const AssetOrder&) = delete;

    uint32_t assetType() const { return assetType_; }
    const HashId& key() const { return key_; }
    AssetDelegate* delegate() const { return delegate_; }
    int32_t status() const { return status_; }
    bool succeeded() const { return status_ == AssetOrderLoaded; }
    bool askerReports() const { return askerReports_; }
    // For an asker that reports it, that the key names no file ("Mesh 'x': no file meshes/x.ctm");
    // empty otherwise.
    std::string& failure() { return failure_; }
    // The script call the order was asked for at ("file:line"), empty when none asked for it.
    const char* place() const { return place_; }

    // The asset, still owned by the order.
    Asset* asset() const { return asset_; }
    // The asset with the order's reference, which passes to the caller; the order is left empty.
    Asset* takeAsset();
    // Stores an asset together with the caller's reference to it; an asset held before is released.
    void setAsset(Asset* asset);
    // Releases the asset the order holds, if any.
    void releaseAsset();
    void setStatus(int32_t status) { status_ = status; }

private:
    uint32_t assetType_;
    HashId key_;
    AssetDelegate* delegate_;
    int32_t status_ = AssetOrderLoaded;
    bool askerReports_;
    std::string failure_;
    char place_[kRequestPlaceSize] = {};
    Asset* asset_ = nullptr;
};

}  // namespace vell
