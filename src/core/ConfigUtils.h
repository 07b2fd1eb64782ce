#pragma once
// The small reading layer of the engine's configuration files: a JSON file from the resources
// folder loaded into a data tree, walked through cursors, with typed readers that give a default
// for every missing attribute. Objects can carry "tags" (";"-separated, trimmed) so that one file
// holds settings for several machines and a "default" entry.

#include <cstdint>

namespace vell {

class CoreContext;
class DataTree;
class FilePath;
struct DataNode;

// A cursor on one element of a configuration tree. The cursor that loading gives owns the tree
// (releaseConfig frees it); cursors derived from it do not. The empty cursor has both fields null.
struct ConfigNode {
    DataNode* node = nullptr;
    DataTree* tree = nullptr;
};

namespace config_utils {

// Resolves name against the resources folder, then loadConfigFile.
bool loadConfig(CoreContext& context, const char* name, ConfigNode& out);
// Reports "Config file not found: %s" or "Invalid config file: %s" and gives false, leaving out
// as it was; otherwise out holds the tree and its root element.
bool loadConfigFile(CoreContext& context, const FilePath& path, ConfigNode& out);
// Frees the tree the cursor owns and empties the cursor.
void releaseConfig(ConfigNode& node);

bool isValid(const ConfigNode& node);
bool hasAttribute(const ConfigNode& node, const char* name);

// Each reader gives true when the attribute is there and readable, and otherwise stores the
// default. The files are data a player can edit: a value of the wrong kind is reported and read
// as missing, never fatal.
bool readInt(const ConfigNode& node, const char* name, int32_t& out, int32_t defaultValue);
// Numbers or decimal strings.
bool readUInt(const ConfigNode& node, const char* name, uint32_t& out, uint32_t defaultValue);
bool readUInt64(const ConfigNode& node, const char* name, uint64_t& out, uint64_t defaultValue);
bool readFloat(const ConfigNode& node, const char* name, float& out, float defaultValue);
bool readBool(const ConfigNode& node, const char* name, bool& out, bool defaultValue);
// Copies the text (or the default text) cut to size - 1 characters.
bool readString(const ConfigNode& node, const char* name, char* buffer, uint32_t size, const char* defaultText);
// The attribute's text, or defaultText when it is missing, equals text exactly.
bool stringEquals(const ConfigNode& node, const char* name, const char* defaultText, const char* text);

// The first child element of that name, or the empty cursor.
ConfigNode findObject(const ConfigNode& node, const char* name);
// The first child element, in document order, whose "tags" hold tag exactly; or the empty cursor.
ConfigNode findObjectWithTag(const ConfigNode& node, const char* tag);
// The settings of this machine under "device-configs": the first entry tagged with machine, else
// the first tagged "default", else the empty cursor.
ConfigNode findDeviceConfig(const ConfigNode& root, const char* machine);
ConfigNode findArray(const ConfigNode& node, const char* name);
uint32_t arraySize(const ConfigNode& array);
// The empty cursor past the end.
ConfigNode arrayItem(const ConfigNode& array, uint32_t index);

}  // namespace config_utils

}  // namespace vell
