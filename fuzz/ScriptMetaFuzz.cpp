// Feeds arbitrary files to the reader of script meta files. The first byte gives the number of
// inherited properties (0 to 32), the rest is the file. The reader must never write past the
// property container, the enum names or the event list; the only fatal path it may take is the
// documented one for a property id of 32 characters or more.

#include "FuzzSupport.h"

#include "core/DataStream.h"
#include "core/properties/PropertyDefinitions.h"
#include "scene/ScriptMetaRegistry.h"
#include "script/ScriptLimits.h"
#include "script/ScriptMetaReader.h"

#include <cstdint>
#include <cstdlib>

using namespace vell;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        fuzz::installFatalHandler();
        fuzz::allowFatals({"copyName: Name '"});
        return true;
    }();
    (void)ready;
    if (size < 1) return 0;
    uint32_t inherited = data[0] % (kMaxScriptClassProperties + 1);
    StaticDataStream stream(data + 1, static_cast<uint32_t>(size - 1));
    PropertyDefinitions definitions;
    ScriptEventList events;
    try {
        readScriptMeta(stream, "fuzz.lua.json", definitions, inherited, events);
    } catch (const fuzz::Fatal&) {
        return 0;
    }
    if (inherited + definitions.count() > kMaxScriptClassProperties) std::abort();
    if (events.count > kMaxScriptClassEvents) std::abort();
    for (uint32_t i = 0; i < definitions.count(); ++i)
        if (definitions.definition(i).enumValueCount() > kMaxScriptEnumNames) std::abort();
    return 0;
}
