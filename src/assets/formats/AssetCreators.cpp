#include "assets/formats/AssetCreators.h"

#include "assets/Collective.h"
#include "assets/formats/CTMMeshAsset.h"
#include "assets/formats/FreetypeFontFaceAsset.h"
#include "assets/formats/TextAsset.h"
#include "core/CoreContext.h"
#include "core/HashId.h"
#include "core/Log.h"

namespace vell {

namespace {

const char* const kModule = "AssetCreators";
const NamedId kCollectiveService("Collective");
const NamedId kFontFaceType("FontFace");
const NamedId kMeshType("Mesh");
const NamedId kTextType("Text");

// A new asset of class T that loaded; null when its load refused the key. An exception from the
// load destroys the asset and passes on to the storage, which tries the next creator.
template <class T>
Asset* createLoaded(Collective* collective, const HashId& key) {
    auto asset = std::make_unique<T>(collective, key);
    if (!asset->load()) return nullptr;
    return asset.release();
}

void callOuter(void (*registration)(CoreContext*), CoreContext* context) {
    if (registration != nullptr) registration(context);
}

}  // namespace

void registerAssetCreator(CoreContext* context, const std::shared_ptr<AssetCreator>& creator) {
    auto* collective = static_cast<Collective*>(context->findService(kCollectiveService));
    if (collective == nullptr) fatal(kModule, "No asset service to register asset creators with");
    if (collective->hasAssetType(creator->assetType())) collective->registerCreator(creator);
}

void registerAssetCreators(CoreContext* context, const OuterAssetCreators& outer) {
    // Slots 1 and 2: PNG and JPEG 2000 bitmaps.
    FreetypeFontFaceAssetCreator::registerAssetCreator(context);
    CTMMeshAssetCreator::registerAssetCreator(context);
    callOuter(outer.templates, context);
    TextAssetCreator::registerAssetCreator(context);
    // Slots 7 and 8: PVR textures, then textures made from bitmaps.
    callOuter(outer.drawStyles, context);
    // Slot 10: texture sets.
    callOuter(outer.prsAnimations, context);
    callOuter(outer.wavAudio, context);
    callOuter(outer.oggAudio, context);
    // Slot 14: TGA bitmaps.
}

uint32_t FreetypeFontFaceAssetCreator::assetType() const {
    return kFontFaceType;
}
Asset* FreetypeFontFaceAssetCreator::create(Collective* collective, const HashId& key) {
    return createLoaded<FreetypeFontFaceAsset>(collective, key);
}
void FreetypeFontFaceAssetCreator::registerAssetCreator(CoreContext* context) {
    vell::registerAssetCreator(context, std::make_shared<FreetypeFontFaceAssetCreator>());
}

uint32_t CTMMeshAssetCreator::assetType() const {
    return kMeshType;
}
Asset* CTMMeshAssetCreator::create(Collective* collective, const HashId& key) {
    return createLoaded<CTMMeshAsset>(collective, key);
}
void CTMMeshAssetCreator::registerAssetCreator(CoreContext* context) {
    vell::registerAssetCreator(context, std::make_shared<CTMMeshAssetCreator>());
}

uint32_t TextAssetCreator::assetType() const {
    return kTextType;
}
Asset* TextAssetCreator::create(Collective* collective, const HashId& key) {
    return createLoaded<TextAsset>(collective, key);
}
void TextAssetCreator::registerAssetCreator(CoreContext* context) {
    vell::registerAssetCreator(context, std::make_shared<TextAssetCreator>());
}

}  // namespace vell
