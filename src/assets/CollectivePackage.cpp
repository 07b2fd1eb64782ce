/*
 * Loads a JSON list of assets through background orders and follows them with one counter.
 * loadPackage fills the entries, loadAssets orders each with the package's observer as delegate,
 * and a delivery returns through that observer to lower pending_. The counter has no lock:
 * ordering and delivery both belong to the frame thread.
 */
#include "assets/CollectivePackage.h"

#include "assets/AssetKey.h"
#include "assets/AssetOrder.h"
#include "assets/Collective.h"
#include "core/CoreContext.h"
#include "core/Environment.h"
#include "core/FilePath.h"
#include "core/FileStream.h"
#include "core/Hash.h"
#include "core/JSONDataTree.h"
#include "core/Log.h"

#include <cstdio>
#include <memory>

namespace vell {

namespace {

const char* const kModule = "Collective";

const char* readPackageId(DataTree& tree, DataNode* entry, const FilePath& path) {
    DataNode* id = tree.findAttribute(entry, "id");
    if (id == nullptr) fatal(kModule, "Missing %s attribute from <asset>, package: %s.", "id", path.c_str());
    return tree.getString(id);
}

}  // namespace

void CollectivePackageLoadObserver::assetLoaded(AssetOrder& order) {
    package_->delivered(order);
}

CollectivePackage::CollectivePackage(Collective* collective) : collective_(collective) {}

CollectivePackage::~CollectivePackage() {
    // Outstanding orders point to observer_, a member of this package, and must not outlive it.
    if (pending_ != 0) cancelLoads();
}

bool CollectivePackage::addEntry(uint32_t type, const HashId& key) {
    if (entries_.size() == kMaxPackageEntries) return false;
    entries_.push_back(Entry{type, key});
    // Keeps a filled package from counting as complete before it is loaded: after three entries
    // pending_ is 3. It overwrites the count of a running load, so entries belong before
    // loadAssets.
    pending_ = static_cast<int32_t>(entries_.size());
    return true;
}

void CollectivePackage::loadAssets() {
    if (entries_.empty()) return;
    // Deliveries of an earlier load's outstanding orders would be counted against this one.
    if (pending_ != 0) cancelLoads();
    hasError_ = false;
    error_[0] = '\0';
    // Counts up from zero because orderAsset may deliver before it returns. With one loaded and
    // one queued entry pending_ goes 0, -1, 0, 1, and the later delivery brings it back to 0; this
    // needs a signed counter.
    pending_ = 0;
    for (const Entry& entry : entries_) {
        collective_->orderAsset(entry.type, entry.key, &observer_);
        ++pending_;
    }
}

void CollectivePackage::cancelLoads() {
    // Entries already delivered have no order left, and their false result is ignored. A key
    // listed twice was ordered twice and is withdrawn twice. pending_ is left as it is until
    // loadAssets resets it.
    for (const Entry& entry : entries_) collective_->cancelOrder(entry.type, entry.key, &observer_);
}

void CollectivePackage::delivered(const AssetOrder& order) {
    // Failures are counted too, so a load with errors still completes; check hasError as well.
    --pending_;
    if (order.succeeded() || hasError_) return;
    // A long key is cut to fit error_, which stays terminated.
    std::snprintf(error_, sizeof(error_), "Failed to load: %s", order.key().text);
    hasError_ = true;
}

CollectivePackage* loadPackage(CoreContext* context, Collective* collective, const char* name) {
    const Environment* files = context->environment();
    FilePath path = files->resolvePath(FilePath(name));
    if (path.isEmpty() || !path.appendText(".json")) return nullptr;
    std::unique_ptr<FileStream> stream = files->openFile(path);
    if (stream == nullptr) return nullptr;
    std::unique_ptr<JSONDataTree> tree(JSONDataTree::createNamed(*stream, path.c_str()));
    stream.reset();
    if (tree == nullptr) return nullptr;
    DataNode* types = tree->findArray(tree->root(), "types");
    if (types == nullptr) return nullptr;
    // Held by a unique_ptr so that the early return below frees a partly filled package.
    auto package = std::make_unique<CollectivePackage>(collective);
    for (DataNode* type = tree->firstObject(types); type != nullptr; type = tree->nextObject(type)) {
        uint32_t typeId = hashName(readPackageId(*tree, type, path));
        DataNode* fileEntries = tree->findArray(type, "files");
        if (fileEntries == nullptr) continue;
        for (DataNode* file = tree->firstObject(fileEntries); file != nullptr; file = tree->nextObject(file)) {
            if (!package->addEntry(typeId, makeAssetKey(readPackageId(*tree, file, path)))) {
                log(kModule, LogError, "Package lists more than %u assets: %s", kMaxPackageEntries, path.c_str());
                return nullptr;
            }
        }
    }
    // Ownership passes to the caller, who ends it with destroyPackage.
    return package.release();
}

void destroyPackage(CollectivePackage* package) {
    delete package;
}

}  // namespace vell
