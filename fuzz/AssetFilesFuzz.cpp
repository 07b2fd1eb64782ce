// Feeds arbitrary files to the asset service's readers of its own files; the first byte picks the
// reader, the rest is the file:
//   0 the assets config, read by a new asset service that then answers its path queries
//   1 a package, whose assets are ordered and delivered (or withdrawn half-way, by the second byte)
//   2 a texture set, which fetches and holds its textures
// A broken assets config is fatal, as is a package entry without an id (or with an id that is not
// a string); no other fatal error may be raised, and every order a package makes is delivered.

#include "FuzzSupport.h"

#include "assets/Asset.h"
#include "assets/AssetStorage.h"
#include "assets/Collective.h"
#include "assets/CollectivePackage.h"
#include "assets/formats/AssetCreators.h"
#include "assets/formats/TextureSetAsset.h"
#include "core/CoreContext.h"
#include "core/Environment.h"
#include "core/FilePath.h"
#include "core/Hash.h"
#include "core/HashId.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace vell;
using vell::fuzz::Fatal;
using vell::fuzz::FuzzFolder;

namespace {

const uint32_t kTexture = hashName("Texture");
const uint32_t kTextureSet = hashName("TextureSet");

// The smallest PNG: one opaque grey pixel.
const uint8_t kPixelPng[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                             0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x00, 0x00, 0x00,
                             0x00, 0x3A, 0x7E, 0x9B, 0x55, 0x00, 0x00, 0x00, 0x0A, 0x49, 0x44, 0x41, 0x54, 0x78,
                             0x9C, 0x63, 0x68, 0x00, 0x00, 0x00, 0x82, 0x00, 0x81, 0x77, 0xCD, 0x72, 0xB6, 0x00,
                             0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

const char* const kServiceConfig = R"({"types": [
    {"id": "Bitmap", "paths": [{"path": "bitmaps", "extensions": [".png"], "type": "binary", "flags": ["source"]}]},
    {"id": "Texture", "paths": [{"path": "textures", "extensions": [".json"], "type": "text", "flags": ["source"]}]},
    {"id": "TextureSet", "paths": [{"path": "sets", "extensions": [".json"], "type": "text", "flags": ["source"]}]},
    {"id": "Text", "paths": [{"path": "text", "extensions": [".json"], "type": "text", "flags": ["source"]}]}]})";

// The fatal errors of a broken assets config: its own, a member of the wrong kind, and a type
// name longer than a type record holds.
const std::initializer_list<const char*> kConfigFatals = {
    "Invalid assets config file", "Type id attribute missing", "Asset type source missing path",
    "Asset type source needs a dropbox", "Invalid dropbox path", "Asset type source missing type",
    "Unrecognized source type", "Too many paths for asset type", "File path attribute missing",
    "Alias alias attribute missing", "In files-config.json. Attribute", "copyName: Name '"};

struct Engine {
    Engine() {
        fuzz::installFatalHandler();
        setenv("VELL_DOCUMENTS_DIR", folder.file("documents").c_str(), 1);
        core = CoreContext::create(CoreContextDesc{}, 0);
        core->environment()->setBasePath(FilePath(folder.path().c_str()));
        folder.write("service-config.json", kServiceConfig);
        for (const char* key : {"rock_A", "rock_N", "bark", "moss"})
            folder.write(std::string("bitmaps/") + key + ".png", kPixelPng, sizeof(kPixelPng));
        folder.write("textures/rock_A.json", R"({"texture": {"wrap-s": "repeat"}})");
        folder.write("text/forest-names.json", R"({"texts": {"text": {"id": "oak", "value": "Oak"}}})");
        collective = std::make_unique<Collective>(core);
        core->addService(hashName("Collective"), collective.get());
        collective->loadAssetsConfig({}, FilePath("service-config.json"));
        registerAssetCreators(core);
        collective->finishRegistration();
    }

    FuzzFolder folder;
    CoreContext* core = nullptr;
    std::unique_ptr<Collective> collective;  // the service of the package and texture-set readers
};

void readAssetsConfig(Engine& engine, const uint8_t* data, size_t size) {
    engine.folder.write("files-config.json", data, size);
    Collective collective(engine.core);
    fuzz::allowFatals(kConfigFatals);
    try {
        collective.loadAssetsConfig({"hires", "osx"}, FilePath("files-config.json"));
    } catch (const Fatal&) {
        fuzz::allowFatals({});
        return;
    }
    fuzz::allowFatals({});
    std::vector<std::string> names;
    collective.assetTypeNames(names);
    const AssetStorage& storage = *collective.storage();
    for (const std::string& name : names) {
        const uint32_t type = hashName(name.c_str());
        if (!collective.hasAssetType(type)) std::abort();
        for (const char* key : {"grass", "lawn", "oak", "../escape", "#12"})
            for (int32_t kind : {AssetFileText, AssetFileBinary})
                for (uint32_t flags : {0u, uint32_t(AssetFileUserDest), uint32_t(AssetFileToolDest)}) {
                    FilePath out;
                    if (storage.resolveAssetPath(type, HashId(key), kind, flags, nullptr, out) == out.isEmpty())
                        std::abort();
                    storage.resolveAssetPath(type, HashId(key), kind, flags, ".png", out);
                }
    }
    uint32_t type = 0;
    HashId key;
    collective.findAssetForFile(FilePath(engine.folder.file("images/grass.png").c_str()), type, key);
}

// Polls the service until the package has every delivery; a package that never completes hangs
// the input, which the fuzzer's time-out reports.
void waitForPackage(Collective& collective, const CollectivePackage& package) {
    while (!package.isLoadComplete()) {
        collective.update();
        if (!package.isLoadComplete()) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

void readPackage(Engine& engine, const uint8_t* data, size_t size) {
    if (size == 0) return;
    const bool withdraw = data[0] & 1;
    engine.folder.write("package.json", data + 1, size - 1);
    CollectivePackage* package = nullptr;
    // An entry without an id is fatal, as is one whose id is not a string.
    static const std::string wrongKind = "In " + engine.folder.file("package.json") + ". Attribute id ";
    fuzz::allowFatals({"Missing id attribute from <asset>", wrongKind.c_str()});
    try {
        package = loadPackage(engine.core, engine.collective.get(), "package");
    } catch (const Fatal&) {
    }
    fuzz::allowFatals({});
    if (package == nullptr) return;
    if (package->entryCount() > kMaxPackageEntries) std::abort();
    package->loadAssets();
    if (!withdraw) {
        waitForPackage(*engine.collective, *package);
        if (package->hasError() != (package->errorString()[0] != '\0')) std::abort();
    }
    destroyPackage(package);
    engine.collective->update();
    static uint32_t loads = 0;
    if (++loads % 64 == 0) engine.collective->releaseCachedAssets();
}

void readTextureSet(Engine& engine, const uint8_t* data, size_t size) {
    engine.folder.write("sets/fuzz.json", data, size);
    engine.collective->releaseAsset(kTextureSet, HashId("fuzz"));
    Asset* asset = engine.collective->getAsset(kTextureSet, HashId("fuzz"));
    if (asset == nullptr) return;
    auto* set = static_cast<TextureSetAsset*>(assetCast(asset, kTextureSet));
    if (set == nullptr || set->count() > kMaxTextureSetEntries) std::abort();
    for (uint32_t i = 0; i < set->count(); ++i) {
        const TextureSetEntry& entry = set->entries()[i];
        if (entry.channel == ChannelNone) std::abort();
        if (entry.textureName.hash != hashName(entry.textureName.text)) std::abort();
        if (entry.texture != nullptr && (entry.texture->assetType() != kTexture || isRenderTargetName(entry.textureName.text)))
            std::abort();
    }
    asset->release();
    static uint32_t loads = 0;
    if (++loads % 64 == 0) engine.collective->releaseCachedAssets();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Engine engine;
    if (size == 0 || size > (1u << 20)) return 0;
    switch (data[0] % 3) {
    case 0: readAssetsConfig(engine, data + 1, size - 1); break;
    case 1: readPackage(engine, data + 1, size - 1); break;
    default: readTextureSet(engine, data + 1, size - 1); break;
    }
    return 0;
}
