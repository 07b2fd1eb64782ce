#pragma once
// A named list of assets loaded together in the background. The package only counts the
// deliveries and keeps the first failure; the assets themselves stay loaded in the cache.

#include "assets/AssetDelegate.h"
#include "assets/AssetLimits.h"
#include "core/HashId.h"

#include <cstdint>
#include <vector>

namespace vell {

class Collective;
class CollectivePackage;
class CoreContext;

// The package's receiver of its orders.
class CollectivePackageLoadObserver : public AssetDelegate {
public:
    explicit CollectivePackageLoadObserver(CollectivePackage* package) : package_(package) {}
    void assetLoaded(AssetOrder& order) override;

private:
    CollectivePackage* package_;
};

class CollectivePackage {
public:
    struct Entry {
        uint32_t type;
        HashId key;
    };

    explicit CollectivePackage(Collective* collective);
    // Withdraws the orders still outstanding.
    ~CollectivePackage();
    CollectivePackage(const CollectivePackage&) = delete;
    CollectivePackage& operator=(const CollectivePackage&) = delete;

    // Appends an entry; false when the package is full.
    bool addEntry(uint32_t type, const HashId& key);
    uint32_t entryCount() const { return static_cast<uint32_t>(entries_.size()); }
    const Entry& entry(uint32_t index) const { return entries_[index]; }

    // Orders every entry, after withdrawing the orders of an earlier load still outstanding.
    // Entries already loaded are counted before this returns.
    void loadAssets();
    // Withdraws the outstanding orders; a package cancelled before completion never completes.
    void cancelLoads();
    bool isLoadComplete() const { return pending_ == 0; }
    bool hasError() const { return hasError_; }
    // "Failed to load: " and the key of the first failure; empty without an error.
    const char* errorString() const { return error_; }

private:
    friend class CollectivePackageLoadObserver;
    void delivered(const AssetOrder& order);

    Collective* collective_;
    std::vector<Entry> entries_;
    CollectivePackageLoadObserver observer_{this};
    int32_t pending_ = 0;
    bool hasError_ = false;
    char error_[kPackageErrorSize] = {};
};

// Reads the package file (the name with ".json", relative to the base folder). Null when it
// cannot be read, is not JSON, has no "types", or lists more than kMaxPackageEntries assets.
// An entry without "id" is fatal.
CollectivePackage* loadPackage(CoreContext* context, Collective* collective, const char* name);
// Frees the package (null: nothing), withdrawing its outstanding orders.
void destroyPackage(CollectivePackage* package);

}  // namespace vell
