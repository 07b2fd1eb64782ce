/*
 * Turns a layer file into a table of settings indexed by layer id, and later builds layers from
 * that table. loadLayerConfig opens and parses the file and hands each "layer" object to
 * readLayer, which checks the attributes and stores the result through setLayer. Nothing reaches
 * the LayerSystem until createLayers is called. Loading does not reset the table first, so entries
 * the file does not mention keep their earlier values.
 */
#include "scene/LayerConfig.h"

#include "core/CString.h"
#include "core/DataTree.h"
#include "core/Environment.h"
#include "core/FilePath.h"
#include "core/FileStream.h"
#include "core/Hash.h"
#include "core/Log.h"
#include "scene/LayerSystem.h"

#include <memory>
#include <type_traits>

namespace vell {

namespace {

const char* const kModule = "LayerConfig";
const char* const kLoaderModule = "layer_utils";

// Reads an optional attribute of the kind; a value of another kind is reported and ignored.
template <typename T>
void readOptional(DataTree& tree, DataNode* layer, const char* key, int32_t kind, int32_t id, T& out) {
    // When the attribute is absent or of the wrong kind, out is left as it was, so the caller's
    // default stands.
    DataNode* node = tree.findAttribute(layer, key);
    if (node == nullptr) return;
    if (!tree.isConvertible(node, kind)) {
        log(kLoaderModule, LogError, "Invalid value of '%s' in layer %d", key, id);
        return;
    }
    // Chosen at compile time, since each getter fills its own type. T has to be bool or float, and
    // kind has to agree with it.
    if constexpr (std::is_same_v<T, bool>) tree.getBool(node, out);
    else tree.getFloat(node, out);
}

void readLayer(DataTree& tree, DataNode* layer, LayerConfig& config) {
    DataNode* idNode = tree.findAttribute(layer, "id");
    DataNode* typeNode = tree.findAttribute(layer, "type");
    DataNode* nameNode = tree.findAttribute(layer, "name");
    // All three are checked before returning, so one load reports everything the layer lacks.
    if (idNode == nullptr) log(kLoaderModule, LogError, "Layer id attribute missing");
    if (typeNode == nullptr) log(kLoaderModule, LogError, "Layer type attribute missing");
    if (nameNode == nullptr) log(kLoaderModule, LogError, "Layer name required");
    if (idNode == nullptr || typeNode == nullptr || nameNode == nullptr) return;

    // Read wide, so that 256 does not wrap to layer 0. A number written as text counts too.
    int32_t id = 0;
    if (tree.isConvertible(idNode, DataKindInt)) {
        tree.getInt(idNode, id);
    } else {
        const char* text = tree.isConvertible(idNode, DataKindString) ? tree.getString(idNode) : "";
        const uint32_t length = stringLength(text);
        // The parse has to use up the whole text: "12" gives layer 12, while "12a" stops after two
        // characters of three and is refused.
        if (length == 0 || parseInt32(text, id) != length) {
            log(kLoaderModule, LogError, "Layer id is not a number");
            return;
        }
    }
    if (id < 0 || id >= static_cast<int32_t>(kMaxLayers)) fatal(kModule, "Layer id out of range: %d", id);
    if (!tree.isConvertible(nameNode, DataKindString)) {
        log(kLoaderModule, LogError, "Layer name required");
        return;
    }

    LayerSettings settings;
    const char* type = tree.isConvertible(typeNode, DataKindString) ? tree.getString(typeNode) : "";
    const uint32_t typeHash = hashName(type);
    // An unknown type leaves LayerTypeNone in the settings. The layer is still stored with its
    // name, but createLayers passes over it.
    if (typeHash == hashName("simple")) settings.type = LayerTypeSimple;
    else if (typeHash == hashName("octree")) settings.type = LayerTypeOctree;
    else log(kLoaderModule, LogError, "Unrecognized layer type: %s", type);

    readOptional(tree, layer, "clear-color", DataKindBool, id, settings.clearColour);
    readOptional(tree, layer, "clear-depth", DataKindBool, id, settings.clearDepth);
    readOptional(tree, layer, "world-size", DataKindFloat, id, settings.worldSize);
    readOptional(tree, layer, "min-node-size", DataKindFloat, id, settings.minNodeSize);
    bool isDefault = false;
    readOptional(tree, layer, "is-default", DataKindBool, id, isDefault);
    // Each layer that sets is-default overwrites the choice, so the last one in the file wins.
    if (isDefault) config.setDefaultLayer(static_cast<uint8_t>(id));

    // A second layer with the same id replaces the first, name and settings alike.
    config.setLayer(static_cast<uint8_t>(id), tree.getString(nameNode), settings);
}

}  // namespace

LayerConfig* LayerConfig::create() { return new LayerConfig(); }

void LayerConfig::destroy(LayerConfig* config) { delete config; }

void LayerConfig::reset() {
    for (Entry& entry : entries_) entry = Entry{};
}

void LayerConfig::setLayer(uint8_t id, const char* name, const LayerSettings& settings) {
    if (id >= kMaxLayers) fatal(kModule, "Layer id out of range: %d", id);
    Entry& entry = entries_[id];
    entry.settings = settings;
    // Longer names are cut, not refused.
    const uint32_t length = stringLength(name);
    const uint32_t kept = length < kMaxLayerNameLength ? length : kMaxLayerNameLength;
    copyBytes(entry.name, name, kept);
    // The array has one element more than the limit, so the terminator fits even after a name that
    // uses all kMaxLayerNameLength characters.
    entry.name[kept] = '\0';
}

const LayerSettings& LayerConfig::getLayerSettings(uint8_t id) const {
    if (id >= kMaxLayers) fatal(kModule, "Layer id out of range: %d", id);
    return entries_[id].settings;
}

uint8_t LayerConfig::getLayerIdByName(const char* name) const {
    for (uint32_t id = 0; id < kMaxLayers; ++id)
        if (equalNames(entries_[id].name, name)) return static_cast<uint8_t>(id);
    return kEndOfIdList;
}

const char* LayerConfig::getLayerName(uint8_t id) const { return id < kMaxLayers ? entries_[id].name : ""; }

void LayerConfig::createLayers(LayerSystem& layers) const {
    for (uint32_t id = 0; id < kMaxLayers; ++id)
        if (entries_[id].settings.type != LayerTypeNone) layers.createLayer(static_cast<uint8_t>(id), entries_[id].settings);
}

bool loadLayerConfig(const Environment& environment, LayerConfig& config, const FilePath& path) {
    const FilePath resolved = environment.resolvePath(path);
    // An unresolved path and a file that will not open both end as null and share one report.
    std::unique_ptr<FileStream> file = resolved.isEmpty() ? nullptr : environment.openFile(resolved);
    if (file == nullptr) {
        log(kLoaderModule, LogError, "Layer config file not found: %s", path.c_str());
        return false;
    }
    std::unique_ptr<DataTree> tree(DataTree::createFromFile(*file, path.c_str()));
    if (tree == nullptr) return false;
    DataNode* layers = tree->findObject(tree->root(), "layers");
    if (layers == nullptr) {
        log(kLoaderModule, LogError, "Invalid layer config file; layers-tag missing in %s", path.c_str());
        return false;
    }
    // Takes the objects named "layer" in turn. One that readLayer rejects with a report is left
    // out, and the rest are still read.
    for (DataNode* layer = tree->findObject(layers, "layer"); layer != nullptr;
         layer = tree->nextObjectNamed(layer, "layer"))
        readLayer(*tree, layer, config);
    return true;
}

}  // namespace vell
