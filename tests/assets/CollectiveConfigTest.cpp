/*
 * Feeds JSON asset configs to a collective and checks the lookups that result, both from a type
 * and key to a file path and from a file path back to a type and key. Three tests load one shared
 * fixture config under different active tags, because the tags decide which locations and aliases
 * exist at all. The others bring their own configs to cover absolute folders, fatal mistakes, and
 * configs that are absent or cut short. A source lookup needs the file on disk first, so those
 * tests write their game files before resolving; destination and reverse lookups do without them.
 */
#include "AssetTestSupport.h"

#include "assets/AssetFiles.h"
#include "assets/AssetKey.h"
#include "assets/AssetStorage.h"
#include "assets/AssetTypeData.h"
#include "core/DataStream.h"

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace vell;
using namespace vell::test;

namespace {

const uint32_t kBitmap = hashName("Bitmap");
const uint32_t kText = hashName("Text");

class CollectiveConfigTest : public AssetServiceTest {
protected:
    // The config goes in as text together with the active tags, so tests sharing the fixture
    // differ only in the tags they pass.
    void loadFixtureConfig(const std::vector<std::string>& tags) {
        std::ifstream in(fixturePath("assets/files-config.json"));
        std::stringstream text;
        text << in.rdbuf();
        loadConfig(text.str(), tags);
    }
    // Returns the resolved path as text, with "" standing for not found, so a table can hold hits
    // and misses in one column. A null extension accepts whatever extensions the config lists for
    // the type.
    std::string resolve(uint32_t type, const char* key, int32_t kind, uint32_t flags, const char* extension) {
        FilePath path;
        bool found = collective->storage()->resolveAssetPath(type, makeAssetKey(key), kind, flags, extension, path);
        // The path starts empty, so this holds only if a hit fills it and a miss leaves it
        // untouched or empty. Without it, a false result with a path left behind would pass for a
        // hit.
        EXPECT_EQ(found, !path.isEmpty()) << key;
        return path.c_str();
    }
};

TEST_F(CollectiveConfigTest, ResolvesKeysUnderTheActiveTags) {
    // Several of these files are there to make a miss meaningful: "mud" and "bare" exist on disk,
    // so only the config can be why they are not found. "credits" is left out, so its miss does
    // come from the absent file.
    for (const char* file : {"images/hires/grass.png", "images/grass.png", "images/tree.png", "images/hires/leaf.tga",
                             "images/retina/sky.png", "images/unused/sky.png", "images/lores/mud.png",
                             "dropbox/art/paint.png", "extra/pebble.jpg", "images/no-extensions/bare",
                             "text/menu.json"}) {
        writeGameFile(file, "x");
    }
    loadFixtureConfig({"hires", "osx", "packed", "scale-two"});

    struct Case {
        uint32_t type;
        const char* key;
        int32_t kind;
        uint32_t flags;
        const char* extension;
        const char* path;  // "" when not found
    };
    const Case cases[] = {
        // The first configured location holding the file wins.
        {kBitmap, "grass", AssetFileBinary, AssetFileSource, nullptr, "images/hires/grass.png"},
        {kBitmap, "tree", AssetFileBinary, AssetFileSource, nullptr, "images/tree.png"},
        // Extensions of one entry come before the next entry.
        {kBitmap, "leaf", AssetFileBinary, AssetFileSource, nullptr, "images/hires/leaf.tga"},
        {kBitmap, "leaf", AssetFileBinary, AssetFileSource, ".png", ""},
        // "bundle-path" before "path"; both tags active.
        {kBitmap, "sky", AssetFileBinary, AssetFileSource, nullptr, "images/retina/sky.png"},
        // "lores" is not active.
        {kBitmap, "mud", AssetFileBinary, AssetFileSource, nullptr, ""},
        // "@" folders lie in the dropbox.
        {kBitmap, "paint", AssetFileBinary, AssetFileSource, nullptr, "dropbox/art/paint.png"},
        // A second entry of the same type adds to the first.
        {kBitmap, "pebble", AssetFileBinary, AssetFileSource, nullptr, "extra/pebble.jpg"},
        // An entry without extensions adds no location.
        {kBitmap, "bare", AssetFileBinary, AssetFileSource, nullptr, ""},
        // Aliases: the first of two equal ones stays; tagged ones need their tags.
        {kBitmap, "lawn", AssetFileBinary, AssetFileSource, nullptr, "images/hires/grass.png"},
        {kBitmap, "oak", AssetFileBinary, AssetFileSource, nullptr, "images/tree.png"},
        {kBitmap, "turf", AssetFileBinary, AssetFileSource, nullptr, ""},
        // Kinds must agree.
        {kBitmap, "grass", AssetFileText, AssetFileSource, nullptr, ""},
        // A destination is not tested for existence.
        {kBitmap, "new", AssetFileBinary, AssetFileUserDest, nullptr, "dropbox/art/new.png"},
        {kBitmap, "new", AssetFileBinary, AssetFileToolDest, nullptr, ""},
        {kText, "menu", AssetFileText, AssetFileSource, ".json", "text/menu.json"},
        {kText, "menu", AssetFileText, AssetFileToolDest, nullptr, "text/menu.json"},
        {kText, "credits", AssetFileText, AssetFileSource, nullptr, ""},
    };
    // The key is looked up by type, kind, flags and extension together. For "leaf" with no
    // extension given, the ".tga" file in "images/hires" is found; with ".png" asked for, the same
    // key gives "" because no leaf.png was written.
    for (const Case& c : cases) {
        EXPECT_EQ(resolve(c.type, c.key, c.kind, c.flags, c.extension), c.path)
            << c.key << " flags " << c.flags << " extension " << (c.extension ? c.extension : "none");
    }
    // An alias longer than a key's text is found however its key was made.
    const char* longAlias = "the-tall-tree-at-the-end-of-the-lane-behind-the-old-mill";
    // The alias has 56 characters, more than the 47 that CollectivePackageTest expects a package's
    // key to keep. Both ways of making the key must still lead to the tree's file.
    for (const HashId& key : {HashId(longAlias), makeAssetKey(longAlias)}) {
        FilePath path;
        EXPECT_TRUE(findAssetFile(context, kBitmap, key, AssetFileBinary, AssetFileSource, nullptr, path));
        EXPECT_STREQ(path.c_str(), "images/tree.png");
    }
    // Locations are counted per folder and extension, not per config entry: a path listing two
    // extensions counts twice. Inactive tags lower the number, and the same fixture gives 3 when
    // no tag is active.
    EXPECT_EQ(collective->storage()->typeData(kBitmap)->pathCount(), 6u);
    std::vector<std::string> names;
    collective->assetTypeNames(names);
    // Bitmap appears in two entries of the fixture but is one type, so only Bitmap and Text are
    // named.
    EXPECT_EQ(names.size(), 2u);
    EXPECT_TRUE(collective->hasAssetType(kText));
}

// The copy of "grass" in "images/hires" is written too, so finding "images/grass.png" shows that
// the tagged folder was skipped and not merely empty. Likewise tree.png exists, so "oak" fails
// because its alias needs a tag.
TEST_F(CollectiveConfigTest, WithoutActiveTagsOnlyUntaggedEntriesApply) {
    writeGameFile("images/hires/grass.png", "x");
    writeGameFile("images/grass.png", "x");
    writeGameFile("images/tree.png", "x");
    loadFixtureConfig({});
    EXPECT_EQ(resolve(kBitmap, "grass", AssetFileBinary, AssetFileSource, nullptr), "images/grass.png");
    EXPECT_EQ(resolve(kBitmap, "oak", AssetFileBinary, AssetFileSource, nullptr), "");
    EXPECT_EQ(collective->storage()->typeData(kBitmap)->pathCount(), 3u);
}

// The reverse lookup strips a location's folder and the extension from a path, and what remains is
// the key, subfolders included: "images/ui/button.png" gives "ui/button". This test creates none
// of the files it asks about.
TEST_F(CollectiveConfigTest, FindsTheAssetOfAFile) {
    loadFixtureConfig({"hires"});
    struct Case {
        const char* file;
        uint32_t type;
        const char* key;
    };
    const Case cases[] = {
        // Every location is tried and the last that holds the file names it: "images" after "images/hires".
        {"images/hires/grass.png", kBitmap, "hires/grass"},
        {"dropbox/art/paint.png", kBitmap, "paint"},
        {"images/ui/button.png", kBitmap, "ui/button"},
        {"text/menu.json", kText, "menu"},
        {"sounds/bell.wav", 0, ""},
        {"images", 0, ""},
    };
    for (const Case& c : cases) {
        // Both outputs start with wrong values, so a lookup that finds nothing must reset them to
        // type 0 and an empty key. Leaving them alone would hand the caller a stale asset.
        uint32_t type = 1;
        HashId key = makeAssetKey("stale");
        collective->findAssetForFile(FilePath(game.file(c.file)), type, key);
        EXPECT_EQ(type, c.type) << c.file;
        EXPECT_STREQ(key.text, c.key) << c.file;
        EXPECT_EQ(key.hash, hashName(c.key)) << c.file;
    }
}

// The development folder: a "dropbox" and other folders at absolute paths outside the game's
// folders, named by the game's own config (itself at an absolute path), are read and written.
// Keys stay confined to their folders.
TEST_F(CollectiveConfigTest, AbsoluteFoldersOfTheConfigAreHonoured) {
    // A second temporary folder, apart from the game's own, so that every path in this config lies
    // outside the game's folders.
    TempDir development;
    const std::string dropbox = development.file("dropbox");
    const std::string shared = development.file("shared");
    std::filesystem::create_directories(dropbox + "/art");
    std::filesystem::create_directories(shared);
    writeAll(dropbox + "/art/paint.txt", "wet");
    writeAll(shared + "/stone.txt", "hard");
    // This file really exists two levels above "dropbox/art", exactly where the key "../../secret"
    // would lead. The null result at the end therefore cannot be explained by a missing file.
    writeAll(development.file("secret.txt"), "outside");
    // The absolute paths are spliced in between raw string pieces. "@art" becomes the "art" folder
    // of the dropbox, while the second path is used as it stands. Only the first location carries
    // "userdest", which decides where the write below lands.
    writeAll(development.file("files-config.json"), R"({"dropbox": ")" + dropbox + R"(", "types": [{"id": "Bitmap",
        "paths": [{"path": "@art", "extensions": [".txt"], "type": "text", "flags": ["source", "userdest"]},
                  {"path": ")" + shared + R"(", "extensions": [".txt"], "type": "text", "flags": ["source"]}]}]})");
    collective->loadAssetsConfig({}, FilePath(development.file("files-config.json")));
    auto creator = std::make_shared<TestCreator>("Bitmap");
    collective->registerCreator(creator);

    for (const auto& [key, text] : {std::pair<const char*, const char*>{"paint", "wet"}, {"stone", "hard"}}) {
        Asset* asset = collective->getAsset(kBitmap, makeAssetKey(key));
        ASSERT_NE(asset, nullptr) << key;
        // The cast holds because the creator registered above for Bitmap makes TestAsset objects,
        // whose text is the content of the file.
        EXPECT_EQ(static_cast<TestAsset*>(asset)->text, text);
        asset->release();
    }
    // No file named "fresh" exists beforehand; a destination is chosen by its flag alone.
    EXPECT_TRUE(writeAssetFile(context, kBitmap, makeAssetKey("fresh"), MutableDataStream("new"), AssetFileText,
                               AssetFileUserDest, nullptr));
    EXPECT_EQ(readAll(dropbox + "/art/fresh.txt"), "new");

    LogCapture capture;
    EXPECT_EQ(collective->getAsset(kBitmap, makeAssetKey("../../secret")), nullptr);
    EXPECT_TRUE(capture.contains("AssetStorage", "Asset key refused: ../../secret"));
}

// Each config is well-formed JSON with one mistake in its shape, and each must stop with a message
// that tells which. A "types" that is not an array is reported like a missing one. The last case
// lists 17 extensions for a single path, which makes 17 locations, one above the limit of 16.
TEST_F(CollectiveConfigTest, BrokenConfigsAreFatal) {
    struct Case {
        const char* json;
        const char* message;
    };
    const Case cases[] = {
        {R"({"typez": []})", "Invalid assets config file; asset-types tag missing"},
        {R"({"types": {}})", "Invalid assets config file; asset-types tag missing"},
        {R"({"types": [{"paths": []}]})", "Type id attribute missing"},
        {R"({"types": [{"id": "Mesh", "paths": [{"path": "m", "extensions": [".ctm"]}]}]})",
         "Asset type source missing type: Mesh"},
        {R"({"types": [{"id": "Mesh", "paths": [{"path": "m", "type": "bin"}]}]})",
         "Unrecognized source type 'bin' for: Mesh"},
        {R"({"types": [{"id": "Mesh", "files": [{"aliases": []}]}]})", "File path attribute missing"},
        {R"({"types": [{"id": "Mesh", "files": [{"path": "a", "aliases": [{"tags": []}]}]}]})",
         "Alias alias attribute missing"},
        {R"({"types": [{"id": "Mesh", "paths": [{"type": "text"}]}]})", "Asset type source missing path: Mesh"},
        {R"({"types": [{"id": "Mesh", "paths": [{"path": "@m", "type": "text"}]}]})",
         "Asset type source needs a dropbox: Mesh"},
        {R"({"types": [{"id": "Mesh", "paths": [{"path": "m", "type": "text", "extensions":
            [".a", ".b", ".c", ".d", ".e", ".f", ".g", ".h", ".i", ".j", ".k", ".l", ".m", ".n", ".o", ".p", ".q"]}]}]})",
         "Too many paths for asset type: Mesh (at most 16)"},
    };
    for (const Case& c : cases) {
        // The same file is overwritten for every case, so each load sees only its own mistake.
        writeGameFile("broken.json", c.json);
        EXPECT_FATAL(collective->loadAssetsConfig({}, FilePath("broken.json")), c.message);
    }
}

// Unlike a config with a wrong shape, one that is absent or does not parse is not fatal: the load
// returns and no asset type is defined.
TEST_F(CollectiveConfigTest, MissingOrInvalidConfigDefinesNothing) {
    LogCapture capture;
    collective->loadAssetsConfig({}, FilePath("absent.json"));
    EXPECT_TRUE(capture.contains("Collective", "Assets config file not found: absent.json"));
    writeGameFile("bad.json", "{\"types\": [");
    collective->loadAssetsConfig({}, FilePath("bad.json"));
    std::vector<std::string> names;
    collective->assetTypeNames(names);
    EXPECT_TRUE(names.empty());
}

}  // namespace
