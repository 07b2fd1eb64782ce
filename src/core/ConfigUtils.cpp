/*
 * Loads configuration files into data trees and reads typed attributes from them, with a default
 * for what is absent. A ConfigNode pairs a node with its tree; lookups return further pairs on the
 * same tree, and a failed lookup returns an empty pair that the other functions accept, so calls
 * can be chained without a test at each step. The loaded tree belongs to the caller until
 * releaseConfig deletes it, which ends every node taken from it.
 */
#include "core/ConfigUtils.h"

#include "core/CString.h"
#include "core/CoreContext.h"
#include "core/DataTree.h"
#include "core/Environment.h"
#include "core/FilePath.h"
#include "core/FileStream.h"
#include "core/Log.h"
#include "core/TextForms.h"

#include <string>
#include <vector>

namespace vell::config_utils {

namespace {

const char* const kModule = "config_utils";

// The attribute when it is there and reads as one of the kinds; a wrong kind is reported.
DataNode* readable(const ConfigNode& node, const char* name, int32_t kind, int32_t otherKind, const char* kindName) {
    // A missing node or attribute is silent, since defaults are ordinary; an attribute of the
    // wrong kind is logged. Both come back as null, so callers treat them alike.
    if (!isValid(node)) return nullptr;
    DataNode* attribute = node.tree->findAttribute(node.node, name);
    if (attribute == nullptr) return nullptr;
    // A negative otherKind means that no second kind is accepted.
    if (node.tree->isConvertible(attribute, kind) || (otherKind >= 0 && node.tree->isConvertible(attribute, otherKind)))
        return attribute;
    log(kModule, LogError, "Config attribute %s is not a %s; using the default", name, kindName);
    return nullptr;
}

DataNode* readableNumber(const ConfigNode& node, const char* name, int32_t kind) {
    return readable(node, name, kind, -1, "number");
}

DataNode* readableUnsigned(const ConfigNode& node, const char* name, int32_t kind) {
    // Unsigned values may also be written as strings, unlike the numbers read through
    // readableNumber.
    return readable(node, name, kind, DataKindString, "number");
}

DataNode* readableString(const ConfigNode& node, const char* name) {
    return readable(node, name, DataKindString, -1, "string");
}

}  // namespace

bool loadConfig(CoreContext& context, const char* name, ConfigNode& out) {
    const FilePath path = context.environment()->resolvePath(FilePath(name));
    if (path.isEmpty()) {
        log(kModule, LogError, "Config file not found: %s", name);
        return false;
    }
    // From here on, failures are reported with the resolved path instead of the given name.
    return loadConfigFile(context, path, out);
}

bool loadConfigFile(CoreContext& context, const FilePath& path, ConfigNode& out) {
    // The stream is closed when this function returns, while the tree lives on.
    std::unique_ptr<FileStream> stream = context.environment()->openFile(path);
    if (stream == nullptr) {
        log(kModule, LogError, "Config file not found: %s", path.c_str());
        return false;
    }
    DataTree* tree = DataTree::createFromFile(*stream, path.c_str());
    if (tree == nullptr) {
        log(kModule, LogError, "Invalid config file: %s", path.c_str());
        return false;
    }
    // Set on success alone, so a failed load leaves out as it was. A tree already held in out is
    // not deleted here and must be released beforehand.
    out.tree = tree;
    out.node = tree->root();
    return true;
}

// Call this for one node of a tree only: nodes from findObject, findArray or arrayItem hold the
// same tree pointer and dangle afterwards. An empty node is harmless, and resetting this one makes
// a repeated call so too.
void releaseConfig(ConfigNode& node) {
    delete node.tree;
    node = ConfigNode();
}

bool isValid(const ConfigNode& node) {
    return node.node != nullptr && node.tree != nullptr;
}

bool hasAttribute(const ConfigNode& node, const char* name) {
    return isValid(node) && node.tree->findAttribute(node.node, name) != nullptr;
}

// As in the other number and bool readers, out is set to the default on failure, and the result
// tells a value read from the file apart from that default.
bool readInt(const ConfigNode& node, const char* name, int32_t& out, int32_t defaultValue) {
    DataNode* attribute = readableNumber(node, name, DataKindInt);
    if (attribute == nullptr) {
        out = defaultValue;
        return false;
    }
    node.tree->getInt(attribute, out);
    return true;
}

bool readUInt(const ConfigNode& node, const char* name, uint32_t& out, uint32_t defaultValue) {
    DataNode* attribute = readableUnsigned(node, name, DataKindUInt32);
    if (attribute == nullptr) {
        out = defaultValue;
        return false;
    }
    node.tree->getUInt32(attribute, out);
    return true;
}

bool readUInt64(const ConfigNode& node, const char* name, uint64_t& out, uint64_t defaultValue) {
    DataNode* attribute = readableUnsigned(node, name, DataKindUInt64);
    if (attribute == nullptr) {
        out = defaultValue;
        return false;
    }
    node.tree->getUInt64(attribute, out);
    return true;
}

bool readFloat(const ConfigNode& node, const char* name, float& out, float defaultValue) {
    DataNode* attribute = readableNumber(node, name, DataKindFloat);
    if (attribute == nullptr) {
        out = defaultValue;
        return false;
    }
    node.tree->getFloat(attribute, out);
    return true;
}

bool readBool(const ConfigNode& node, const char* name, bool& out, bool defaultValue) {
    DataNode* attribute = readable(node, name, DataKindBool, -1, "bool");
    if (attribute == nullptr) {
        out = defaultValue;
        return false;
    }
    node.tree->getBool(attribute, out);
    return true;
}

bool readString(const ConfigNode& node, const char* name, char* buffer, uint32_t size, const char* defaultText) {
    DataNode* attribute = readableString(node, name);
    const char* text = attribute != nullptr ? node.tree->getString(attribute) : defaultText;
    // A size of 0 writes nothing, and a null text is stored as "". Longer texts are cut to fit,
    // which the result does not show: it says just whether the attribute was usable.
    if (size > 0) copyBounded(buffer, text != nullptr ? text : "", size);
    return attribute != nullptr;
}

bool stringEquals(const ConfigNode& node, const char* name, const char* defaultText, const char* text) {
    DataNode* attribute = readableString(node, name);
    const char* value = attribute != nullptr ? node.tree->getString(attribute) : defaultText;
    // A null on either side compares as unequal, so a null default makes a missing attribute match
    // nothing, not even "".
    return value != nullptr && text != nullptr && equalNames(value, text);
}

ConfigNode findObject(const ConfigNode& node, const char* name) {
    if (!isValid(node)) return ConfigNode();
    DataNode* found = node.tree->findObject(node.node, name);
    // The result borrows the tree and does not own it.
    return found != nullptr ? ConfigNode{found, node.tree} : ConfigNode();
}

// Looks at the direct child objects in order and returns the first whose "tags" list holds the tag
// as a whole item; a child without a readable "tags" string is passed over.
ConfigNode findObjectWithTag(const ConfigNode& node, const char* tag) {
    if (!isValid(node)) return ConfigNode();
    std::vector<std::string> tags;
    for (DataNode* child = node.tree->firstObject(node.node); child != nullptr; child = node.tree->nextObject(child)) {
        DataNode* attribute = readableString(ConfigNode{child, node.tree}, "tags");
        if (attribute == nullptr) continue;
        // One list serves all children, so it is emptied to keep a child from matching on the tags
        // of the one before.
        tags.clear();
        tryParseStringList(node.tree->getString(attribute), tags);
        for (const std::string& item : tags)
            if (item == tag) return ConfigNode{child, node.tree};
    }
    return ConfigNode();
}

// The machine's own entry wins wherever it stands in the list; "default" is searched for only when
// no entry names the machine. Without "device-configs" both searches receive an empty node and the
// result is empty as well.
ConfigNode findDeviceConfig(const ConfigNode& root, const char* machine) {
    const ConfigNode configs = findObject(root, "device-configs");
    const ConfigNode chosen = findObjectWithTag(configs, machine);
    return isValid(chosen) ? chosen : findObjectWithTag(configs, "default");
}

ConfigNode findArray(const ConfigNode& node, const char* name) {
    if (!isValid(node)) return ConfigNode();
    DataNode* found = node.tree->findArray(node.node, name);
    return found != nullptr ? ConfigNode{found, node.tree} : ConfigNode();
}

uint32_t arraySize(const ConfigNode& array) {
    // A missing array counts as 0 items, so a loop over findArray's result needs no check of its
    // own.
    return isValid(array) ? array.tree->arraySize(array.node) : 0;
}

ConfigNode arrayItem(const ConfigNode& array, uint32_t index) {
    if (!isValid(array)) return ConfigNode();
    DataNode* item = array.tree->arrayItem(array.node, index);
    // An item the tree does not return becomes an empty node, from which the readers give their
    // defaults.
    return item != nullptr ? ConfigNode{item, array.tree} : ConfigNode();
}

}  // namespace vell::config_utils
