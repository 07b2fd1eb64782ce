/*
 * Builds a set's list of channels and texture names, then gets the textures from the collective.
 * The names come from the "texture-set" object of the JSON source or, when there is no source,
 * from the set's own name plus suffixes. Entries are appended first and fetched afterwards in one
 * pass, and the destructor releases what was fetched. A reload builds a second set and exchanges
 * contents with it, so this object's address stays the same.
 */
#include "assets/formats/TextureSetAsset.h"

#include "assets/AssetKey.h"
#include "assets/AssetStorage.h"
#include "assets/Collective.h"
#include "core/DataTree.h"
#include "core/FileStream.h"
#include "core/HashId.h"
#include "core/Log.h"
#include "core/ReportOnce.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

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
// A set named "rock" looks for its albedo under "rock_A" and its normal map under "rock_N".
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
        // Null for an entry that names a render target or whose texture was not found.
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
        // A missing source is no failure: the expected file names are kept and the set falls back
        // on textures found by name.
        expectedFile_ = expectedSourceFiles(AssetFileText);
        appendDefaults();
        fetchTextures();
        return true;
    }
    // Set before parsing, so it tells that a file exists even when its contents cannot be used.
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

bool TextureSetAsset::reload(std::string& failure, Asset*& retired) {
    retired = nullptr;
    // Built apart from the stored assets under the same key. If that fails, this set has not been
    // touched and retired stays null.
    Asset* made = collective()->storage()->createUnstored(kTextureSetType, key(), failure);
    if (made == nullptr) return false;
    auto* fresh = static_cast<TextureSetAsset*>(assetCast(made, kTextureSetType));
    // After the swaps the new object holds the old entries and their texture references. It goes
    // to the caller as retired, and destroying it releases those textures, so it must outlive any
    // use of them.
    std::swap(entries_, fresh->entries_);
    std::swap(count_, fresh->count_);
    std::swap(fileFound_, fresh->fileFound_);
    std::swap(textureFound_, fresh->textureFound_);
    std::swap(expectedFile_, fresh->expectedFile_);
    retired = fresh;
    return true;
}

void TextureSetAsset::appendDefaults() {
    for (const NamedTexture& named : kNamedTextures)
        append(named.channel, true, makeAssetKey((std::string(name()) + named.suffix).c_str()));
}

// False when the set is full. Channels are not compared, so one channel may appear in several
// entries. The texture stays null until fetchTextures runs.
bool TextureSetAsset::append(int32_t channel, bool isDefault, const HashId& textureName) {
    if (count_ == kMaxTextureSetEntries) return false;
    entries_[count_++] = TextureSetEntry{channel, isDefault, textureName, nullptr};
    return true;
}

void TextureSetAsset::reportEntry(const std::string& file, uint32_t entry, const char* format, ...) const {
    const std::string item = std::to_string(entry);
    AssetStorage* storage = collective() != nullptr ? collective()->storage() : nullptr;
    // Keyed by file and entry number, so an entry that is wrong again on a later read is not
    // logged twice by the same storage. Without a storage each report is logged.
    if (storage != nullptr && !storage->firstReport(ReportPlace(kModule).file(file.c_str()).item(item.c_str())))
        return;
    char message[kLogLineSize];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof(message), format, arguments);
    va_end(arguments);
    // The message follows the number directly, so each format brings its own space or colon, as in
    // "texture 3: 'foo' is no texture channel".
    log(kModule, LogError, "%s: texture %u%s", file.c_str(), entry, message);
}

void TextureSetAsset::readEntries(DataTree& tree, DataNode* set) {
    // The named entries come first wherever the key stands.
    if (DataNode* inherit = tree.findAttribute(set, "inherit-defaults");
        inherit != nullptr && tree.isConvertible(inherit, DataKindBool)) {
        bool value = false;
        tree.getBool(inherit, value);
        // The defaults take their places first, and the listed textures get the room that is left.
        if (value) appendDefaults();
    }
    const std::string file = sourceFile(AssetFileText);
    uint32_t entry = 0;
    for (DataNode* texture = tree.findObject(set, "texture"); texture != nullptr;
         texture = tree.nextObjectNamed(texture, "texture")) {
        // Counted before the checks, so a report gives the position in the file, from 1, with
        // ignored entries included.
        ++entry;
        const char* channelName = textAttribute(tree, texture, "channel");
        if (channelName == nullptr) {
            reportEntry(file, entry, " has no \"channel\" text: it is ignored");
            continue;
        }
        int32_t channel = getTextureChannelByName(channelName);
        if (channel == ChannelNone) {
            std::string names;
            for (int32_t c = 0; c < kTextureChannelCount; ++c)
                names += std::string(c == 0 ? "" : ", ") + textureChannelName(c);
            reportEntry(file, entry, ": '%s' is no texture channel (one of %s): it is ignored", channelName,
                        names.c_str());
            continue;
        }
        const char* asset = textAttribute(tree, texture, "asset");
        if (asset == nullptr) {
            reportEntry(file, entry, " (channel '%s') has no \"asset\" text: it is ignored", channelName);
            continue;
        }
        // The loop goes on when the set is full, so each further valid entry is reported by its
        // own number.
        if (!append(channel, false, makeAssetKey(asset)))
            reportEntry(file, entry, " ('%s') is dropped: a set holds at most %u textures", asset,
                        kMaxTextureSetEntries);
    }
}

void TextureSetAsset::fetchTextures() {
    for (uint32_t i = 0; i < count_; ++i) {
        TextureSetEntry& entry = entries_[i];
        // A name with "@" denotes a render target, not an asset, so its texture stays null.
        if (isRenderTargetName(entry.textureName.text)) continue;
        entry.texture = assetCast(collective()->getAsset(kTextureType, entry.textureName), kTextureType);
        // One texture found is enough. Entries whose texture is null stay in the list with their
        // channel and name.
        if (entry.texture != nullptr) textureFound_ = true;
    }
}

}  // namespace vell
