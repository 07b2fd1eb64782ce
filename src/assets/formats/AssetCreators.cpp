/*
 * Connects each asset class to the asset service through a small creator object that names a type
 * and makes a loaded asset of it. Start-up calls registerAssetCreators once the assets config has
 * been read, and each creator's static function passes a new instance to the shared registration.
 * From then on the service holds the creators and calls create for a key. A null result means the
 * file was not this creator's, and the next one of the same type gets its turn, so the sequence of
 * registrations decides which format wins.
 */
#include "assets/formats/AssetCreators.h"

#include "assets/Collective.h"
#include "assets/formats/BitmapAsset.h"
#include "assets/formats/BitmapTextureAsset.h"
#include "assets/formats/CTMMeshAsset.h"
#include "assets/formats/FreetypeFontFaceAsset.h"
#include "assets/formats/PVRTextureAsset.h"
#include "assets/formats/TextAsset.h"
#include "assets/formats/TextureSetAsset.h"
#include "core/CoreContext.h"
#include "core/HashId.h"
#include "core/Log.h"

namespace vell {

namespace {

const char* const kModule = "AssetCreators";
const NamedId kCollectiveService("Collective");
const NamedId kBitmapType("Bitmap");
const NamedId kFontFaceType("FontFace");
const NamedId kMeshType("Mesh");
const NamedId kTextType("Text");
const NamedId kTextureType("Texture");
const NamedId kTextureSetType("TextureSet");

// A new asset of class T that loaded; null when its load refused the key. An exception from the
// load destroys the asset and passes on to the storage, which tries the next creator.
template <class T>
Asset* createLoaded(Collective* collective, const HashId& key) {
    // Held by a unique_ptr so that a refused key or a throwing load frees the asset; release then
    // passes ownership of a loaded one to the caller as a raw pointer.
    auto asset = std::make_unique<T>(collective, key);
    if (!asset->load()) return nullptr;
    return asset.release();
}

void callOuter(void (*registration)(CoreContext*), CoreContext* context) {
    if (registration != nullptr) registration(context);
}

}  // namespace

void registerAssetCreator(CoreContext* context, const std::shared_ptr<AssetCreator>& creator) {
    // The cast is unchecked: whatever is registered under this name must be a Collective.
    auto* collective = static_cast<Collective*>(context->findService(kCollectiveService));
    if (collective == nullptr) fatal(kModule, "No asset service to register asset creators with");
    // The types must be defined by now. Registering before the config is read would drop every
    // creator without a message.
    if (collective->hasAssetType(creator->assetType())) collective->registerCreator(creator);
}

void registerAssetCreators(CoreContext* context, const OuterAssetCreators& outer) {
    // For a bitmap key whose file ends with "tga", the PNG and JPEG 2000 creators are asked first
    // and refuse, then the TGA creator registered last takes it.
    PNGBitmapAssetCreator::registerAssetCreator(context);
    JP2BitmapAssetCreator::registerAssetCreator(context);
    FreetypeFontFaceAssetCreator::registerAssetCreator(context);
    CTMMeshAssetCreator::registerAssetCreator(context);
    // The outer entries sit between the engine's own to keep the overall order. With the default
    // argument they are all null, and their types get no creator from here.
    callOuter(outer.templates, context);
    TextAssetCreator::registerAssetCreator(context);
    // Ahead of the bitmap texture creator, so a key with both a PVR file and a bitmap becomes a
    // PVR texture.
    PVRTextureAssetCreator::registerAssetCreator(context);
    BitmapTextureAssetCreator::registerAssetCreator(context);
    callOuter(outer.drawStyles, context);
    TextureSetAssetCreator::registerAssetCreator(context);
    callOuter(outer.prsAnimations, context);
    // Both audio entries serve one type, so swapping these calls would change which format is
    // tried first.
    callOuter(outer.wavAudio, context);
    callOuter(outer.oggAudio, context);
    TGABitmapAssetCreator::registerAssetCreator(context);
}

uint32_t PNGBitmapAssetCreator::assetType() const {
    // The NamedId converts to the number by which the service files the creator; it must equal the
    // type that callers order.
    return kBitmapType;
}
Asset* PNGBitmapAssetCreator::create(Collective* collective, const HashId& key) {
    return createLoaded<PNGBitmapAsset>(collective, key);
}
void PNGBitmapAssetCreator::registerAssetCreator(CoreContext* context) {
    // The vell:: is required: inside the class the plain name finds this static member, which
    // takes one argument and hides the namespace function.
    vell::registerAssetCreator(context, std::make_shared<PNGBitmapAssetCreator>());
}

uint32_t JP2BitmapAssetCreator::assetType() const {
    // The same type as the PNG and TGA creators: the type alone does not tell them apart, only the
    // outcome of each load.
    return kBitmapType;
}
Asset* JP2BitmapAssetCreator::create(Collective* collective, const HashId& key) {
    return createLoaded<JP2BitmapAsset>(collective, key);
}
void JP2BitmapAssetCreator::registerAssetCreator(CoreContext* context) {
    vell::registerAssetCreator(context, std::make_shared<JP2BitmapAssetCreator>());
}

uint32_t FreetypeFontFaceAssetCreator::assetType() const {
    return kFontFaceType;
}
Asset* FreetypeFontFaceAssetCreator::create(Collective* collective, const HashId& key) {
    // The only font face creator registered here, so after a null result this file offers no other
    // format to try.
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

uint32_t PVRTextureAssetCreator::assetType() const {
    // Shared with BitmapTextureAssetCreator, which gets the key when this load refuses it.
    return kTextureType;
}
Asset* PVRTextureAssetCreator::create(Collective* collective, const HashId& key) {
    return createLoaded<PVRTextureAsset>(collective, key);
}
void PVRTextureAssetCreator::registerAssetCreator(CoreContext* context) {
    vell::registerAssetCreator(context, std::make_shared<PVRTextureAssetCreator>());
}

uint32_t BitmapTextureAssetCreator::assetType() const {
    return kTextureType;
}
Asset* BitmapTextureAssetCreator::create(Collective* collective, const HashId& key) {
    // The fallback for textures: its load works from the "Bitmap" asset of the same key, so any
    // bitmap format registered here can serve as a texture.
    return createLoaded<BitmapTextureAsset>(collective, key);
}
void BitmapTextureAssetCreator::registerAssetCreator(CoreContext* context) {
    vell::registerAssetCreator(context, std::make_shared<BitmapTextureAssetCreator>());
}

uint32_t TextureSetAssetCreator::assetType() const {
    return kTextureSetType;
}
Asset* TextureSetAssetCreator::create(Collective* collective, const HashId& key) {
    return createLoaded<TextureSetAsset>(collective, key);
}
void TextureSetAssetCreator::registerAssetCreator(CoreContext* context) {
    vell::registerAssetCreator(context, std::make_shared<TextureSetAssetCreator>());
}

uint32_t TGABitmapAssetCreator::assetType() const {
    return kBitmapType;
}
Asset* TGABitmapAssetCreator::create(Collective* collective, const HashId& key) {
    // Asked only after the PNG and JPEG 2000 creators have refused the key or thrown.
    return createLoaded<TGABitmapAsset>(collective, key);
}
void TGABitmapAssetCreator::registerAssetCreator(CoreContext* context) {
    vell::registerAssetCreator(context, std::make_shared<TGABitmapAssetCreator>());
}

}  // namespace vell
