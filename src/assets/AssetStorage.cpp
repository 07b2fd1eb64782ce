/*
 * Finds, makes and destroys shared assets, and maps keys to file paths and back. findAsset answers
 * from the map of the key's type; createAsset fills that map with what runCreators gets, and both
 * note the asset in frameHits_ when the frame thread calls. A release pass opens with beginPass,
 * takes assets of count 1 out of map and index, releases them, and closes with endPass, which also
 * destroys what those destructions let go. The path operations apply aliases and then walk the
 * type's path records in order. Types must be added before their creators and paths.
 */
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

#include <cstdio>

namespace vell {

namespace {

const char* const kModule = "AssetStorage";

// A key names a file below its folder only when it has a text and no part that climbs out.
bool isUsableKeyText(const char* text) {
    // A key given by its hash alone has no text; it is turned down without a log entry, unlike an
    // unsafe one.
    if (text[0] == '\0') return false;
    if (FilePath::isUnsafeRelativePart(text)) {
        log(kModule, LogError, "Asset key refused: %s", text);
        return false;
    }
    return true;
}

}  // namespace

AssetStorage::AssetStorage(CoreContext* context, Collective* collective)
    : context_(context), collective_(collective), frameThread_(StorageMutex::threadToken()) {}

AssetStorage::~AssetStorage() {
    for (const auto& type : types_) {
        for (const auto& entry : type.second->assets_) {
            // The storage's own reference accounts for 1, so a higher count means somebody else
            // still holds the asset.
            if (entry.second->referenceCount() > 1) {
                log(kModule, LogError, "Asset not released: %u %s", type.first, entry.second->name());
            }
        }
    }
}

AssetTypeData* AssetStorage::addAssetType(const char* name) {
    auto data = std::make_unique<AssetTypeData>(name);
    // std::move is only a cast here and emplace takes references, so data->id() is read before the
    // record changes hands. For a second definition of a type the map keeps the first record, and
    // that one is returned.
    auto inserted = types_.emplace(data->id(), std::move(data));
    return inserted.first->second.get();
}

void AssetStorage::registerCreator(const std::shared_ptr<AssetCreator>& creator) {
    uint32_t type = creator->assetType();
    AssetTypeData* data = findType(type);
    if (data == nullptr) fatal(kModule, "Unknown asset type to register a creator: %u", type);
    // The order of registration is the order in which runCreators asks the creators.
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
    if (data != nullptr) return data;
    const std::string id = std::to_string(type);
    const char* config = configFile_.empty() ? nullptr : configFile_.c_str();
    // The config path and the type id together make the place, so further requests for the same
    // undefined type return null quietly.
    if (!reportedFailures_.first(ReportPlace(kModule).file(config).item(id.c_str()))) return nullptr;
    const std::string where = config != nullptr ? configFile_ + ": " : std::string();
    const char* name = knownName(type);
    if (name != nullptr)
        log(kModule, LogError, "%sAsset-type not defined: %s (%u): the assets config lists no such type, so no asset "
            "of it is loaded", where.c_str(), name, type);
    else
        log(kModule, LogError, "%sAsset-type not defined: %u: the assets config lists no such type, so no asset of it "
            "is loaded", where.c_str(), type);
    return nullptr;
}

void AssetStorage::assetTypeNames(std::vector<std::string>& names) const {
    names.clear();
    for (const auto& type : types_) names.emplace_back(type.second->name());
}

void AssetStorage::checkHeld(const StorageLock& held) const {
    // A StorageLock shows only that some storage's mutex is held; comparing addresses shows that
    // it is this one.
    if (&held.mutex() != &lock_) fatal(kModule, "Storage operation under another storage's lock");
}

// Looks the asset up by hash alone and never compares the text, so the caller must pass a
// canonical key. The retain takes a cached asset from count 1 to 2, which makes it live.
Asset* AssetStorage::findAsset(const StorageLock& held, uint32_t type, const HashId& key) {
    checkHeld(held);
    // Gets come in runs of one type: remember the last record (the storage lock guards it).
    if (lastFound_ == nullptr || lastFound_->id() != type) {
        AssetTypeData* found = typeData(type);
        if (found == nullptr) return nullptr;
        // Records stay in types_ as long as the storage exists, so the pointer cannot go stale. An
        // undefined type is not remembered.
        lastFound_ = found;
    }
    AssetTypeData* data = lastFound_;
    auto found = data->assets_.find(key.hash);
    if (found == data->assets_.end()) return nullptr;
    found->second->retain();
    // Only the frame thread may write the index, as it reads it without the lock. An asset made by
    // another thread enters it when the frame thread first finds it here.
    if (onFrameThread()) frameHits_.insert(type, key.hash, found->second);
    return found->second;
}

// Expects that the key is not stored yet: emplace would keep an existing entry. The creators hand
// over an asset with count 0, and the two retains bring it to 2, one for the storage and one for
// the caller.
Asset* AssetStorage::createAsset(const StorageLock& held, uint32_t type, const HashId& key, std::string* failure) {
    checkHeld(held);
    AssetTypeData* data = typeData(type);
    if (data == nullptr) return nullptr;
    Asset* asset = nullptr;
    // A load may create other assets: the note of the load around this one is kept aside.
    std::string outerFailure = std::move(assetLoadFailure());
    // A string that was moved from has an unspecified value, so it is cleared before the creators
    // may write to it.
    assetLoadFailure().clear();
    std::string why;
    asset = runCreators(*data, key, why);
    // What a reader noted goes before the text of an exception.
    if (asset == nullptr) reportFailedLoad(*data, key, assetLoadFailure().empty() ? why : assetLoadFailure(), failure);
    // The outer note comes back only after the report, which may still be reading this load's note
    // by reference.
    assetLoadFailure() = std::move(outerFailure);
    if (asset == nullptr) return nullptr;
    // Set before the asset enters the map. Assets from createUnstored do not get these fields.
    asset->storage_ = this;
    asset->storedType_ = type;
    asset->retain();
    data->assets_.emplace(key.hash, asset);
    if (onFrameThread()) frameHits_.insert(type, key.hash, asset);
    asset->retain();
    return asset;
}

// Returns the first asset made; a creator that returns null or throws passes the turn to the next.
// Only exceptions derived from std::exception leave a text in why, which stays empty if all
// creators just returned null.
Asset* AssetStorage::runCreators(const AssetTypeData& data, const HashId& key, std::string& why) {
    for (const auto& creator : data.creators_) {
        try {
            if (Asset* asset = creator->create(collective_, key); asset != nullptr) return asset;
        } catch (const FatalUnwind&) {
            // This clause has to stand before the others, as the catch-all would swallow the fatal
            // path and go on to the next creator.
            throw;
        } catch (const std::exception& error) {
            // A creator that cannot read the data gives way to the next format.
            if (why.empty()) why = error.what();
        } catch (...) {
        }
    }
    return nullptr;
}

// Sets the load note aside as createAsset does, but touches neither the map nor the frame index.
// failure is written only when the creators were asked and made nothing; for an undefined type it
// stays as it was.
Asset* AssetStorage::createUnstored(uint32_t type, const HashId& key, std::string& failure) {
    AssetTypeData* data = typeData(type);
    if (data == nullptr) return nullptr;
    std::string outerFailure = std::move(assetLoadFailure());
    assetLoadFailure().clear();
    std::string why;
    Asset* asset = runCreators(*data, key, why);
    if (asset == nullptr) {
        const std::string& noted = assetLoadFailure();
        // A reader that named the mistake itself (with its line) leaves nothing to add.
        failure = noted == kLoadFailureReported ? std::string()
                  : !noted.empty()              ? noted
                  : !why.empty()                ? why
                                                : "its data could not be read";
    }
    assetLoadFailure() = std::move(outerFailure);
    // The only reference, which belongs to the caller.
    if (asset != nullptr) asset->retain();
    return asset;
}

void AssetStorage::reportFailedLoad(const AssetTypeData& data, const HashId& key, const std::string& why,
                                    std::string* failure) {
    if (why == kLoadFailureReported) return;
    // A target with hash 0 means that the key has no alias; otherwise the files are looked for
    // under the target's name.
    HashId target = data.findAlias(key.hash);
    const char* name = target.hash != 0 ? target.text : key.text;
    const Environment* environment = context_->environment();
    // The first existing source file of the asset and why it failed; else the files it was looked for in.
    std::string what;
    std::string looked;
    for (uint32_t i = 0; i < data.pathCount_; ++i) {
        const PathRecord& record = data.paths_[i];
        if ((record.flags & AssetFileSource) == 0) continue;
        FilePath path = record.path;
        if (!isUsableKeyText(name) || !path.append(name) || !path.appendText(record.extension)) break;
        // The first file that exists is blamed and ends the search; files that do not exist are
        // collected in looked.
        if (environment->fileExists(environment->resolveConfiguredPath(path))) {
            what = std::string(path.c_str()) + ": " + (why.empty() ? "its data could not be read" : why);
            break;
        }
        looked += std::string(looked.empty() ? "" : ", ") + path.c_str();
    }
    if (what.empty()) {
        // For type Mesh, key x and one source location meshes with .ctm this gives "Mesh 'x': no
        // file meshes/x.ctm"; more locations are joined by commas, and with none it reads "no file
        // configured for its type".
        what = std::string(data.name()) + " '" + name + "': no file " +
               (looked.empty() ? "configured for its type" : looked);
        // A name that points nowhere is the asker's mistake, which it names where it was made.
        if (failure != nullptr) {
            *failure = std::move(what);
            return;
        }
    }
    char asset[24];
    // Two numbers of 8 hex digits, a space and the NUL take 18 of the 24 bytes.
    std::snprintf(asset, sizeof(asset), "%08x %08x", data.id(), key.hash);
    if (!reportedFailures_.first(ReportPlace(kModule).item(asset))) return;
    log(kModule, LogWarning, "Could not load %s", what.c_str());
}

void AssetStorage::onRelease(uint32_t type, uint32_t keyHash, Asset* asset) {
    // Another thread's release during a pass cannot have the lock: its asset simply is cached.
    if (!lock_.tryLock()) return;
    AssetTypeData* data = findType(type);
    // The flag is read again under the lock, as the pass may have ended since the caller looked at
    // it.
    if (cleanupActive() && data != nullptr) {
        auto found = data->assets_.find(keyHash);
        // The pointer is compared with the map's entry before the asset is touched: only an asset
        // still stored here is known to exist. The count is read anew, since somebody may have
        // retained it meanwhile.
        if (found != data->assets_.end() && found->second == asset && asset->referenceCount() == 1) {
            data->assets_.erase(found);
            frameHits_.erase(type, keyHash);
            // The storage's reference moves from the map to purge_, and endPass gives it up.
            // Releasing here would nest one destruction inside another.
            data->purge_.push_back(asset);
            purgePending_ = true;
        }
    }
    lock_.unlock();
}

void AssetStorage::beginPass() {
    // Relaxed order is enough, because onRelease checks the flag once more under the lock that
    // guards its changes.
    cleanupActive_.store(true, std::memory_order_relaxed);
}

// Sweeps the put-aside assets until a sweep adds none. If a cached asset holds the last outside
// reference to a second, and that one to a third, releasing the first puts the second aside, and
// releasing the second puts the third aside.
void AssetStorage::endPass() {
    while (purgePending_) {
        // Lowered before the sweep, so that a release during it can raise it again and cause
        // another round.
        purgePending_ = false;
        for (const auto& type : types_) {
            std::vector<Asset*> purge;
            // onRelease may append to this same purge_ while the assets are released, which would
            // invalidate an iteration over it.
            purge.swap(type.second->purge_);
            for (Asset* asset : purge) asset->release();
        }
    }
    // Lowered last: until then the destructions above still have to reach onRelease.
    cleanupActive_.store(false, std::memory_order_relaxed);
}

std::vector<Asset*> AssetStorage::takeCached(AssetTypeData& data) {
    std::vector<Asset*> cached;
    for (auto it = data.assets_.begin(); it != data.assets_.end();) {
        // Nobody can take up an asset whose count is 1 meanwhile: a get needs the storage lock,
        // held here, unless it is the frame thread's hit, and the pass runs on that thread.
        if (it->second->referenceCount() == 1) {
            cached.push_back(it->second);
            // Without this the frame thread could later get a pointer to a destroyed asset from
            // findFrameHit.
            frameHits_.erase(data.id(), it->first);
            it = data.assets_.erase(it);
        } else {
            ++it;
        }
    }
    return cached;
}

void AssetStorage::releaseCachedAssets(const StorageLock& held) {
    checkHeld(held);
    beginPass();
    for (const auto& type : types_) {
        // A destruction here may free an asset of a type not visited yet. onRelease takes that one
        // out of its map at once, so takeCached does not meet it again and endPass releases it.
        for (Asset* asset : takeCached(*type.second)) asset->release();
    }
    endPass();
}

void AssetStorage::flushDeferredReleases(const StorageLock& held) {
    checkHeld(held);
    beginPass();
    endPass();
}

void AssetStorage::releaseAsset(const StorageLock& held, uint32_t type, const HashId& key) {
    checkHeld(held);
    beginPass();
    if (AssetTypeData* data = typeData(type)) {
        auto found = data->assets_.find(key.hash);
        // A live asset is left alone; it becomes cached when its last outside holder releases it.
        if (found != data->assets_.end() && found->second->referenceCount() == 1) {
            // Copied out first, as erasing the entry invalidates the iterator. The entry goes
            // before the release, so that no lookup can find an asset being destroyed.
            Asset* asset = found->second;
            data->assets_.erase(found);
            frameHits_.erase(type, key.hash);
            asset->release();
        }
    }
    endPass();
}

void AssetStorage::releaseAssetType(const StorageLock& held, uint32_t type) {
    checkHeld(held);
    beginPass();
    if (AssetTypeData* data = typeData(type)) {
        // Assets of other types that were held only by these go in the same pass, through
        // onRelease.
        for (Asset* asset : takeCached(*data)) asset->release();
    }
    endPass();
}

void AssetStorage::addAssetPath(uint32_t type, int32_t kind, uint32_t flags, const FilePath& folder,
                                const char* extension) {
    StorageLock hold(lock_);
    if (AssetTypeData* data = typeData(type)) {
        // An undefined type was already reported by typeData, so only a full record is logged
        // here.
        if (!data->addPath(kind, flags, folder, extension)) {
            log(kModule, LogError, "Too many paths for asset type: %s (at most %u)", data->name(), kMaxAssetPathRecords);
        }
    }
}

bool AssetStorage::resolveAssetPath(uint32_t type, const HashId& key, int32_t kind, uint32_t flags,
                                    const char* extension, FilePath& out) const {
    StorageLock hold(lock_);
    // Cleared first and set only on a match, so each false result leaves an empty path.
    out = FilePath();
    AssetTypeData* data = typeData(type);
    if (data == nullptr) return false;
    HashId target = data->findAlias(key.hash);
    const HashId& name = target.hash != 0 ? target : key;
    if (!isUsableKeyText(name.text)) return false;
    const Environment* environment = context_->environment();
    for (uint32_t i = 0; i < data->pathCount_; ++i) {
        const PathRecord& record = data->paths_[i];
        // One common bit is enough: a request with two flags matches a record that has either.
        if (record.kind != kind || (record.flags & flags) == 0) continue;
        if (extension != nullptr && !equalNames(extension, record.extension)) continue;
        FilePath path = record.path;
        // A name that cannot be joined to one folder ends the search instead of trying the next
        // location.
        if (!path.append(name.text) || !path.appendText(record.extension)) return false;
        // The disk is asked only for source requests; other kinds of location give a path whose
        // file may not exist yet.
        if ((flags & AssetFileSource) != 0 && !environment->fileExists(environment->resolveConfiguredPath(path)))
            continue;
        out = path;
        return true;
    }
    return false;
}

// Walks the records as resolveAssetPath does for source files, but without asking the disk or
// stopping at the first match.
std::string AssetStorage::describeSourcePaths(uint32_t type, const HashId& key, int32_t kind) const {
    StorageLock hold(lock_);
    AssetTypeData* data = typeData(type);
    if (data == nullptr) return std::string();
    HashId target = data->findAlias(key.hash);
    const HashId& name = target.hash != 0 ? target : key;
    if (!isUsableKeyText(name.text)) return std::string();
    std::string paths;
    for (uint32_t i = 0; i < data->pathCount_; ++i) {
        const PathRecord& record = data->paths_[i];
        if (record.kind != kind || (record.flags & AssetFileSource) == 0) continue;
        FilePath path = record.path;
        if (!path.append(name.text) || !path.appendText(record.extension)) return std::string();
        paths += std::string(paths.empty() ? "" : " or ") + path.c_str();
    }
    return paths;
}

// Works backwards from resolveAssetPath. With the record folder meshes, the file
// meshes/props/x.ctm below the base splits into three parts; the first matches the folder, the
// rest joins to props/x.ctm, and cutting at the last dot leaves the key name props/x.
void AssetStorage::findAssetForFile(const FilePath& path, uint32_t& type, HashId& key) const {
    StorageLock hold(lock_);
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
            // Whole parts are compared, so a folder mesh does not match a file below meshes.
            for (size_t c = 0; c < folder.size() && same; ++c) same = folder[c] == file[c];
            if (!same) continue;
            std::string name;
            for (size_t c = folder.size(); c < file.size(); ++c) {
                if (!name.empty()) name += '/';
                name += file[c];
            }
            size_t dot = name.rfind('.');
            if (dot != std::string::npos) name.erase(dot);
            // Nothing is left when the path is the folder itself or the file name is only an
            // extension.
            if (name.empty()) continue;
            // The search goes on after a match, so among several matching locations the last one,
            // by type id and then record order, decides.
            type = data.id();
            key = makeAssetKey(name.c_str());
        }
    }
}

}  // namespace vell
