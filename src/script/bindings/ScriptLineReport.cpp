/*
 * Finds the innermost script position, asks the ReportOnce whether this place is new, and only
 * then formats and logs the message.
 */
#include "script/bindings/ScriptLineReport.h"

#include "core/Log.h"
#include "core/ReportOnce.h"
#include "script/ScriptErrors.h"
#include "script/ScriptLimits.h"

#include <cstdarg>
#include <cstdio>

namespace vell {

void reportAtScriptLine(lua_State* state, ReportOnce* once, const char* module, int32_t level, const char* function,
                        const char* item, const char* format, ...) {
    char where[kScriptErrorTextSize / 2] = "a script";
    innermostPosition(state, where, sizeof(where));
    if (once != nullptr && !once->first(ReportPlace(module).scriptLine(where).component(function).item(item))) return;
    char message[kLogLineSize];
    va_list arguments;
    va_start(arguments, format);
    // Cuts a message longer than the buffer and still ends it with a null.
    std::vsnprintf(message, sizeof(message), format, arguments);
    va_end(arguments);
    log(module, level, "%s: %s: %s", where, function, message);
}

}  // namespace vell
