#include "assets/Asset.h"

#include "assets/AssetKey.h"
#include "assets/AssetStorage.h"
#include "assets/Collective.h"
#include "core/CoreContext.h"
#include "core/Environment.h"
#include "core/FilePath.h"
#include "core/FileStream.h"
#include "core/Log.h"

namespace vell {

Asset::Asset(Collective* collective, const HashId& key) : collective_(collective), key_(canonicalAssetKey(key)) {}

Asset::~Asset() = default;

void Asset::release() {
    // Read before the count falls: once it has, the storage may destroy the asset at any moment.
    AssetStorage* storage = storage_;
    uint32_t type = storedType_;
    uint32_t keyHash = key_.hash;
    int32_t previous = count_.fetch_sub(1, std::memory_order_acq_rel);
    if (previous == 2) {
        // Only the storage holds it now, which makes it cached. A release pass in progress must
        // hear of it, as the pass destroys what its own destructions let go.
        if (storage != nullptr && storage->cleanupActive()) storage->onRelease(type, keyHash, this);
    } else if (previous == 1) {
        delete this;
    }
}

CoreContext* Asset::context() const {
    return collective_->context();
}

Environment* Asset::environment() const {
    return context()->environment();
}

bool Asset::findFilePath(int32_t kind, const char* extension, FilePath& out) const {
    return collective_->storage()->resolveAssetPath(assetType(), key_, kind, AssetFileSource, extension, out);
}

std::string& assetLoadFailure() {
    thread_local std::string why;
    return why;
}

const char kLoadFailureReported[] = "\x01reported";

bool Asset::failLoadReported() const { return failLoad(kLoadFailureReported); }

bool Asset::failLoad(const std::string& why) const {
    std::string& noted = assetLoadFailure();
    if (noted.empty()) noted = why;
    return false;
}

std::string Asset::sourceFile(int32_t kind) const {
    // An asset read straight from a stream, outside any asset service, has only its name.
    FilePath path;
    return collective_ != nullptr && findFilePath(kind, nullptr, path) ? std::string(path.c_str()) : std::string(name());
}

std::string Asset::expectedSourceFiles(int32_t kind) const {
    if (collective_ == nullptr) return std::string();
    return collective_->storage()->describeSourcePaths(assetType(), key_, kind);
}

std::unique_ptr<FileStream> Asset::openStream(int32_t kind, const char* extension) const {
    FilePath path;
    if (!findFilePath(kind, extension, path)) return nullptr;
    const Environment* files = environment();
    return files->openFile(files->resolveConfiguredPath(path));
}

Asset* assetCast(Asset* asset, uint32_t assetType) {
    if (asset == nullptr) return nullptr;
    if (asset->assetType() != assetType) fatal("asset_utils", "Invalid asset cast");
    return asset;
}

}  // namespace vell
