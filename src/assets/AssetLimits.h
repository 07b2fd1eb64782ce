#pragma once
// Fixed capacities of the asset service, in one place.

#include <cstdint>

namespace vell {

// Bytes of a key's text field, the NUL included: key names are cut at 47 characters.
inline constexpr uint32_t kAssetKeyTextSize = 48;
// Bytes of an asset type's name, the NUL included.
inline constexpr uint32_t kAssetTypeNameSize = 32;
// File locations one asset type can have (one per configured folder and extension).
inline constexpr uint32_t kMaxAssetPathRecords = 16;
// Bytes of a location's extension, the NUL included (".json" is 5 characters).
inline constexpr uint32_t kAssetExtensionSize = 16;
// Assets one package can list.
inline constexpr uint32_t kMaxPackageEntries = 4096;
// Bytes of a package's first error message, the NUL included.
inline constexpr uint32_t kPackageErrorSize = 256;

}  // namespace vell
