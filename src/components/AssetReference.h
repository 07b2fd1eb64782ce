#pragma once
// How the drawing components turn an asset-reference property into the key they order by.

#include "core/HashId.h"

namespace vell {

// The key named by the reference's text alone: the text (cut to kMaxAssetNameLength characters)
// and its hashName. The hash stored in the reference is not used, so a reference written as "#"
// and digits names the asset with the empty name.
HashId assetKeyFromReference(const HashId& reference);

}  // namespace vell
