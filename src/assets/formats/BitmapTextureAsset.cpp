#include "assets/formats/BitmapTextureAsset.h"

#include "assets/Collective.h"
#include "assets/formats/BitmapAsset.h"
#include "assets/formats/Premultiply.h"
#include "core/HashId.h"
#include "gpu/Renderer.h"
#include "gpu/RendererTexture.h"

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
    if (usable && renderer_ != nullptr) {
        Bitmap temporary;
        texture_ = renderer_->createBitmapTexture(bitmapForUpload(bitmap, description_, temporary), description_);
    }
    bitmapAsset->release();
    return usable;
}

}  // namespace vell
