/*
 * Builds a renderer texture from the bitmap asset that shares this asset's key, and later swaps in
 * a new image on reload. Loading goes through the collective for the image, while reloading
 * creates an unstored one and checks it before changing the description or texture. Both prepare
 * the pixels with bitmapForUpload and release the image asset once done.
 */
#include "assets/formats/BitmapTextureAsset.h"

#include "assets/AssetStorage.h"
#include "assets/Collective.h"
#include "assets/formats/BitmapAsset.h"
#include "assets/formats/Premultiply.h"
#include "core/FileStream.h"
#include "core/HashId.h"
#include "gpu/Renderer.h"
#include "gpu/RendererTexture.h"

#include <memory>
#include <string>

namespace vell {

namespace {

const NamedId kBitmapType("Bitmap");
const NamedId kBitmapTextureFormat("BitmapTexture");

}  // namespace

BitmapTextureAsset::~BitmapTextureAsset() {
    delete texture_;
}

uint32_t BitmapTextureAsset::formatType() const {
    return kBitmapTextureFormat;
}

bool BitmapTextureAsset::load() {
    TextureAsset::load();
    auto* bitmapAsset = static_cast<BitmapAsset*>(assetCast(collective()->getAsset(kBitmapType, key()), kBitmapType));
    if (bitmapAsset == nullptr) return failLoad(std::string("its image ") + name() + " did not load");
    const Bitmap& bitmap = bitmapAsset->bitmap();
    // A texture of no pixels would reach the device with no pixel format.
    bool usable = bitmap.hasPixels() && bitmap.format() != PixelNone;
    // Without a renderer the load still succeeds and creates no texture.
    if (usable && renderer_ != nullptr) {
        Bitmap temporary;
        texture_ = renderer_->createBitmapTexture(bitmapForUpload(bitmap, description_, temporary), description_);
    }
    // The release must follow the upload, since bitmap refers into this asset.
    bitmapAsset->release();
    return usable;
}

bool BitmapTextureAsset::reload(std::string& failure) {
    AssetStorage* storage = collective()->storage();
    Asset* fresh = storage->createUnstored(kBitmapType, key(), failure);
    if (fresh == nullptr) return false;
    const Bitmap& bitmap = static_cast<BitmapAsset*>(assetCast(fresh, kBitmapType))->bitmap();
    // Failing here leaves the current description and texture as they were.
    if (!bitmap.hasPixels() || bitmap.format() == PixelNone) {
        failure = "its image has no pixels";
        fresh->release();
        return false;
    }
    TextureDescription description;
    std::unique_ptr<FileStream> source = openStream(AssetFileText, nullptr);
    readTextureDescription(description, source.get(), sourceFile(AssetFileText).c_str());
    description_ = description;
    if (texture_ != nullptr) {
        Bitmap temporary;
        // The image is replaced inside the existing texture object, so pointers to it stay good.
        texture_->replaceImage(bitmapForUpload(bitmap, description_, temporary), description_);
    }
    fresh->release();
    // The storage lock is taken only for this last call, after the upload is finished.
    StorageLock hold(storage->mutex());
    storage->releaseAsset(hold, kBitmapType, key());
    return true;
}

}  // namespace vell
