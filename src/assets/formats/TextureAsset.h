#pragma once
// Assets of type "Texture": a texture the renderer can bind, with the description of how it is
// sampled. Every format first reads the description from the asset's optional text source.

#include "assets/Asset.h"
#include "gpu/TextureDescription.h"

#include <string>

namespace vell {

class Renderer;
class RendererTexture;

class TextureAsset : public Asset {
public:
    // Looks up the service "Renderer" (null when none is registered).
    TextureAsset(Collective* collective, const HashId& key);

    // The hash of "Texture".
    uint32_t assetType() const override;
    // Reads the description; never fails (a missing or broken source leaves the load defaults).
    bool load() override;
    // What materials bind; null before a successful load and when there is no renderer.
    virtual RendererTexture* rendererTexture() const = 0;
    // Reads the texture's files again (one was saved while the game runs) into the same renderer
    // texture, so every material keeps it: false, with the texture as it was and the reason in
    // failure (empty when the reader named the mistake itself), when they cannot be read. Here:
    // a format that is read only when it is first used. Frame thread.
    virtual bool reload(std::string& failure);

    const TextureDescription* getDescription() const { return &description_; }

protected:
    TextureDescription description_;
    Renderer* renderer_;
};

}  // namespace vell
