#pragma once
// The one rule by which asset keys are made from names. The text is the name cut at 47
// characters and the hash is that of the text, so one name never has two hashes, whether the
// key came from a config, a package, a script or a component.

#include "core/HashId.h"

namespace vell {

// The key of a name; null gives the empty key.
HashId makeAssetKey(const char* name);
// The key as the asset service stores and compares it. A key whose text fills its field may have
// been hashed over a longer name (HashId hashes the whole name); it is hashed again from its text.
// Keys given by hash alone ("#1234": no text) keep their hash.
HashId canonicalAssetKey(const HashId& key);
// True for every key whose text is shorter than its field, which canonicalAssetKey leaves as it is.
inline bool isCanonicalAssetKey(const HashId& key) {
    return key.text[sizeof(key.text) - 2] == '\0';
}

}  // namespace vell
