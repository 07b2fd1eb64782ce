/*
 * Copies a reference's text into a fresh key and hashes the copy, so a cut name gets a matching
 * hash.
 */
#include "components/AssetReference.h"

#include "components/DrawLimits.h"
#include "core/CString.h"
#include "core/Hash.h"

namespace vell {

HashId assetKeyFromReference(const HashId& reference) {
    static_assert(kMaxAssetNameLength < sizeof(HashId::text));
    HashId key;
    copyBounded(key.text, reference.text, kMaxAssetNameLength + 1);
    key.hash = hashName(key.text);
    return key;
}

}  // namespace vell
