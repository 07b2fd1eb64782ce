#pragma once
// The creators of the engine's asset formats and their registration. Each creator makes one asset
// class and lets it load itself; the storage asks the creators of a type in registration order,
// and each format's load refuses files that are not its own.

#include "assets/AssetCreator.h"

#include <cstdint>
#include <memory>

namespace vell {

class Asset;
class Collective;
class CoreContext;
struct HashId;

// Hands the creator to the service "Collective" when the assets config defines its type; a
// creator of an undefined type is dropped silently. Fatal when there is no asset service.
void registerAssetCreator(CoreContext* context, const std::shared_ptr<AssetCreator>& creator);

// Registration functions of the creators whose asset classes live in the subsystems above the
// asset service, called in their places of the order; null entries are skipped. The application
// fills them with each creator's static registerAssetCreator.
struct OuterAssetCreators {
    void (*templates)(CoreContext*) = nullptr;      // TemplateAssetCreator, "Template"
    void (*drawStyles)(CoreContext*) = nullptr;     // DrawStyleAssetCreator, "DrawStyle"
    void (*prsAnimations)(CoreContext*) = nullptr;  // PRSAnimationAssetCreator, "PRSAnimation"
    void (*wavAudio)(CoreContext*) = nullptr;       // WAVAudioAssetCreator, "Audio", tried first
    void (*oggAudio)(CoreContext*) = nullptr;       // OGGAudioAssetCreator, "Audio"
};

// Registers every creator in the engine's order (start-up, after the assets config is read).
// Within a type the order is the order of trial: PNG, JPEG 2000, then TGA bitmaps; PVR textures,
// then textures made from bitmaps; WAV, then Ogg Vorbis audio.
void registerAssetCreators(CoreContext* context, const OuterAssetCreators& outer = {});

// "Bitmap": PNGBitmapAsset from the first binary source, when it ends with "png".
class PNGBitmapAssetCreator : public AssetCreator {
public:
    uint32_t assetType() const override;
    Asset* create(Collective* collective, const HashId& key) override;
    static void registerAssetCreator(CoreContext* context);
};

// "Bitmap": JP2BitmapAsset from the first binary source, when it ends with "jp2".
class JP2BitmapAssetCreator : public AssetCreator {
public:
    uint32_t assetType() const override;
    Asset* create(Collective* collective, const HashId& key) override;
    static void registerAssetCreator(CoreContext* context);
};

// "FontFace": FreetypeFontFaceAsset from the ".ttf" binary source.
class FreetypeFontFaceAssetCreator : public AssetCreator {
public:
    uint32_t assetType() const override;
    Asset* create(Collective* collective, const HashId& key) override;
    static void registerAssetCreator(CoreContext* context);
};

// "Mesh": CTMMeshAsset from the binary source.
class CTMMeshAssetCreator : public AssetCreator {
public:
    uint32_t assetType() const override;
    Asset* create(Collective* collective, const HashId& key) override;
    static void registerAssetCreator(CoreContext* context);
};

// "Text": TextAsset from the text source.
class TextAssetCreator : public AssetCreator {
public:
    uint32_t assetType() const override;
    Asset* create(Collective* collective, const HashId& key) override;
    static void registerAssetCreator(CoreContext* context);
};

// "Texture": PVRTextureAsset from the optional description and the binary source.
class PVRTextureAssetCreator : public AssetCreator {
public:
    uint32_t assetType() const override;
    Asset* create(Collective* collective, const HashId& key) override;
    static void registerAssetCreator(CoreContext* context);
};

// "Texture": BitmapTextureAsset from the optional description and the "Bitmap" asset of the
// same key.
class BitmapTextureAssetCreator : public AssetCreator {
public:
    uint32_t assetType() const override;
    Asset* create(Collective* collective, const HashId& key) override;
    static void registerAssetCreator(CoreContext* context);
};

// "TextureSet": TextureSetAsset from the text source.
class TextureSetAssetCreator : public AssetCreator {
public:
    uint32_t assetType() const override;
    Asset* create(Collective* collective, const HashId& key) override;
    static void registerAssetCreator(CoreContext* context);
};

// "Bitmap": TGABitmapAsset from the first binary source, when it ends with "tga".
class TGABitmapAssetCreator : public AssetCreator {
public:
    uint32_t assetType() const override;
    Asset* create(Collective* collective, const HashId& key) override;
    static void registerAssetCreator(CoreContext* context);
};

}  // namespace vell
