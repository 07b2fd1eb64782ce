/*
 * Makes asset keys by cutting a name to the key's text field and hashing the cut text.
 */
#include "assets/AssetKey.h"

#include "assets/AssetLimits.h"
#include "core/CString.h"
#include "core/Hash.h"

namespace vell {

static_assert(sizeof(HashId::text) == kAssetKeyTextSize, "key texts are 47 characters");

HashId makeAssetKey(const char* name) {
    HashId key;
    if (name == nullptr) return key;
    copyBounded(key.text, name, kAssetKeyTextSize);
    key.hash = hashName(key.text);
    return key;
}

HashId canonicalAssetKey(const HashId& key) {
    HashId result = key;
    // A character at index 46 means all 47 places are used; a shorter text keeps its hash.
    if (key.text[kAssetKeyTextSize - 2] != '\0') result.hash = hashName(result.text);
    return result;
}

}  // namespace vell
