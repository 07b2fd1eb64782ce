#pragma once
// Reads a script class's meta file: the properties of its component type and the events its
// instances receive.

#include <cstdint>

namespace vell {

class DataStream;
class PropertyDefinitions;
struct ScriptEventList;

// Appends the file's properties to definitions (which follow inheritedCount inherited ones) and
// its events to events. False after logging (module "script_meta") when the file does not parse
// or a property or event is malformed; nothing is written past the container's 32 properties,
// 33 enum names or 16 events, which are errors too.
bool readScriptMeta(const DataStream& stream, const char* name, PropertyDefinitions& definitions,
                    uint32_t inheritedCount, ScriptEventList& events);

}  // namespace vell
