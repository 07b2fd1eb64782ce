#pragma once
// The texture format "BitmapTexture": the pixels of the "Bitmap" asset of the same key, handed to
// the renderer (premultiplied by alpha first when the description asks for it).

#include "assets/formats/TextureAsset.h"

namespace vell {

class BitmapTextureAsset : public TextureAsset {
public:
    using TextureAsset::TextureAsset;
    // Deletes the renderer texture.
    ~BitmapTextureAsset() override;

    // The hash of "BitmapTexture".
    uint32_t formatType() const override;
    // The description, then the bitmap asset of the same key; false when there is none or its
    // image is empty. With no renderer the asset loads without a renderer texture.
    bool load() override;
    RendererTexture* rendererTexture() const override { return texture_; }

private:
    RendererTexture* texture_ = nullptr;
};

}  // namespace vell
