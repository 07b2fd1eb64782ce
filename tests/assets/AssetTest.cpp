/*
 * Loads text assets through the collective from a temporary game folder and checks key handling,
 * casts and file lookup. A test first calls simpleType, which maps the type to a folder and
 * registers a counting creator, and then writes the files that its keys name. getAsset takes a key
 * through that creator to a TestAsset whose load reads the source file. References that come back
 * from getAsset are released before the test ends, while the collective still exists.
 */
#include "AssetTestSupport.h"

#include "assets/AssetKey.h"
#include "assets/AssetStorage.h"
#include "core/CString.h"

#include <sys/stat.h>
#include <unistd.h>

using namespace vell;
using namespace vell::test;

namespace {

const uint32_t kBitmap = hashName("Bitmap");
const uint32_t kTemplate = hashName("Template");

class AssetTest : public AssetServiceTest {};

TEST_F(AssetTest, CastChecksTheType) {
    auto creator = simpleType("Bitmap", "images");
    writeGameFile("images/a.txt", "a");
    Asset* asset = collective->getAsset(kBitmap, makeAssetKey("a"));
    EXPECT_EQ(assetCast(asset, kBitmap), asset);
    EXPECT_EQ(assetCast(nullptr, kTemplate), nullptr);
    EXPECT_FATAL(assetCast(asset, kTemplate), "Invalid asset cast");
    asset->release();
}

// A long name and its HashId are one asset, whichever way the key was made.
TEST_F(AssetTest, LongNamesFindOneAsset) {
    auto creator = simpleType("Bitmap", "images");
    // The name has 55 characters and the key keeps the first 47, so the file is named with 47
    // times "x" and "-tail" plays no part in the lookup.
    const std::string longName = std::string(50, 'x') + "-tail";
    writeGameFile("images/" + longName.substr(0, 47) + ".txt", "long");
    Asset* byName = collective->getAsset(kBitmap, HashId(longName.c_str()));
    ASSERT_NE(byName, nullptr);
    Asset* byKey = collective->getAsset(kBitmap, makeAssetKey(longName.c_str()));
    EXPECT_EQ(byKey, byName);
    EXPECT_EQ(byName->key().hash, hashName(longName.substr(0, 47).c_str()));
    // The second getAsset finds the living asset and does not run the creator again, but it hands
    // out a reference of its own, hence two releases.
    EXPECT_EQ(creator->calls, 1);
    byName->release();
    byKey->release();
}

// Keys come from data and scripts: one that could leave its folder is not found, reported, and
// nothing outside the folder is read.
TEST_F(AssetTest, KeysThatLeaveTheirFolderAreNotFound) {
    auto creator = simpleType("Bitmap", "images");
    writeGameFile("secret.txt", "outside");
    // This also creates images/sub, so "sub/../../secret" would reach the real secret.txt if the
    // path were followed.
    writeGameFile("images/sub/ok.txt", "inside");
    struct Case {
        const char* key;
        const char* report;
    };
    const Case cases[] = {
        {"/etc/passwd", "Asset key refused: /etc/passwd"},
        {"../secret", "Asset key refused: ../secret"},
        {"sub/../../secret", "Asset key refused: sub/../../secret"},
        {"sub//ok", "Asset key refused: sub//ok"},
        {"..", "Asset key refused: .."},
    };
    for (const Case& c : cases) {
        // A fresh capture for each key keeps an earlier key's report from satisfying the check.
        LogCapture capture;
        EXPECT_EQ(collective->getAsset(kBitmap, makeAssetKey(c.key)), nullptr) << c.key;
        EXPECT_TRUE(capture.contains("AssetStorage", c.report)) << c.key;
        // Starts non-empty so that the check below proves a refusal clears the path.
        FilePath path("unchanged");
        EXPECT_FALSE(collective->storage()->resolveAssetPath(kBitmap, makeAssetKey(c.key), AssetFileText,
                                                             AssetFileUserDest | AssetFileSource, nullptr, path));
        EXPECT_TRUE(path.isEmpty());
    }
    // The creator does run for a refused key: the asset is made, its load gets no stream, and it
    // is deleted again. Five keys give five created and none alive.
    EXPECT_EQ(creator->counts.created, static_cast<int>(std::size(cases)));
    EXPECT_EQ(creator->counts.alive(), 0);
    Asset* nested = collective->getAsset(kBitmap, makeAssetKey("sub/ok"));
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(static_cast<TestAsset*>(nested)->text, "inside");
    nested->release();
}

TEST_F(AssetTest, SourceFilesAndStreams) {
    auto creator = simpleType("Bitmap", "images");
    writeGameFile("images/a.txt", "alpha");
    Asset* asset = collective->getAsset(kBitmap, makeAssetKey("a"));
    ASSERT_NE(asset, nullptr);
    FilePath path;
    EXPECT_TRUE(asset->findFilePath(AssetFileText, ".txt", path));
    EXPECT_STREQ(path.c_str(), "images/a.txt");
    // The config declares text sources alone, so a binary lookup fails and must also wipe the path
    // found just before.
    EXPECT_FALSE(asset->findFilePath(AssetFileBinary, nullptr, path));
    EXPECT_TRUE(path.isEmpty());
    EXPECT_FALSE(asset->findFilePath(AssetFileText, ".png", path));

    auto stream = asset->openStream(AssetFileText, nullptr);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(stream->data()), stream->size()), "alpha");
    EXPECT_EQ(asset->context(), context);
    EXPECT_EQ(asset->environment(), context->environment());
    EXPECT_STREQ(asset->name(), "a");

    // Permission bits do not stop root, so the unreadable file can be tried only as another user.
    if (geteuid() != 0) {  // root reads anything
        chmod(game.file("images/a.txt").c_str(), 0);
        EXPECT_EQ(asset->openStream(AssetFileText, nullptr), nullptr);
    }
    asset->release();
}

}  // namespace
