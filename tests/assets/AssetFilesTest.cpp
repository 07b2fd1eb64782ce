/*
 * Checks how a file path is chosen for reading or writing an asset when a type has several
 * configured folders. The config is loaded first; the calls then take the first path entry whose
 * content type and flags match and join its folder, the key's name and an extension.
 */
#include "AssetTestSupport.h"

#include "assets/AssetFiles.h"
#include "assets/AssetKey.h"
#include "core/DataStream.h"

#include <filesystem>

using namespace vell;
using namespace vell::test;

namespace {

const uint32_t kTemplate = hashName("Template");

class AssetFilesTest : public AssetServiceTest {};

TEST_F(AssetFilesTest, WritesToTheFirstDestination) {
    // Both "saved" and "tools" accept user files, so the listing order decides for "saved".
    loadConfig(R"({"types": [{"id": "Template", "paths": [
        {"path": "templates", "extensions": [".json"], "type": "text", "flags": ["source"]},
        {"path": "saved", "extensions": [".json", ".bak"], "type": "text", "flags": ["userdest"]},
        {"path": "tools", "extensions": [".json"], "type": "text", "flags": ["tooldest", "userdest"]}]}]})");
    std::filesystem::create_directories(game.file("saved"));
    MutableDataStream data("{}");
    const HashId key = makeAssetKey("level1");
    EXPECT_TRUE(writeAssetFile(context, kTemplate, key, data, AssetFileText, AssetFileUserDest, ".json"));
    EXPECT_TRUE(std::filesystem::exists(game.file("saved/level1.json")));

    FilePath path;
    // No file was written under "tools": a destination is found without existing. The null
    // extension yields ".json", the only one listed there.
    EXPECT_TRUE(findAssetFile(context, kTemplate, key, AssetFileText, AssetFileToolDest, nullptr, path));
    EXPECT_STREQ(path.c_str(), "tools/level1.json");
    // No matching destination: nothing is written.
    EXPECT_FALSE(writeAssetFile(context, kTemplate, key, data, AssetFileBinary, AssetFileUserDest, nullptr));
    // A source destination must exist already.
    EXPECT_FALSE(findAssetFile(context, kTemplate, key, AssetFileText, AssetFileSource, nullptr, path));
}

}  // namespace
