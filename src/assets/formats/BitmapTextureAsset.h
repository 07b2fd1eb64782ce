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
    // The description and the image of the same key read again, the pixels uploaded into the
    // same renderer texture; the storage's cached image of the key goes, so that what asks for
    // it next reads the new file. A file that does not decode (a PNG still being written) keeps
    // the old texture.
    bool reload(std::string& failure) override;

private:
    RendererTexture* texture_ = nullptr;
};

}  // namespace vell
