#pragma once
// The registry behind the asset service: one record per asset type with its file locations,
// aliases and creators, and every asset that exists, live or cached.
//
// The storage holds one reference to each of its assets; an asset is live while somebody else
// holds one too and cached while only the storage does, so a release moves an asset to the cache
// by its count alone, without a lock, and never waits for a load on another thread. The storage
// lock (recursive, so that a load may get further assets on its own thread) is held by the caller
// around find, create and the release passes, which take the caller's StorageLock to show it; the
// operations on the path records take it themselves.
//
// The frame thread, the one that made the storage, finds the assets it has got before without
// the lock, in an index of its own. That is sound because nothing but a release pass takes an
// asset out of the storage or destroys it, and the passes run on the frame thread, so such a hit
// never meets one; the loader only adds assets, and not to that index. A pass may run on another
// thread only while the frame thread gets nothing.

#include "assets/AssetHitIndex.h"
#include "assets/StorageMutex.h"
#include "core/ReportOnce.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vell {

class Asset;
class AssetCreator;
class AssetTypeData;
class Collective;
class CoreContext;
class FilePath;
struct HashId;

class AssetStorage {
public:
    AssetStorage(CoreContext* context, Collective* collective);
    // Reports every asset still live; destroys none.
    ~AssetStorage();
    AssetStorage(const AssetStorage&) = delete;
    AssetStorage& operator=(const AssetStorage&) = delete;

    CoreContext* context() const { return context_; }

    // The storage lock, to be held through a StorageLock.
    StorageMutex& mutex() { return lock_; }

    // Set-up, at start-up before any load. A type defined twice keeps its first record.
    AssetTypeData* addAssetType(const char* name);
    // The assets config the types come from, which a report of an undefined type names.
    void setConfigFile(const char* path) { configFile_ = path; }
    // Fatal for a type that is not defined.
    void registerCreator(const std::shared_ptr<AssetCreator>& creator);
    bool hasAssetType(uint32_t type) const;
    // True the first time an asset reports a mistake at this place (a file and an item of it).
    bool firstReport(const ReportPlace& place) { return reportedFailures_.first(place); }
    // The record, or null after a report, made once for each type: a game may ask for assets of
    // a type its config leaves out, and each of them is then simply not loaded.
    AssetTypeData* typeData(uint32_t type) const;
    // Every type's name in ascending id order.
    void assetTypeNames(std::vector<std::string>& names) const;
    void finishRegistration() { registrationFinished_ = true; }

    // The live or cached asset, retained for the caller (a cached one becomes live), or null.
    Asset* findAsset(const StorageLock& held, uint32_t type, const HashId& key);
    // For findAsset without the lock: on the frame thread, an asset it has found or made before,
    // not yet retained; null on any other thread and for any other asset, which findAsset then
    // looks for. Only a release pass, which runs on the frame thread, could take the asset away
    // before the caller retains it.
    Asset* findFrameHit(uint32_t type, uint32_t keyHash) const {
        return onFrameThread() ? frameHits_.find(type, keyHash) : nullptr;
    }
    // Whether the calling thread is the frame thread.
    bool onFrameThread() const { return StorageMutex::threadToken() == frameThread_; }
    // Asks the type's creators in order; the first asset made is kept with a reference for the
    // storage and one for the caller. Null when none makes one. A creator's exception counts as
    // making nothing; the fatal path passes through. With failure given, a key that names no file
    // is written there ("Mesh 'x': no file meshes/x.ctm") for the asker to report, instead of logged.
    Asset* createAsset(const StorageLock& held, uint32_t type, const HashId& key, std::string* failure = nullptr);
    // Asks the type's creators in order, as createAsset does, for an asset read from its files as
    // they are now, which the storage does not keep (a reload's fresh copy): the caller holds its
    // one reference. Null when none makes one, with the first reason in failure (empty when the
    // reader named the mistake itself). No lock is
    // needed: nothing of the storage's changes.
    Asset* createUnstored(uint32_t type, const HashId& key, std::string& failure);

    // Whether a release pass runs; Asset::release calls the hook below only then.
    bool cleanupActive() const { return cleanupActive_.load(std::memory_order_relaxed); }
    // The hook of Asset::release when the count falls to 1 during a release pass: an asset that
    // the pass's own destructions let go is destroyed by the same pass. Releases on other threads
    // leave their assets in the cache. The type and key hash were read before the count fell.
    void onRelease(uint32_t type, uint32_t keyHash, Asset* asset);

    // Release passes.
    // Destroys every cached asset.
    void releaseCachedAssets(const StorageLock& held);
    // Releases are never deferred here, so this only completes the pass framing; kept for the
    // restart sequence that calls it.
    void flushDeferredReleases(const StorageLock& held);
    // Destroys one cached asset.
    void releaseAsset(const StorageLock& held, uint32_t type, const HashId& key);
    // Destroys every cached asset of one type.
    void releaseAssetType(const StorageLock& held, uint32_t type);

    // Adds a path record to a defined type under the storage lock, as loads read the records;
    // reported when the type is not defined or has no room left.
    void addAssetPath(uint32_t type, int32_t kind, uint32_t flags, const FilePath& folder, const char* extension);

    // The path of the key's file at the first location that matches the kind, flags and extension
    // (null: any); with the source flag the file must exist. Aliases apply first. A key that could
    // name a file outside its folder is refused with a report. False with an empty path otherwise.
    // The path is as configured: resolve it with Environment::resolveConfiguredPath.
    bool resolveAssetPath(uint32_t type, const HashId& key, int32_t kind, uint32_t flags, const char* extension,
                          FilePath& out) const;
    // Where the key's source file of that kind is looked for, whether it exists or not: each
    // location's path as configured ("texture-sets/crate.json"), joined by " or "; empty when the
    // type has no such location or the key could name a file outside its folder.
    std::string describeSourcePaths(uint32_t type, const HashId& key, int32_t kind) const;
    // The type and key whose source file is at path (an absolute path inside the base folder);
    // type 0 and the empty key when none.
    void findAssetForFile(const FilePath& path, uint32_t& type, HashId& key) const;

private:
    // Fatal unless the lock is this storage's.
    void checkHeld(const StorageLock& held) const;
    AssetTypeData* findType(uint32_t type) const;
    // Takes the cached assets of a type out of its map; the caller releases them afterwards, as
    // destroying one may release others into the same map.
    std::vector<Asset*> takeCached(AssetTypeData& data);
    // The first asset one of the type's creators makes of the key (retained once by its creator);
    // null when none can, with why the first that threw said it could not.
    Asset* runCreators(const AssetTypeData& data, const HashId& key, std::string& why);
    // Reports once per asset, as a warning, that no creator could make it: its file and why; or,
    // with failure given and no file for the key, writes that there.
    void reportFailedLoad(const AssetTypeData& data, const HashId& key, const std::string& why, std::string* failure);
    void beginPass();
    // Destroys what releases during the pass put aside, until nothing more is put aside.
    void endPass();

    CoreContext* context_;
    Collective* collective_;
    std::map<uint32_t, std::unique_ptr<AssetTypeData>> types_;
    bool registrationFinished_ = false;
    mutable StorageMutex lock_;
    std::atomic<bool> cleanupActive_{false};  // changed with the storage lock held
    bool purgePending_ = false;               // storage lock
    AssetTypeData* lastFound_ = nullptr;      // storage lock
    // The places said: the assets, by type and key, that failed to load, the undefined types asked
    // for, and what assets report in their files.
    mutable ReportOnce reportedFailures_;
    std::string configFile_;  // set before any load
    const void* frameThread_;  // StorageMutex::threadToken of the thread that made the storage
    // The frame thread's hits: it adds under the storage lock and reads without it; a release
    // pass removes what it takes out of the maps.
    AssetHitIndex frameHits_;
};

}  // namespace vell
