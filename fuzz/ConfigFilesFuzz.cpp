// Feeds arbitrary files to the small JSON readers of the engine's own files; the first byte picks
// the reader, the rest is the file:
//   0 a configuration file through the config readers (every typed reader, tags, arrays)
//   1 the engine configuration file ("vell-config" and its root path)
//   2 "layers.json"
//   3 the template manifest, which must save, load its own file and save it again unchanged
//   4 a texture description
//   5 the settings store's document, whose values must survive a write of another key
// Each reads what it can and reports the rest; only the fatal paths the readers document may stop
// them (a layer id of 32 or more).

#include "FuzzSupport.h"

#include "core/ConfigUtils.h"
#include "core/CoreContext.h"
#include "core/DataStream.h"
#include "core/DataTree.h"
#include "core/Environment.h"
#include "core/FilePath.h"
#include "core/SystemDefaultDB.h"
#include "gpu/TextureDescription.h"
#include "scene/EngineConfig.h"
#include "scene/LayerConfig.h"
#include "scene/SceneLimits.h"
#include "scene/TemplateManifest.h"

#include <cjson/cJSON.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace vell;
using vell::fuzz::Fatal;
using vell::fuzz::FuzzFolder;

namespace {

// Built once and shared by every input, because the entry point keeps it static. Pointing the
// environment's base path at the folder lets readers open files by short names such as
// "layers.json", so a reader that moves the base path has to put it back.
struct Engine {
    Engine() {
        fuzz::installFatalHandler();
        fuzz::allowFatals({"Layer id out of range"});
        core = CoreContext::create(CoreContextDesc{}, 0);
        core->environment()->setBasePath(FilePath(folder.path().c_str()));
    }
    // Members are constructed before the constructor body runs, so the folder's path is ready when
    // the base path is set.
    FuzzFolder folder;
    CoreContext* core = nullptr;
};

// Binary mode keeps the bytes exact, which the byte-for-byte manifest comparison depends on. A
// file that does not open reads as an empty string.
std::string readWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads one attribute as each type, whatever its real kind, with a default for when it does not
// convert. The values are dropped; the calls only have to survive. The name must belong to an
// attribute of this node, since the last check aborts when it is not found.
void readEveryKind(const ConfigNode& node, const char* name) {
    int32_t i;
    uint32_t u;
    uint64_t u64;
    float f;
    bool b;
    config_utils::readInt(node, name, i, -1);
    config_utils::readUInt(node, name, u, 1);
    config_utils::readUInt64(node, name, u64, 1);
    config_utils::readFloat(node, name, f, 0.5f);
    config_utils::readBool(node, name, b, true);
    char small[8];
    // The default has 32 characters and the buffer 8 bytes, so falling back to it has to truncate:
    // at most 7 characters and the terminator may remain.
    config_utils::readString(node, name, small, sizeof(small), "a default longer than the buffer");
    if (std::strlen(small) >= sizeof(small)) std::abort();
    config_utils::stringEquals(node, name, "default", small);
    if (!config_utils::hasAttribute(node, name)) std::abort();
}

// Visits a node's attributes, then its child objects, looking each child up again by name so that
// the lookups are tested against the iteration. Depths 0 to 32 are visited and anything deeper is
// skipped, which bounds the recursion on nested input.
void walkConfig(const ConfigNode& node, int depth) {
    if (depth > 32) return;
    DataTree& tree = *node.tree;
    for (DataNode* a = tree.firstAttribute(node.node); a != nullptr; a = tree.nextAttribute(a))
        if (const char* name = tree.attributeName(a)) readEveryKind(node, name);
    for (DataNode* child = tree.firstObject(node.node); child != nullptr; child = tree.nextObject(child)) {
        const char* name = tree.objectName(child);
        if (name == nullptr) continue;
        // With duplicate names the lookup may return another child than this one, so only its
        // validity is checked, not its identity.
        if (!config_utils::isValid(config_utils::findObject(node, name))) std::abort();
        const ConfigNode array = config_utils::findArray(node, name);
        const uint32_t size = config_utils::arraySize(array);
        // At most 64 items of each array are walked; of 100 items, those at 0 to 63.
        for (uint32_t k = 0; k < size && k < 64; ++k) walkConfig(config_utils::arrayItem(array, k), depth + 1);
        // The index equal to the size is one past the end: for three items, item 3 must come back
        // invalid.
        if (config_utils::isValid(config_utils::arrayItem(array, size))) std::abort();
        walkConfig(ConfigNode{child, node.tree}, depth + 1);
    }
    config_utils::findObjectWithTag(node, "pc");
}

// A failed load must leave the root invalid, and a release must clear both of its pointers, so
// that no caller can go on using a dead tree.
void readConfigFile(Engine& engine, const uint8_t* data, size_t size) {
    engine.folder.write("config.json", data, size);
    ConfigNode root;
    if (!config_utils::loadConfig(*engine.core, "config.json", root)) {
        if (config_utils::isValid(root)) std::abort();
        return;
    }
    walkConfig(root, 0);
    // The device node is found through the root, so it is walked before the root is released.
    const ConfigNode device = config_utils::findDeviceConfig(root, "pc");
    if (config_utils::isValid(device)) walkConfig(device, 0);
    config_utils::releaseConfig(root);
    if (root.tree != nullptr || root.node != nullptr) std::abort();
}

// Works in two stages: first each path reader runs on the loaded object, then the root path is
// applied to the environment and compared with what a fresh load of the same file gives.
void readEngineConfig(Engine& engine, const uint8_t* data, size_t size) {
    engine.folder.write("vell-config.json", data, size);
    const FilePath path(engine.folder.file("vell-config.json").c_str());
    ConfigNode config;
    if (loadEngineConfig(*engine.core, path, config)) {
        const ConfigNode object = getEngineConfigObject(config);
        // The readers share one signature, so a single loop covers them. Their results are
        // ignored, because a missing path is no error here; only the length of the path is
        // checked.
        bool (*const readers[])(const ConfigNode&, FilePath&) = {
            &getEngineRootPath, &getRawTexturesPath, &getDevTexturesPath, &getDevSmallTexturesPath,
            &getDevPvrTexturesPath, &getDevMeshesPath, &getDevAudioPath, &getDevFontsPath, &getDevImagesPath};
        for (auto reader : readers) {
            FilePath out;
            reader(object, out);
            if (std::strlen(out.c_str()) > FilePath::kMaxLength) std::abort();
        }
        releaseEngineConfig(config);
    }
    Environment& environment = *engine.core->environment();
    // Applying the root path can change the shared environment, so the folder's base path is kept
    // here and restored at the end. Without that, later inputs would look for their files
    // elsewhere.
    const FilePath base = environment.basePath();
    if (applyEngineConfigRootPath(*engine.core, true, path)) {
        ConfigNode again;
        if (!loadEngineConfig(*engine.core, path, again)) std::abort();
        FilePath root;
        getEngineRootPath(getEngineConfigObject(again), root);
        if (std::strcmp(root.c_str(), environment.basePath().c_str()) != 0) std::abort();
        releaseEngineConfig(again);
    }
    environment.setBasePath(base);
}

// A fatal layer id is caught and the checks still run, so even a load that stopped halfway must
// leave the table within its bounds. The config is destroyed on either path.
void readLayers(Engine& engine, const uint8_t* data, size_t size) {
    engine.folder.write("layers.json", data, size);
    LayerConfig* config = LayerConfig::create();
    try {
        loadLayerConfig(*engine.core->environment(), *config, FilePath("layers.json"));
    } catch (const Fatal&) {
    }
    if (config->getDefaultLayer() >= kMaxLayers) std::abort();
    for (uint32_t id = 0; id < kMaxLayers; ++id) {
        const char* name = config->getLayerName(static_cast<uint8_t>(id));
        if (std::strlen(name) > kMaxLayerNameLength) std::abort();
        // The lowest id must win among equal names. If layers 3 and 7 are both "ui", the lookup
        // may give 3 when id 7 is checked, but giving 7 when id 3 is checked aborts.
        if (name[0] != '\0' && config->getLayerIdByName(name) > id) std::abort();
        config->getLayerSettings(static_cast<uint8_t>(id));
    }
    LayerConfig::destroy(config);
}

// The load's result is not consulted: whatever the file held, the manifest must stay within its
// capacity and be able to save.
void readManifest(Engine& engine, const uint8_t* data, size_t size) {
    engine.folder.write("manifest.json", data, size);
    const Environment& environment = *engine.core->environment();
    TemplateManifest* first = TemplateManifest::create(engine.core);
    first->load(environment, FilePath("manifest.json"));
    if (first->getCount() > kManifestCapacity) std::abort();
    if (!first->save(environment, FilePath("once.json"))) std::abort();
    // What the manifest writes reads back to the same entries: saving again changes nothing.
    TemplateManifest* second = TemplateManifest::create(engine.core);
    second->load(environment, FilePath("once.json"));
    if (second->getCount() != first->getCount()) std::abort();
    if (!second->save(environment, FilePath("twice.json"))) std::abort();
    // The two saves are compared with each other and not with the input, whose spacing or rejected
    // entries may differ from what the writer produces.
    if (readWhole(engine.folder.file("once.json")) != readWhole(engine.folder.file("twice.json"))) std::abort();
    TemplateManifest::destroy(second);
    TemplateManifest::destroy(first);
}

// Reads from memory without touching the folder. The result of the read is ignored, so the fields
// must hold legal values after a refused document too.
void readDescription(const uint8_t* data, size_t size) {
    StaticDataStream stream(data, static_cast<uint32_t>(size));
    TextureDescription description;
    description.premultiplied = true;
    readTextureDescription(description, &stream, "fuzz");
    if (description.type != Texture2D && description.type != TextureCube) std::abort();
    for (int32_t wrap : {description.wrapS, description.wrapT, description.wrapR})
        if (wrap != WrapRepeat && wrap != WrapClamp) std::abort();
    // One range check covers the filters because it takes FilterTrilinear as the lowest value and
    // FilterNearest as the highest.
    if (description.filtering < FilterTrilinear || description.filtering > FilterNearest) std::abort();
}

// The values the store should read from the document: the first item of each key that is a
// string of hex digit pairs, taken in key order while they fit the store's bounds.
std::map<std::string, std::vector<uint8_t>> expectedSettings(const uint8_t* data, size_t size) {
    std::map<std::string, std::vector<uint8_t>> values;
    // Parsing with cJSON directly gives an expectation that does not come from the store under
    // test. Text that does not parse yields no values.
    cJSON* root = cJSON_ParseWithLength(reinterpret_cast<const char*>(data), size);
    if (root == nullptr) return values;
    if (cJSON_IsObject(root)) {
        for (cJSON* item = root->child; item != nullptr; item = item->next) {
            if (item->string == nullptr || !cJSON_IsString(item)) continue;
            const char* hex = item->valuestring;
            const size_t n = std::strlen(hex);
            // "7fFF" passes and becomes the two bytes 0x7F and 0xFF, "abc" is skipped for its odd
            // length, and an empty string passes as a value of no bytes. The digit check also
            // keeps std::stoul below from throwing.
            if (n % 2 != 0 || std::strspn(hex, "0123456789abcdefABCDEF") != n) continue;
            std::vector<uint8_t> bytes(n / 2);
            for (size_t k = 0; k < n / 2; ++k) bytes[k] = static_cast<uint8_t>(std::stoul(std::string(hex + 2 * k, 2), nullptr, 16));
            // emplace leaves an existing key alone, so the first usable item wins. A duplicate
            // skipped earlier, such as a number, does not claim the key.
            values.emplace(item->string, std::move(bytes));
        }
    }
    cJSON_Delete(root);
    size_t total = 0;
    // An entry that does not fit is dropped without ending the pass, and the total counts only
    // kept entries. With a bound of 100 and sizes 60, 50 and 30 in key order, the 60 and the 30
    // stay.
    for (auto entry = values.begin(); entry != values.end();) {
        const size_t entrySize = entry->first.size() + entry->second.size();
        if (entry->first.size() > kMaxSettingsKeyLength || entry->second.size() > kMaxSettingsValueSize ||
            total + entrySize > kMaxSettingsStoreSize) {
            entry = values.erase(entry);
            continue;
        }
        total += entrySize;
        ++entry;
    }
    return values;
}

// Counts key and value bytes just as expectedSettings does; the two must agree, or the prediction
// of a refused write would be wrong.
size_t settingsSize(const std::map<std::string, std::vector<uint8_t>>& values) {
    size_t total = 0;
    for (const auto& [key, bytes] : values) total += key.size() + bytes.size();
    return total;
}

void checkSettings(const SystemDefaultDB& store, const std::map<std::string, std::vector<uint8_t>>& values) {
    for (const auto& [key, bytes] : values) {
        if (store.getSize(key.c_str()) != bytes.size()) std::abort();
        // One spare byte makes the buffer larger than the value, so a read that returned the
        // buffer's size would be noticed, and an empty value still gets a real buffer.
        std::vector<uint8_t> read(bytes.size() + 1);
        if (store.read(key.c_str(), read.data(), static_cast<uint32_t>(read.size())) != bytes.size()) std::abort();
        if (!bytes.empty() && std::memcmp(read.data(), bytes.data(), bytes.size()) != 0) std::abort();
    }
}

// Predicts the store's contents from the raw bytes, compares them with a store opened on the file,
// then writes one key and compares again through a second store, which shows that the values
// reached the disk.
void readSettings(Engine& engine, const uint8_t* data, size_t size) {
    // Files kept aside by earlier inputs would take every name a file can be kept under.
    std::error_code ignored;
    std::filesystem::remove_all(engine.folder.file("settings"), ignored);
    engine.folder.write("settings/settings.json", data, size);
    const FilePath file(engine.folder.file("settings/settings.json").c_str());
    std::map<std::string, std::vector<uint8_t>> values = expectedSettings(data, size);
    SystemDefaultDB store(file);
    checkSettings(store, values);
    // A write keeps every value the store took, and is refused only past the store's bound.
    const std::vector<uint8_t> written = {0, 0x7F, 0xFF};
    std::map<std::string, std::vector<uint8_t>> withWrite = values;
    // Assignment replaces a "fuzz" value from the document, so its old bytes do not count toward
    // the bound. A new key adds 7 bytes: four of name and three of value.
    withWrite["fuzz"] = written;
    const bool fits = settingsSize(withWrite) <= kMaxSettingsStoreSize;
    if (store.write("fuzz", written.data(), static_cast<uint32_t>(written.size())) != fits) std::abort();
    // A refused write must leave the earlier values readable and unchanged.
    if (!fits) {
        checkSettings(store, values);
        return;
    }
    values = std::move(withWrite);
    // The store's writer writes in the background: the file holds the write once it is done.
    while (store.isWritePending()) std::this_thread::yield();
    SystemDefaultDB again(file);
    checkSettings(again, values);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Engine engine;
    // An empty input has no byte to pick a reader with. The cap of 1 MiB also keeps the size casts
    // to 32 bits exact.
    if (size == 0 || size > (1u << 20)) return 0;
    const uint8_t* file = data + 1;
    const size_t fileSize = size - 1;
    // The remainder spreads all byte values over the six readers: 8 gives 2, the layers, and 11
    // gives 5, which falls to the default case. A one-byte input hands its reader an empty file.
    switch (data[0] % 6) {
    case 0: readConfigFile(engine, file, fileSize); break;
    case 1: readEngineConfig(engine, file, fileSize); break;
    case 2: readLayers(engine, file, fileSize); break;
    case 3: readManifest(engine, file, fileSize); break;
    case 4: readDescription(file, fileSize); break;
    default: readSettings(engine, file, fileSize); break;
    }
    return 0;
}
