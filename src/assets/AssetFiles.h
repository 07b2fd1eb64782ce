#pragma once
// Asset files for callers that hold no asset: finding a key's file and writing one.

#include <cstdint>

namespace vell {

class CoreContext;
class DataStream;
class FilePath;
struct HashId;

// Writes the stream as the file of the asset at the first location that matches the kind, flags
// and extension (a source location must already hold the file). Without the service "Collective"
// or a matching location nothing is written and the result is false.
bool writeAssetFile(CoreContext* context, uint32_t assetType, const HashId& key, const DataStream& stream,
                    int32_t kind, uint32_t flags, const char* extension);
// The path at which the asset service places the key's file, as configured (relative paths stay
// relative to the base folder); false with an empty path when there is none.
bool findAssetFile(CoreContext* context, uint32_t assetType, const HashId& key, int32_t kind, uint32_t flags,
                   const char* extension, FilePath& out);

}  // namespace vell
