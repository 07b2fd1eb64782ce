#pragma once
// Every native function bound to a script, once. A bound closure's upvalue is the light userdata
// of its entry here: debug.setupvalue can replace it, so the guard calls only through an entry it
// finds in this table. Functions are the program's own, so contexts share the table.

#include "scene/ScriptContext.h"
#include "script/ScriptLimits.h"

#include <cstdint>

namespace vell {

namespace detail {
extern ScriptFunction boundFunctions[kMaxScriptFunctions];
}

// The function's entry, added on first use; more than kMaxScriptFunctions functions is fatal.
const ScriptFunction* boundFunctionEntry(ScriptFunction function);

// The bound function an upvalue designates, or null when it is no entry of the table (entries
// past the count are null). The table's size is a power of two, so one mask checks both that the
// offset is inside it and that it falls on an entry.
static_assert((kMaxScriptFunctions & (kMaxScriptFunctions - 1)) == 0, "the table's size is a power of two");
inline ScriptFunction boundFunctionAt(const void* pointer) {
    const uintptr_t offset =
        reinterpret_cast<uintptr_t>(pointer) - reinterpret_cast<uintptr_t>(&detail::boundFunctions[0]);
    if ((offset & ~((kMaxScriptFunctions - 1) * sizeof(ScriptFunction))) != 0) return nullptr;
    return detail::boundFunctions[offset / sizeof(ScriptFunction)];
}

}  // namespace vell
