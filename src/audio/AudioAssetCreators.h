#pragma once
// The creators of the "Audio" assets, registered WAV first, then Ogg Vorbis; each keeps only the
// files its own format loads.

#include "assets/AssetCreator.h"

#include <cstdint>

namespace vell {

class CoreContext;

// "Audio": WAVAudioAsset from the binary source ending in ".wav".
class WAVAudioAssetCreator : public AssetCreator {
public:
    uint32_t assetType() const override;
    Asset* create(Collective* collective, const HashId& key) override;
    // For OuterAssetCreators::wavAudio.
    static void registerAssetCreator(CoreContext* context);
};

// "Audio": OGGAudioAsset from the binary source ending in ".ogg".
class OGGAudioAssetCreator : public AssetCreator {
public:
    uint32_t assetType() const override;
    Asset* create(Collective* collective, const HashId& key) override;
    // For OuterAssetCreators::oggAudio.
    static void registerAssetCreator(CoreContext* context);
};

}  // namespace vell
