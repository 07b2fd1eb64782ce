/*
 * Keeps the file locations and aliases of one asset type and answers questions about its assets.
 * The methods here only read the asset map and never change a reference count; AssetStorage, as a
 * friend, can reach the map directly. Live or cached is worked out from the count at each call, so
 * there is no second state to keep in step.
 */
#include "assets/AssetTypeData.h"

#include "assets/Asset.h"
#include "core/CString.h"
#include "core/Hash.h"

namespace vell {

AssetTypeData::AssetTypeData(const char* name) {
    copyName(name_, name, kAssetTypeNameSize);
    id_ = hashName(name_);
}

bool AssetTypeData::addPath(int32_t kind, uint32_t flags, const FilePath& folder, const char* extension) {
    if (pathCount_ == kMaxAssetPathRecords) return false;
    PathRecord& record = paths_[pathCount_++];
    record.kind = kind;
    record.flags = flags;
    record.path = folder;
    copyBounded(record.extension, extension != nullptr ? extension : "", kAssetExtensionSize);
    return true;
}

void AssetTypeData::addAlias(uint32_t aliasHash, const HashId& target) {
    aliases_.emplace(aliasHash, target);
}

HashId AssetTypeData::findAlias(uint32_t aliasHash) const {
    auto found = aliases_.find(aliasHash);
    return found != aliases_.end() ? found->second : HashId();
}

bool AssetTypeData::contains(uint32_t keyHash) const {
    return assets_.count(keyHash) != 0;
}

bool AssetTypeData::isLive(uint32_t keyHash) const {
    auto found = assets_.find(keyHash);
    return found != assets_.end() && found->second->referenceCount() > 1;
}

bool AssetTypeData::isCached(uint32_t keyHash) const {
    auto found = assets_.find(keyHash);
    return found != assets_.end() && found->second->referenceCount() == 1;
}

uint32_t AssetTypeData::liveCount() const {
    uint32_t count = 0;
    for (const auto& entry : assets_) count += entry.second->referenceCount() > 1 ? 1 : 0;
    return count;
}

uint32_t AssetTypeData::cacheCount() const {
    // Relies on the storage's own reference giving a mapped asset a count of at least 1: 5 assets
    // with 2 live leave 3 cached.
    return static_cast<uint32_t>(assets_.size()) - liveCount();
}

}  // namespace vell
