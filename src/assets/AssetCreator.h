#pragma once
// The factory of one asset format, registered with the asset service for the type it serves.

#include <cstdint>

namespace vell {

class Asset;
class Collective;
struct HashId;

class AssetCreator {
public:
    virtual ~AssetCreator() = default;
    // The asset type this creator makes.
    virtual uint32_t assetType() const = 0;
    // A new loaded asset with count 0, or null when this format has none for the key. May throw:
    // the storage then asks the next creator.
    virtual Asset* create(Collective* collective, const HashId& key) = 0;
};

}  // namespace vell
