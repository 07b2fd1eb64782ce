// Texture sets through the asset service: the entries found by the set's name, the set file and
// the textures the set fetches and holds.

#include "AssetTestSupport.h"
#include "ImageFixtures.h"

#include "assets/AssetStorage.h"
#include "assets/formats/AssetCreators.h"
#include "assets/formats/BitmapAsset.h"
#include "assets/formats/BitmapTextureAsset.h"
#include "assets/formats/TextureSetAsset.h"

#include <filesystem>

namespace vell::test {

namespace {

// The same two texts are the type ids in the config that SetUp loads, so a type renamed there must
// be renamed here too.
const uint32_t kTexture = hashName("Texture");
const uint32_t kTextureSet = hashName("TextureSet");

// A plain copy of one texture set entry in which the texture pointer is reduced to whether there
// is one. The defaulted comparison covers each field, and comparing two vectors of entries also
// checks their order.
struct Entry {
    int32_t channel;
    std::string name;
    bool isDefault;
    bool hasTexture;
    bool operator==(const Entry&) const = default;
};

// Lets GoogleTest print readable entries when two lists differ. It has to stay in the namespace of
// Entry to be found.
std::ostream& operator<<(std::ostream& out, const Entry& e) {
    return out << "{" << e.channel << " " << e.name << (e.isDefault ? " default" : "")
               << (e.hasTexture ? " texture" : "") << "}";
}

class TextureSets : public AssetServiceTest {
protected:
    // Only bitmaps are put on disk. No file is written under "textures", yet the tests expect a
    // texture for each of these four keys, so a texture must be obtainable from the bitmap of the
    // same name.
    void SetUp() override {
        AssetServiceTest::SetUp();
        loadConfig(R"({"types": [
            {"id": "Bitmap", "paths": [
                {"path": "bitmaps", "extensions": [".png"], "type": "binary", "flags": ["source"]}]},
            {"id": "Texture", "paths": [
                {"path": "textures", "extensions": [".json"], "type": "text", "flags": ["source"]}]},
            {"id": "TextureSet", "paths": [
                {"path": "sets", "extensions": [".json"], "type": "text", "flags": ["source"]}]}]})");
        registerAssetCreators(context);
        for (const char* key : {"rock_A", "rock_N", "moss", "bark_S"}) addBitmap(key);
    }
    // Each key gets a copy of the same image, as the tests look at names and references and not at
    // texels.
    void addBitmap(const std::string& key) {
        std::filesystem::create_directories(game.file("bitmaps"));
        std::filesystem::copy_file(textureFixtureDir() + "/opaque.png", game.file("bitmaps/" + key + ".png"),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // Gives null when the set does not load, as for the broken files below. A set that is returned
    // carries a reference that the caller gives back with release().
    TextureSetAsset* getSet(const std::string& key) {
        Asset* set = collective->getAsset(kTextureSet, HashId(key.c_str()));
        return static_cast<TextureSetAsset*>(assetCast(set, kTextureSet));
    }
    // Besides copying, this checks that each name's hash belongs to its text and that a held
    // texture has the type and key the entry names. The checks are EXPECT and not ASSERT because
    // GoogleTest's ASSERT macros only work in functions returning void.
    static std::vector<Entry> entries(const TextureSetAsset& set) {
        std::vector<Entry> out;
        for (uint32_t i = 0; i < set.count(); ++i) {
            const TextureSetEntry& e = set.entries()[i];
            EXPECT_EQ(e.textureName.hash, hashName(e.textureName.text)) << e.textureName.text;
            // An entry without a texture is valid: the name stays listed though nothing was found
            // for it.
            if (e.texture != nullptr) {
                EXPECT_EQ(e.texture->assetType(), kTexture);
                EXPECT_EQ(e.texture->key().hash, e.textureName.hash);
            }
            out.push_back({e.channel, e.textureName.text, e.isDefault, e.texture != nullptr});
        }
        return out;
    }
};

// The reports of texture sets among those captured.
size_t setReports(const LogCapture& capture) {
    // Counts whatever the module logged, expected or not, so comparing the count with the expected
    // messages also catches surplus reports.
    size_t count = 0;
    for (const LogRecord& record : capture.records()) count += record.module == "TextureSetAsset" ? 1 : 0;
    return count;
}

// The entries found by the set's name; only rock_A and rock_N exist as textures.
std::vector<Entry> defaults(const std::string& set) {
    // For "rock" this marks rock_A and rock_N as held and leaves rock_Alpha, rock_S and rock_O
    // without a texture. Do not use it for a set named "bark", since SetUp also adds bark_S.
    bool rock = set == "rock";
    return {{ChannelAlbedo, set + "_A", true, rock},       {ChannelAlpha, set + "_Alpha", true, false},
            {ChannelNormal, set + "_N", true, rock},       {ChannelSpec, set + "_S", true, false},
            {ChannelOcclusion, set + "_O", true, false}};
}

TEST_F(TextureSets, ASetWithoutAFileIsMadeFromItsNameAndHoldsItsTextures) {
    TextureSetAsset* set = getSet("rock");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->formatType(), kTextureSet);
    EXPECT_EQ(entries(*set), defaults("rock"));
    Asset* albedo = set->entries()[0].texture;
    EXPECT_EQ(albedo->referenceCount(), 2);  // the storage's and the set's

    // The test's own reference has to go first. Only then can clearing the cache drop the set, and
    // with it the set's hold on its textures.
    set->release();
    collective->releaseCachedAssets();
    // Gone from the storage (an address compare would not show it: the allocator may reuse it).
    StorageLock hold(collective->storage()->mutex());
    Asset* again = collective->storage()->findAsset(hold, kTexture, HashId("rock_A"));
    EXPECT_EQ(again, nullptr);
    // A hit would come with a reference, so it is given back even though the check has already
    // failed.
    if (again != nullptr) again->release();
}

TEST_F(TextureSets, SetFilesListTheirEntriesInOrder) {
    // A channel may also be written as "#" and the decimal hash of its name.
    const std::string normal = "#" + std::to_string(hashName("normal"));
    // Three characters more than the 47 an entry keeps. Since entries() hashes the stored text,
    // the "long" case also shows that the hash is taken from the shortened name.
    const std::string longName(50, 'x');
    struct Case {
        std::string key;
        std::string file;
        bool loads;
        std::vector<Entry> expected;
        std::vector<std::string> messages;  // after the set's file and ": ", each once
    };
    // Puts the entries of the file after the inherited ones. In "stone" the "inherit-defaults" key
    // comes last in the file, and the defaults are still expected first.
    auto with = [](std::vector<Entry> entries, std::initializer_list<Entry> more) {
        entries.insert(entries.end(), more);
        return entries;
    };
    // An empty "texture-set" object loads with no entries, because defaults are inherited only on
    // request. A wrong top-level key or cut JSON gives no set and no report from this module.
    // Repeated "texture" keys are separate entries, numbered from 1 in messages. In "faulty" four
    // of five are ignored, while the unknown asset "nowhere" stays as an entry without a texture.
    // In "full" the five defaults and three textures make 8, so the fourth texture is dropped.
    const std::vector<Case> cases = {
        {"empty", R"({"texture-set": {}})", true, {}, {}},
        {"misnamed", R"({"texture-sets": {"texture": {"channel": "albedo", "asset": "moss"}}})", false, {}, {}},
        {"cut", R"({"texture-set": {"texture": )", false, {}, {}},
        {"stone",
         R"({"texture-set": {"texture": {"channel": "albedo", "asset": "moss"},
                             "texture": {"channel": ")" + normal + R"(", "asset": "@rt2"},
                             "inherit-defaults": true}})",
         true, with(defaults("stone"), {{ChannelAlbedo, "moss", false, true}, {ChannelNormal, "@rt2", false, false}}),
         {}},
        {"bark", R"({"texture-set": {"inherit-defaults": false, "texture": {"channel": "spec", "asset": "bark_S"}}})",
         true, {{ChannelSpec, "bark_S", false, true}}, {}},
        {"faulty",
         R"({"texture-set": {"texture": {"channel": "Normal", "asset": "moss"},
                             "texture": {"asset": "moss"},
                             "texture": {"channel": "lightmap"},
                             "texture": {"channel": 7, "asset": "moss"},
                             "texture": {"channel": "decal1", "asset": "nowhere"}}})",
         true, {{ChannelDecal1, "nowhere", false, false}},
         {"texture 1: 'Normal' is no texture channel (one of decal0, decal1, albedo, alpha, reflection, occlusion, "
          "lightmap, normal, height, spec, emission, generic0, generic1, llut, shadow0): it is ignored",
          "texture 2 has no \"channel\" text: it is ignored",
          "texture 3 (channel 'lightmap') has no \"asset\" text: it is ignored",
          "texture 4 has no \"channel\" text: it is ignored"}},
        {"long", R"({"texture-set": {"texture": {"channel": "emission", "asset": ")" + longName + R"("}}})", true,
         {{ChannelEmission, longName.substr(0, 47), false, false}}, {}},
        {"full",
         R"({"texture-set": {"inherit-defaults": true,
                             "texture": {"channel": "decal0", "asset": "moss"},
                             "texture": {"channel": "decal1", "asset": "moss"},
                             "texture": {"channel": "height", "asset": "moss"},
                             "texture": {"channel": "llut", "asset": "bark_S"}}})",
         true,
         with(defaults("full"), {{ChannelDecal0, "moss", false, true}, {ChannelDecal1, "moss", false, true},
                                 {ChannelHeight, "moss", false, true}}),
         {"texture 4 ('bark_S') is dropped: a set holds at most 8 textures"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        writeGameFile("sets/" + c.key + ".json", c.file);
        LogCapture capture;
        TextureSetAsset* set = getSet(c.key);
        ASSERT_EQ(set != nullptr, c.loads);
        for (const std::string& message : c.messages)
            EXPECT_TRUE(capture.contains("TextureSetAsset", "sets/" + c.key + ".json: " + message)) << message;
        // With each message found above, an equal count means that each was reported once and
        // nothing else was.
        EXPECT_EQ(setReports(capture), c.messages.size());
        if (set == nullptr) continue;
        EXPECT_EQ(entries(*set), c.expected);
        set->release();
        // Read again once the cache lets it go: its mistakes were said.
        collective->releaseCachedAssets();
        // Forgets the reports of the first load, so that the count below covers the second one
        // alone.
        capture.clear();
        set = getSet(c.key);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(setReports(capture), 0u);
        set->release();
    }
}

}  // namespace

}  // namespace vell::test
