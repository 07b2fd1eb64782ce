#pragma once
// Reports a bound function makes about its call, named at the calling script line: "<file>:<line>:
// <function>: <message>", once for the line, the function and what the message is about.

#include <cstdint>

struct lua_State;

namespace vell {

class ReportOnce;

// Logs the report under the module at the level, the first time the line calling on the thread
// reports for the function and the item (a name the message is about; may be null), every time
// when once is null.
void reportAtScriptLine(lua_State* state, ReportOnce* once, const char* module, int32_t level, const char* function,
                        const char* item, const char* format, ...) __attribute__((format(printf, 7, 8)));

}  // namespace vell
