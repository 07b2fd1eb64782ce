#pragma once
// The storage's record of one asset type: where its files live, its aliases, its creators and
// the assets of the type that exist.

#include "assets/AssetLimits.h"
#include "core/FilePath.h"
#include "core/HashId.h"

#include <cstdint>
#include <deque>
#include <map>
#include <unordered_map>
#include <memory>
#include <vector>

namespace vell {

class Asset;
class AssetCreator;

// Marks a path record that is not in use.
inline constexpr int32_t kPathRecordUnused = 2;

// One configured location of a type's files: a folder (absolute, or relative to the base folder)
// and an extension.
struct PathRecord {
    int32_t kind = kPathRecordUnused;  // AssetFileKind
    uint32_t flags = 0;                // AssetFileFlags
    FilePath path;
    char extension[kAssetExtensionSize] = {};
};

class AssetTypeData {
public:
    // A name of 32 or more characters is fatal.
    explicit AssetTypeData(const char* name);
    AssetTypeData(const AssetTypeData&) = delete;
    AssetTypeData& operator=(const AssetTypeData&) = delete;

    uint32_t id() const { return id_; }
    const char* name() const { return name_; }

    // Appends a location; false when all kMaxAssetPathRecords are in use. Extension null: none.
    bool addPath(int32_t kind, uint32_t flags, const FilePath& folder, const char* extension);
    uint32_t pathCount() const { return pathCount_; }
    const PathRecord& pathRecord(uint32_t index) const { return paths_[index]; }

    // Stores an alias unless its hash is already stored (the first stays).
    void addAlias(uint32_t aliasHash, const HashId& target);
    // The alias's target key, or the empty key (hash 0).
    HashId findAlias(uint32_t aliasHash) const;
    // The type's creators in the order they are tried.
    const std::deque<std::shared_ptr<AssetCreator>>& creators() const { return creators_; }

    // The following read the assets and need the storage lock. An asset is live while somebody
    // besides the storage holds it (count 2 or more) and cached when only the storage does.
    // Whether the key is live or cached.
    bool contains(uint32_t keyHash) const;
    bool isLive(uint32_t keyHash) const;
    bool isCached(uint32_t keyHash) const;
    uint32_t liveCount() const;
    uint32_t cacheCount() const;

private:
    friend class AssetStorage;

    uint32_t id_;
    char name_[kAssetTypeNameSize];
    PathRecord paths_[kMaxAssetPathRecords];
    uint32_t pathCount_ = 0;
    std::deque<std::shared_ptr<AssetCreator>> creators_;
    std::unordered_map<uint32_t, Asset*> assets_;  // by key hash, live and cached; storage lock
    std::vector<Asset*> purge_;                     // released during a release pass; storage lock
    std::map<uint32_t, HashId> aliases_;     // by alias hash
};

}  // namespace vell
