/*
 * Gives the texture formats their common base: the renderer looked up at construction and the
 * sampling description read at load.
 */
#include "assets/formats/TextureAsset.h"

#include "core/CoreContext.h"
#include "core/FileStream.h"
#include "core/HashId.h"
#include "gpu/Renderer.h"

namespace vell {

namespace {

const NamedId kTextureType("Texture");
const NamedId kRendererService("Renderer");

}  // namespace

TextureAsset::TextureAsset(Collective* collective, const HashId& key)
    : Asset(collective, key), renderer_(static_cast<Renderer*>(context()->findService(kRendererService))) {}

uint32_t TextureAsset::assetType() const {
    return kTextureType;
}

bool TextureAsset::load() {
    std::unique_ptr<FileStream> source = openStream(AssetFileText, nullptr);
    // The stream may be null here, when the asset has no text source. The outcome is not tested,
    // so load succeeds either way and the description holds whatever the reader left.
    readTextureDescription(description_, source.get(), sourceFile(AssetFileText).c_str());
    return true;
}

bool TextureAsset::reload(std::string& failure) {
    failure = "a texture of this format is read only when it is first used: start the game again to see the change";
    return false;
}

}  // namespace vell
