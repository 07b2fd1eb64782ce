/*
 * Builds sound assets for two file formats through one shared template and registers a creator for
 * each with the context. A creator hands over an asset only after its load succeeded, so callers
 * never receive a half-read sound.
 */
#include "audio/AudioAssetCreators.h"

#include "assets/formats/AssetCreators.h"
#include "audio/OGGAudioAsset.h"
#include "audio/WAVAudioAsset.h"
#include "core/HashId.h"

#include <memory>

namespace vell {

namespace {

const NamedId kAudioType("Audio");

template <class T>
Asset* createLoaded(Collective* collective, const HashId& key) {
    // The unique_ptr deletes the asset when load fails; on success release passes ownership to the
    // caller.
    auto asset = std::make_unique<T>(collective, key);
    if (!asset->load()) return nullptr;
    return asset.release();
}

}  // namespace

uint32_t WAVAudioAssetCreator::assetType() const {
    return kAudioType;
}
Asset* WAVAudioAssetCreator::create(Collective* collective, const HashId& key) {
    return createLoaded<WAVAudioAsset>(collective, key);
}
void WAVAudioAssetCreator::registerAssetCreator(CoreContext* context) {
    // The qualifier is needed: the unqualified name would find this one-argument member, which
    // hides the free function.
    vell::registerAssetCreator(context, std::make_shared<WAVAudioAssetCreator>());
}

uint32_t OGGAudioAssetCreator::assetType() const {
    return kAudioType;
}
Asset* OGGAudioAssetCreator::create(Collective* collective, const HashId& key) {
    return createLoaded<OGGAudioAsset>(collective, key);
}
void OGGAudioAssetCreator::registerAssetCreator(CoreContext* context) {
    vell::registerAssetCreator(context, std::make_shared<OGGAudioAssetCreator>());
}

}  // namespace vell
