#include "assets/formats/TextureSetAsset.h"

#include "assets/AssetKey.h"
#include "assets/Collective.h"
#include "core/DataTree.h"
#include "core/FileStream.h"
#include "core/HashId.h"
#include "core/Log.h"

#include <memory>
#include <string>

namespace vell {

namespace {

const char* const kModule = "TextureSetAsset";
const NamedId kTextureSetType("TextureSet");
const NamedId kTextureType("Texture");

// The textures found by the set's name, in the order they are bound.
struct NamedTexture {
    int32_t channel;
    const char* suffix;
};
const NamedTexture kNamedTextures[] = {
    {ChannelAlbedo, "_A"}, {ChannelAlpha, "_Alpha"}, {ChannelNormal, "_N"}, {ChannelSpec, "_S"},
    {ChannelOcclusion, "_O"},
};

// The attribute's text; a value that is not a string counts as absent.
const char* textAttribute(DataTree& tree, DataNode* node, const char* key) {
    DataNode* attribute = tree.findAttribute(node, key);
    return attribute != nullptr && tree.isConvertible(attribute, DataKindString) ? tree.getString(attribute) : nullptr;
}

}  // namespace

TextureSetAsset::~TextureSetAsset() {
    for (uint32_t i = 0; i < count_; ++i) {
        if (entries_[i].texture != nullptr) entries_[i].texture->release();
        entries_[i].texture = nullptr;
    }
    count_ = 0;
}

uint32_t TextureSetAsset::assetType() const {
    return kTextureSetType;
}

uint32_t TextureSetAsset::formatType() const {
    return kTextureSetType;
}

bool TextureSetAsset::load() {
    std::unique_ptr<FileStream> stream = openStream(AssetFileText, nullptr);
    if (stream == nullptr) {
        expectedFile_ = expectedSourceFiles(AssetFileText);
        appendDefaults();
        fetchTextures();
        return true;
    }
    fileFound_ = true;
    std::unique_ptr<DataTree> tree(DataTree::createFromFile(*stream, sourceFile(AssetFileText).c_str()));
    stream.reset();
    if (tree == nullptr) return failLoadReported();
    DataNode* set = tree->findObject(tree->root(), "texture-set");
    if (set == nullptr) return false;
    readEntries(*tree, set);
    tree.reset();
    fetchTextures();
    return true;
}

void TextureSetAsset::appendDefaults() {
    for (const NamedTexture& named : kNamedTextures)
        append(named.channel, true, makeAssetKey((std::string(name()) + named.suffix).c_str()));
}

void TextureSetAsset::append(int32_t channel, bool isDefault, const HashId& textureName) {
    if (count_ == kMaxTextureSetEntries) {
        log(kModule, LogError, "%s: More than %u textures, '%s' dropped", name(), kMaxTextureSetEntries,
            textureName.text);
        return;
    }
    entries_[count_++] = TextureSetEntry{channel, isDefault, textureName, nullptr};
}

void TextureSetAsset::readEntries(DataTree& tree, DataNode* set) {
    // The named entries come first wherever the key stands.
    if (DataNode* inherit = tree.findAttribute(set, "inherit-defaults");
        inherit != nullptr && tree.isConvertible(inherit, DataKindBool)) {
        bool value = false;
        tree.getBool(inherit, value);
        if (value) appendDefaults();
    }
    for (DataNode* texture = tree.findObject(set, "texture"); texture != nullptr;
         texture = tree.nextObjectNamed(texture, "texture")) {
        const char* channelName = textAttribute(tree, texture, "channel");
        if (channelName == nullptr) {
            log(kModule, LogError, "%s: Texture channel attribute missing", name());
            continue;
        }
        int32_t channel = getTextureChannelByName(channelName);
        if (channel == ChannelNone) {
            log(kModule, LogError, "%s: Texture channel id not recognized", name());
            continue;
        }
        const char* asset = textAttribute(tree, texture, "asset");
        if (asset == nullptr) {
            log(kModule, LogError, "%s: No texture asset defined for texture channel", name());
            continue;
        }
        append(channel, false, makeAssetKey(asset));
    }
}

void TextureSetAsset::fetchTextures() {
    for (uint32_t i = 0; i < count_; ++i) {
        TextureSetEntry& entry = entries_[i];
        if (isRenderTargetName(entry.textureName.text)) continue;
        entry.texture = assetCast(collective()->getAsset(kTextureType, entry.textureName), kTextureType);
        if (entry.texture != nullptr) textureFound_ = true;
    }
}

}  // namespace vell
