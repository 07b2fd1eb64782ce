#include "assets/AssetStorage.h"

#include "assets/Asset.h"
#include "assets/AssetCreator.h"
#include "assets/AssetKey.h"
#include "assets/AssetTypeData.h"
#include "core/CString.h"
#include "core/CoreContext.h"
#include "core/Environment.h"
#include "core/FilePath.h"
#include "core/Hash.h"
#include "core/HashId.h"
#include "core/Log.h"

namespace vell {

namespace {

const char* const kModule = "AssetStorage";

// A key names a file below its folder only when it has a text and no part that climbs out.
bool isUsableKeyText(const char* text) {
    if (text[0] == '\0') return false;
    if (FilePath::isUnsafeRelativePart(text)) {
        log(kModule, LogError, "Asset key refused: %s", text);
        return false;
    }
    return true;
}

}  // namespace

AssetStorage::AssetStorage(CoreContext* context, Collective* collective) : context_(context), collective_(collective) {}

AssetStorage::~AssetStorage() {
    for (const auto& type : types_) {
        for (const auto& entry : type.second->assets_) {
            if (!entry.second.cached) log(kModule, LogError, "Asset not released: %u %s", type.first, entry.second.asset->name());
        }
    }
}

AssetTypeData* AssetStorage::addAssetType(const char* name) {
    auto data = std::make_unique<AssetTypeData>(name);
    auto inserted = types_.emplace(data->id(), std::move(data));
    return inserted.first->second.get();
}

void AssetStorage::registerCreator(const std::shared_ptr<AssetCreator>& creator) {
    uint32_t type = creator->assetType();
    AssetTypeData* data = findType(type);
    if (data == nullptr) fatal(kModule, "Unknown asset type to register a creator: %u", type);
    data->creators_.push_back(creator);
}

bool AssetStorage::hasAssetType(uint32_t type) const {
    return findType(type) != nullptr;
}

AssetTypeData* AssetStorage::findType(uint32_t type) const {
    auto found = types_.find(type);
    return found != types_.end() ? found->second.get() : nullptr;
}

AssetTypeData* AssetStorage::typeData(uint32_t type) const {
    AssetTypeData* data = findType(type);
    if (data == nullptr) log(kModule, LogError, "Asset-type not defined: %u", type);
    return data;
}

void AssetStorage::assetTypeNames(std::vector<std::string>& names) const {
    names.clear();
    for (const auto& type : types_) names.emplace_back(type.second->name());
}

Asset* AssetStorage::findAsset(uint32_t type, const HashId& key) {
    AssetTypeData* data = typeData(type);
    if (data == nullptr) return nullptr;
    auto found = data->assets_.find(key.hash);
    if (found == data->assets_.end()) return nullptr;
    found->second.cached = false;
    found->second.asset->retain();
    return found->second.asset;
}

Asset* AssetStorage::createAsset(uint32_t type, const HashId& key) {
    AssetTypeData* data = typeData(type);
    if (data == nullptr) return nullptr;
    Asset* asset = nullptr;
    for (const auto& creator : data->creators_) {
        try {
            asset = creator->create(collective_, key);
        } catch (...) {
            // A creator that cannot read the data gives way to the next format.
            asset = nullptr;
        }
        if (asset != nullptr) break;
    }
    if (asset == nullptr) return nullptr;
    asset->retain();
    data->assets_.emplace(key.hash, AssetTypeData::Entry{asset, false});
    asset->retain();
    return asset;
}

void AssetStorage::onRelease(uint32_t type, uint32_t keyHash, Asset* asset) {
    AssetTypeData* data = findType(type);
    if (data == nullptr) return;
    if (!lock_.tryLock()) {
        // A load on another thread holds the storage: the next pass settles this release.
        MutexLock hold(releaseLock_);
        data->deferred_.emplace(keyHash, asset);
        return;
    }
    auto found = data->assets_.find(keyHash);
    // The entry must still be this asset, live, and held by nobody else: between the count's fall
    // and this point another thread may have found it again.
    if (found != data->assets_.end() && found->second.asset == asset && !found->second.cached &&
        asset->referenceCount() == 1) {
        if (cleanupActive_) {
            data->assets_.erase(found);
            data->purge_.push_back(asset);
            purgePending_ = true;
        } else {
            found->second.cached = true;
        }
    }
    lock_.unlock();
}

void AssetStorage::applyDeferred(AssetTypeData& data, bool destroy) {
    std::map<uint32_t, Asset*> deferred;
    {
        MutexLock hold(releaseLock_);
        deferred.swap(data.deferred_);
    }
    for (const auto& item : deferred) {
        auto found = data.assets_.find(item.first);
        if (found == data.assets_.end() || found->second.asset != item.second || found->second.cached) continue;
        Asset* asset = found->second.asset;
        if (asset->referenceCount() != 1) continue;
        if (destroy) {
            data.assets_.erase(found);
            asset->release();
        } else {
            found->second.cached = true;
        }
    }
}

void AssetStorage::applyDeferredReleases(bool destroy) {
    for (const auto& type : types_) applyDeferred(*type.second, destroy);
}

void AssetStorage::applyDeferredReleases(uint32_t type, bool destroy) {
    AssetTypeData* data = typeData(type);
    if (data != nullptr) applyDeferred(*data, destroy);
}

void AssetStorage::processPurges() {
    while (purgePending_) {
        purgePending_ = false;
        for (const auto& type : types_) {
            std::vector<Asset*> purge;
            purge.swap(type.second->purge_);
            for (Asset* asset : purge) asset->release();
        }
    }
    cleanupActive_ = false;
}

std::vector<Asset*> AssetStorage::takeCached(AssetTypeData& data) {
    std::vector<Asset*> cached;
    for (auto it = data.assets_.begin(); it != data.assets_.end();) {
        if (it->second.cached) {
            cached.push_back(it->second.asset);
            it = data.assets_.erase(it);
        } else {
            ++it;
        }
    }
    return cached;
}

void AssetStorage::releaseCachedAssets() {
    cleanupActive_ = true;
    applyDeferredReleases(true);
    for (const auto& type : types_) {
        for (Asset* asset : takeCached(*type.second)) asset->release();
    }
    processPurges();
}

void AssetStorage::flushDeferredReleases() {
    cleanupActive_ = true;
    applyDeferredReleases(false);
    processPurges();
}

void AssetStorage::releaseAsset(uint32_t type, const HashId& key) {
    cleanupActive_ = true;
    if (AssetTypeData* data = typeData(type)) {
        applyDeferred(*data, false);
        auto found = data->assets_.find(key.hash);
        if (found != data->assets_.end() && found->second.cached) {
            Asset* asset = found->second.asset;
            data->assets_.erase(found);
            asset->release();
        }
    }
    processPurges();
}

void AssetStorage::releaseAssetType(uint32_t type) {
    cleanupActive_ = true;
    if (AssetTypeData* data = typeData(type)) {
        applyDeferred(*data, true);
        for (Asset* asset : takeCached(*data)) asset->release();
    }
    processPurges();
}

bool AssetStorage::resolveAssetPath(uint32_t type, const HashId& key, int32_t kind, uint32_t flags,
                                    const char* extension, FilePath& out) const {
    out = FilePath();
    AssetTypeData* data = typeData(type);
    if (data == nullptr) return false;
    HashId target = data->findAlias(key.hash);
    const HashId& name = target.hash != 0 ? target : key;
    if (!isUsableKeyText(name.text)) return false;
    const Environment* environment = context_->environment();
    for (uint32_t i = 0; i < data->pathCount_; ++i) {
        const PathRecord& record = data->paths_[i];
        if (record.kind != kind || (record.flags & flags) == 0) continue;
        if (extension != nullptr && !equalNames(extension, record.extension)) continue;
        FilePath path = record.path;
        if (!path.append(name.text)) return false;
        path.appendText(record.extension);
        if ((flags & AssetFileSource) != 0 && !environment->fileExists(environment->resolvePath(path))) continue;
        out = path;
        return true;
    }
    return false;
}

void AssetStorage::findAssetForFile(const FilePath& path, uint32_t& type, HashId& key) const {
    type = 0;
    key = HashId();
    const FilePath& base = context_->environment()->basePath();
    if (!path.startsWith(base)) return;
    std::vector<std::string> file;
    if (!FilePath::makeRelative(path, base).split(file) || file.empty()) return;
    std::vector<std::string> folder;
    for (const auto& entry : types_) {
        const AssetTypeData& data = *entry.second;
        for (uint32_t i = 0; i < data.pathCount_; ++i) {
            const PathRecord& record = data.paths_[i];
            if ((record.flags & AssetFileSource) == 0) continue;
            if (!record.path.split(folder) || folder.size() > file.size()) continue;
            bool same = true;
            for (size_t c = 0; c < folder.size() && same; ++c) same = folder[c] == file[c];
            if (!same) continue;
            std::string name;
            for (size_t c = folder.size(); c < file.size(); ++c) {
                if (!name.empty()) name += '/';
                name += file[c];
            }
            size_t dot = name.rfind('.');
            if (dot != std::string::npos) name.erase(dot);
            if (name.empty()) continue;
            type = data.id();
            key = makeAssetKey(name.c_str());
        }
    }
}

}  // namespace vell
