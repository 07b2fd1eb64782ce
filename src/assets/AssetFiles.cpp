/*
 * Turns an asset key into a file path and writes streams there, through the storage of the service
 * registered as "Collective". writeAssetFile gets its path from findAssetFile, resolves it against
 * the configuration and hands it to the environment. Without a service or a matching location both
 * end with false before anything is written.
 */
#include "assets/AssetFiles.h"

#include "assets/AssetKey.h"
#include "assets/AssetStorage.h"
#include "assets/Collective.h"
#include "core/CoreContext.h"
#include "core/Environment.h"
#include "core/FilePath.h"
#include "core/Hash.h"

namespace vell {

namespace {

AssetStorage* serviceStorage(CoreContext* context) {
    static const uint32_t kCollectiveId = hashName("Collective");
    auto* collective = static_cast<Collective*>(context->findService(kCollectiveId));
    return collective != nullptr ? collective->storage() : nullptr;
}

}  // namespace

bool writeAssetFile(CoreContext* context, uint32_t assetType, const HashId& key, const DataStream& stream,
                    int32_t kind, uint32_t flags, const char* extension) {
    FilePath path;
    if (!findAssetFile(context, assetType, key, kind, flags, extension, path)) return false;
    const Environment* files = context->environment();
    return files->writeFile(files->resolveConfiguredPath(path), stream);
}

bool findAssetFile(CoreContext* context, uint32_t assetType, const HashId& key, int32_t kind, uint32_t flags,
                   const char* extension, FilePath& out) {
    out = FilePath();
    AssetStorage* storage = serviceStorage(context);
    if (storage == nullptr) return false;
    // Aliases are looked up by hash, so a key hashed over a name longer than 47 characters has to
    // be hashed again first.
    return storage->resolveAssetPath(assetType, canonicalAssetKey(key), kind, flags, extension, out);
}

}  // namespace vell
