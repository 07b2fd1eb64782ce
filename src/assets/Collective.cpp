/*
 * Fronts the asset storage and the background loader, and fills the storage's type records from
 * the JSON config. A synchronous request tries the frame thread's earlier hits, then finds or
 * creates the asset under the storage lock. An order for an existing asset is answered on the
 * spot, while any other goes to the worker and comes back through update. Keys given to get,
 * order, cancel or release are made canonical first, so different spellings of a key meet the same
 * asset and the same order.
 */
#include "assets/Collective.h"

#include "assets/Asset.h"
#include "assets/AssetDelegate.h"
#include "assets/AssetKey.h"
#include "assets/AssetOrder.h"
#include "assets/AssetStorage.h"
#include "assets/AssetTypeData.h"
#include "assets/CollectiveWorker.h"
#include "core/CString.h"
#include "core/CoreContext.h"
#include "core/Environment.h"
#include "core/FilePath.h"
#include "core/FileStream.h"
#include "core/Hash.h"
#include "core/JSONDataTree.h"
#include "core/Log.h"

namespace vell {

namespace {

const char* const kModule = "Collective";

// An entry applies when every one of its tags is active; an entry without tags always applies.
bool tagsMatch(DataTree& tree, DataNode* entry, const std::vector<std::string>& activeTags) {
    // With "tags" ["a", "b"] and only "a" active, the second pass finds no match and the entry is
    // dropped. An empty array applies like a missing one, since the loop never runs. A null tag
    // matches nothing and so rules the entry out.
    DataNode* tags = tree.findArray(entry, "tags");
    if (tags == nullptr) return true;
    uint32_t count = tree.arraySize(tags);
    for (uint32_t i = 0; i < count; ++i) {
        const char* tag = tree.arrayString(tags, i);
        bool active = false;
        for (const std::string& activeTag : activeTags) active = active || (tag != nullptr && activeTag == tag);
        if (!active) return false;
    }
    return true;
}

// A text member, or null when absent.
const char* findString(DataTree& tree, DataNode* node, const char* name) {
    DataNode* member = tree.findAttribute(node, name);
    return member != nullptr ? tree.getString(member) : nullptr;
}

uint32_t readFlags(DataTree& tree, DataNode* entry) {
    DataNode* words = tree.findArray(entry, "flags");
    if (words == nullptr) return 0;
    uint32_t flags = 0;
    uint32_t count = tree.arraySize(words);
    for (uint32_t i = 0; i < count; ++i) {
        const char* word = tree.arrayString(words, i);
        // Null and unknown words are skipped without a report, unlike an unknown "type" in
        // readPaths, which is fatal. Repeated words do no harm because the bits are ORed.
        if (word == nullptr) continue;
        if (equalNames(word, "source")) flags |= AssetFileSource;
        else if (equalNames(word, "userdest")) flags |= AssetFileUserDest;
        else if (equalNames(word, "tooldest")) flags |= AssetFileToolDest;
    }
    return flags;
}

void readPaths(DataTree& tree, DataNode* typeEntry, AssetTypeData& type, const char* dropbox,
               const std::vector<std::string>& activeTags) {
    DataNode* paths = tree.findArray(typeEntry, "paths");
    if (paths == nullptr) return;
    for (DataNode* entry = tree.firstObject(paths); entry != nullptr; entry = tree.nextObject(entry)) {
        if (!tagsMatch(tree, entry, activeTags)) continue;
        // "bundle-path" wins when an entry has both members.
        const char* folderText = findString(tree, entry, "bundle-path");
        if (folderText == nullptr) folderText = findString(tree, entry, "path");
        // The lines below read folderText unchecked, so they depend on fatal not returning.
        if (folderText == nullptr) fatal(kModule, "Asset type source missing path: %s", type.name());
        FilePath folder = FilePath::fromOutside(folderText, "The asset folder");
        // A leading '@' means the folder lies under the config's "dropbox", and the result
        // replaces the folder made above.
        if (folderText[0] == '@') {
            if (dropbox == nullptr) fatal(kModule, "Asset type source needs a dropbox: %s", type.name());
            // Slashes after the '@' are dropped as well, so "@art" and "@//art" both join "art" to
            // the dropbox.
            const char* rest = folderText + 1;
            while (*rest == '/') ++rest;
            folder = FilePath::join(FilePath(dropbox), rest);
            // An empty result is taken as a failed join; going on would record a location without
            // a folder.
            if (folder.isEmpty()) fatal(kModule, "Invalid dropbox path '%s' for: %s", folderText, type.name());
        }
        DataNode* extensions = tree.findArray(entry, "extensions");
        const char* kindText = findString(tree, entry, "type");
        if (kindText == nullptr) fatal(kModule, "Asset type source missing type: %s", type.name());
        int32_t kind = 0;
        if (equalNames(kindText, "binary")) kind = AssetFileBinary;
        else if (equalNames(kindText, "text")) kind = AssetFileText;
        else fatal(kModule, "Unrecognized source type '%s' for: %s", kindText, type.name());
        uint32_t flags = readFlags(tree, entry);
        // Each extension takes a path record of its own, with the same folder, kind and flags: an
        // entry with three extensions uses three of the kMaxAssetPathRecords. An entry without
        // "extensions" adds no record, though its folder and type have been checked by then.
        uint32_t count = extensions != nullptr ? tree.arraySize(extensions) : 0;
        for (uint32_t i = 0; i < count; ++i) {
            const char* extension = tree.arrayString(extensions, i);
            if (extension == nullptr) continue;
            if (!type.addPath(kind, flags, folder, extension)) {
                fatal(kModule, "Too many paths for asset type: %s (at most %u)", type.name(), kMaxAssetPathRecords);
            }
        }
    }
}

// Active tags are tested on each alias and not on the file entry, so one file can have different
// aliases under different tags. A file without "aliases" is passed over, but its "path" is still
// required.
void readAliases(DataTree& tree, DataNode* typeEntry, AssetTypeData& type, const std::vector<std::string>& activeTags) {
    DataNode* files = tree.findArray(typeEntry, "files");
    if (files == nullptr) return;
    for (DataNode* entry = tree.firstObject(files); entry != nullptr; entry = tree.nextObject(entry)) {
        const char* path = findString(tree, entry, "path");
        if (path == nullptr) fatal(kModule, "File path attribute missing");
        DataNode* aliases = tree.findArray(entry, "aliases");
        if (aliases == nullptr) continue;
        HashId target = makeAssetKey(path);
        for (DataNode* alias = tree.firstObject(aliases); alias != nullptr; alias = tree.nextObject(alias)) {
            if (!tagsMatch(tree, alias, activeTags)) continue;
            const char* name = findString(tree, alias, "alias");
            if (name == nullptr) fatal(kModule, "Alias alias attribute missing");
            // Only the alias's hash is stored, while the target keeps its whole key. The first
            // alias with a given hash stays, so the order of entries in the config decides between
            // duplicates.
            type.addAlias(makeAssetKey(name).hash, target);
        }
    }
}

}  // namespace

Collective::Collective(CoreContext* context)
    : context_(context),
      storage_(std::make_unique<AssetStorage>(context, this)),
      worker_(std::make_unique<CollectiveWorker>(this)) {
    // Started in the body, when storage_ and worker_ are both set, because the loader works
    // through this object from another thread.
    worker_->start();
}

Collective::~Collective() {
    // The loader goes first, so that it cannot use the storage while the cache is emptied and the
    // storage destroyed.
    worker_.reset();
    {
        // The inner block ends the lock before storage_ is reset, since the mutex is obtained from
        // the storage.
        StorageLock hold(storage_->mutex());
        storage_->releaseCachedAssets(hold);
    }
    storage_.reset();
}

bool Collective::loadAssetsConfig(const std::vector<std::string>& activeTags, const FilePath& path) {
    const Environment* files = context_->environment();
    // The game names its own config: it may lie anywhere.
    std::unique_ptr<FileStream> stream = files->openFile(files->resolveConfiguredPath(path));
    if (stream == nullptr) {
        log(kModule, LogError, "Assets config file not found: %s", path.c_str());
        return false;
    }
    std::unique_ptr<JSONDataTree> tree(JSONDataTree::createNamed(*stream, path.c_str()));
    // The tree is read long after this point, so it must not depend on the stream.
    stream.reset();
    if (tree == nullptr) return false;
    DataNode* root = tree->root();
    const char* dropboxText = findString(*tree, root, "dropbox");
    std::string dropbox = dropboxText != nullptr ? dropboxText : "";
    DataNode* types = tree->findArray(root, "types");
    if (types == nullptr) fatal(kModule, "Invalid assets config file; asset-types tag missing");
    // Taken only after the file has been read and parsed, so loads elsewhere wait just while the
    // records change. It is then held for all the types, and a load sees either none or all of
    // this config.
    StorageLock hold(storage_->mutex());  // loads read the records
    storage_->setConfigFile(path.c_str());
    for (DataNode* entry = tree->firstObject(types); entry != nullptr; entry = tree->nextObject(entry)) {
        const char* id = findString(*tree, entry, "id");
        if (id == nullptr) fatal(kModule, "Type id attribute missing");
        AssetTypeData* type = storage_->addAssetType(id);
        // An absent "dropbox" is passed on as null, which lets readPaths stop at the first '@'
        // folder that applies.
        readPaths(*tree, entry, *type, dropboxText != nullptr ? dropbox.c_str() : nullptr, activeTags);
        readAliases(*tree, entry, *type, activeTags);
    }
    return true;
}

void Collective::registerCreator(const std::shared_ptr<AssetCreator>& creator) {
    storage_->registerCreator(creator);
}

bool Collective::hasAssetType(uint32_t type) const {
    return storage_->hasAssetType(type);
}

void Collective::finishRegistration() {
    storage_->finishRegistration();
}

Asset* Collective::getAsset(uint32_t type, const HashId& key, std::string* failure) {
    if (!isCanonicalAssetKey(key)) return findOrCreate(type, canonicalAssetKey(key), failure);
    return findOrCreate(type, key, failure);
}

// The two ways out differ in who takes the caller's reference. A frame hit comes without one and
// is retained here; findAsset and createAsset return theirs with the reference already counted, so
// a retain on that path would keep the asset live for good.
Asset* Collective::findOrCreate(uint32_t type, const HashId& key, std::string* failure) {
    if (Asset* hit = storage_->findFrameHit(type, key.hash)) {
        hit->retain();
        return hit;
    }
    // One lock spans both the search and the creation. If it were let go between them, two threads
    // missing the same key could both create the asset.
    StorageLock hold(storage_->mutex());
    Asset* asset = storage_->findAsset(hold, type, key);
    if (asset == nullptr) asset = storage_->createAsset(hold, type, key, failure);
    return asset;
}

void Collective::orderAsset(uint32_t type, const HashId& key, AssetDelegate* delegate, bool askerReports) {
    HashId stored = canonicalAssetKey(key);
    Asset* asset;
    {
        // The lock ends with this block, so the delegate below is called without it and does not
        // hold up loads on other threads.
        StorageLock hold(storage_->mutex());
        asset = storage_->findAsset(hold, type, stored);
    }
    if (asset == nullptr) {
        worker_->request(type, stored, delegate, askerReports);
        return;
    }
    // This order lives on the stack and ends with the call, so a delegate must not keep its
    // address after assetLoaded returns.
    AssetOrder order(type, stored, delegate);
    order.setAsset(asset);
    if (delegate != nullptr) delegate->assetLoaded(order);
}

bool Collective::cancelOrder(uint32_t type, const HashId& key, AssetDelegate* delegate) {
    // The worker was given the canonical key by orderAsset, so the same form is needed here to
    // find the order.
    return worker_->cancel(type, canonicalAssetKey(key), delegate);
}

void Collective::update() {
    worker_->update();
}

void Collective::releaseCachedAssets() {
    // Storage methods that take hold expect the caller to have locked already; the argument shows
    // that it has.
    StorageLock hold(storage_->mutex());
    storage_->releaseCachedAssets(hold);
}

void Collective::flushDeferredReleases() {
    StorageLock hold(storage_->mutex());
    storage_->flushDeferredReleases(hold);
}

void Collective::releaseAssetType(uint32_t type) {
    StorageLock hold(storage_->mutex());
    storage_->releaseAssetType(hold, type);
}

void Collective::releaseAsset(uint32_t type, const HashId& key) {
    HashId stored = canonicalAssetKey(key);
    // Withdrawn before the release, as such an order could otherwise load the asset again right
    // afterwards. Orders with a delegate do not match null and stay outstanding, so they may still
    // bring the asset back.
    worker_->cancel(type, stored, nullptr);
    StorageLock hold(storage_->mutex());
    storage_->releaseAsset(hold, type, stored);
}

void Collective::startWorker() {
    worker_->start();
}

void Collective::stopWorker() {
    // The worker object itself stays, and with it the queue; only the destructor destroys it.
    worker_->stop();
}

void Collective::assetTypeNames(std::vector<std::string>& names) const {
    // Like the two queries below, forwarded without a StorageLock, so any locking is left to the
    // storage.
    storage_->assetTypeNames(names);
}

void Collective::findAssetForFile(const FilePath& path, uint32_t& type, HashId& key) const {
    storage_->findAssetForFile(path, type, key);
}

void Collective::addAssetPath(uint32_t type, int32_t kind, uint32_t flags, const FilePath& folder,
                              const char* extension) {
    storage_->addAssetPath(type, kind, flags, folder, extension);
}

}  // namespace vell
