#pragma once
// The asset service: gets assets synchronously, orders them for the background loader, delivers
// the orders once per frame, releases cached assets and reads the assets config.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vell {

class Asset;
class AssetCreator;
class AssetDelegate;
class AssetStorage;
class CollectiveWorker;
class CoreContext;
class FilePath;
struct HashId;

class Collective {
public:
    // Creates the storage and the loader, whose thread starts at once.
    explicit Collective(CoreContext* context);
    // Stops the loader, destroys the cache and reports assets still live.
    ~Collective();
    Collective(const Collective&) = delete;
    Collective& operator=(const Collective&) = delete;

    // Reads the assets config ("files-config.json"): its types, their locations under the active
    // tags, and aliases. A missing file, or one that does not parse, is reported and defines
    // nothing (false); a broken one is fatal. The config's folders, absolute ones and the
    // "dropbox" included, are taken as written.
    bool loadAssetsConfig(const std::vector<std::string>& activeTags, const FilePath& path);
    void registerCreator(const std::shared_ptr<AssetCreator>& creator);
    bool hasAssetType(uint32_t type) const;
    void finishRegistration();

    // The asset, found or made and loaded on this thread, with one reference for the caller; null
    // when it cannot be made. Holds the storage lock throughout, so it waits for a load elsewhere,
    // except on the frame thread for an asset that thread has got before: that hit takes no lock.
    // With failure given, a key that names no file is written there ("Mesh 'x': no file
    // meshes/x.ctm") for the asker to report where it was asked for, instead of logged; a file that
    // fails to load is reported as always, once, with the file.
    Asset* getAsset(uint32_t type, const HashId& key, std::string* failure = nullptr);
    // An asset that exists is delivered at once, before this returns; any other is queued for the
    // loader and delivered by a later update (status 1 when it could not be made). Frame thread.
    // An asker that reports a key naming no file itself finds that in the order's failure().
    void orderAsset(uint32_t type, const HashId& key, AssetDelegate* delegate, bool askerReports = false);
    // Withdraws the earliest outstanding order with these three values: queued, loading, or
    // finished and not yet delivered. False when there is none; nothing is kept for later orders.
    bool cancelOrder(uint32_t type, const HashId& key, AssetDelegate* delegate);
    // Delivers finished orders and wakes the loader; once per frame on the frame thread.
    void update();

    // The release passes below run on the frame thread, the one that made the service (or on
    // another while the frame thread gets nothing; see AssetStorage).
    // Destroys every cached asset (and what their destruction lets go).
    void releaseCachedAssets();
    // Releases are never deferred (an asset is cached by its count), so there is nothing to flush;
    // kept for the scene restart sequence, which calls it after releasing the templates.
    void flushDeferredReleases();
    // Destroys every cached asset of one type.
    void releaseAssetType(uint32_t type);
    // Withdraws an outstanding order of the key without a delegate, then destroys the key's asset
    // when it is cached.
    void releaseAsset(uint32_t type, const HashId& key);

    // Around a scene restart: stopping drops the load in progress and the finished orders and keeps
    // the queue for the next start.
    void startWorker();
    void stopWorker();

    // The storage's queries of the same names, for tools.
    void assetTypeNames(std::vector<std::string>& names) const;
    void findAssetForFile(const FilePath& path, uint32_t& type, HashId& key) const;
    void addAssetPath(uint32_t type, int32_t kind, uint32_t flags, const FilePath& folder, const char* extension);

    CoreContext* context() const { return context_; }
    AssetStorage* storage() const { return storage_.get(); }
    CollectiveWorker* worker() const { return worker_.get(); }

private:
    Asset* findOrCreate(uint32_t type, const HashId& key, std::string* failure);

    CoreContext* context_;
    std::unique_ptr<AssetStorage> storage_;
    std::unique_ptr<CollectiveWorker> worker_;
};

}  // namespace vell
