#pragma once
// Assets of type "TextureSet": the textures a material binds, each to a texture channel, read
// from the set's JSON file or, when it has none, found by name: the set's name followed by "_A"
// (albedo), "_Alpha", "_N" (normal), "_S" (spec) and "_O" (occlusion). The set holds its
// textures until it is destroyed; an entry may name a render target ("@rt0") instead.

#include "assets/Asset.h"
#include "assets/formats/FormatLimits.h"
#include "assets/formats/TextureChannel.h"

#include <string>

namespace vell {

struct DataNode;
class DataTree;

struct TextureSetEntry {
    int32_t channel = ChannelNone;
    bool isDefault = false;  // made from the set's name rather than read from its file
    HashId textureName;      // a texture key, or a render-target name beginning with "@"
    Asset* texture = nullptr;  // a TextureAsset with one reference; null for render targets and missing textures
};

class TextureSetAsset : public Asset {
public:
    using Asset::Asset;
    // Releases every entry's texture.
    ~TextureSetAsset() override;

    // Both the hash of "TextureSet".
    uint32_t assetType() const override;
    uint32_t formatType() const override;
    // Reads the entries and fetches their textures, nested on this thread. No file: the named
    // entries only. False when the file does not parse or has no "texture-set" object.
    bool load() override;

    // Reads the set's file again (it was saved while the game runs) and takes the entries and
    // textures it names now; the textures it held before are released only after materials
    // moved to the new ones, when the caller releases retired. False, with the entries as they
    // were and the reason in failure (empty when the reader named the mistake itself), when the
    // file does not parse. Frame thread.
    bool reload(std::string& failure, Asset*& retired);

    const TextureSetEntry* entries() const { return entries_; }
    uint32_t count() const { return count_; }
    // A set with no file and none of the textures its name stands for: its name names nothing.
    bool isMissing() const { return !fileFound_ && !textureFound_; }
    // Where its file was looked for ("texture-sets/crate.json"), for the report of a missing set.
    const std::string& expectedFile() const { return expectedFile_; }

private:
    void appendDefaults();
    // False when the set is full.
    bool append(int32_t channel, bool isDefault, const HashId& textureName);
    // A mistake in the set's file about its entry-th "texture" (from 1): "<file>: texture 3: ...",
    // once for each file and entry.
    void reportEntry(const std::string& file, uint32_t entry, const char* format, ...) const
        __attribute__((format(printf, 4, 5)));
    void readEntries(DataTree& tree, DataNode* set);
    void fetchTextures();

    TextureSetEntry entries_[kMaxTextureSetEntries];
    uint32_t count_ = 0;
    bool fileFound_ = false;
    bool textureFound_ = false;
    std::string expectedFile_;
};

}  // namespace vell
