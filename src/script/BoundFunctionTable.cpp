#include "script/BoundFunctionTable.h"

#include "core/Log.h"

#include <unordered_map>

namespace vell {

namespace detail {
ScriptFunction boundFunctions[kMaxScriptFunctions];
}

const ScriptFunction* boundFunctionEntry(ScriptFunction function) {
    // Never destroyed: a script context ended at exit (after this table's destructor would have
    // run) still finalises its instances through bound functions.
    static auto& indices = *new std::unordered_map<ScriptFunction, uint32_t>();
    static uint32_t count = 0;
    auto found = indices.find(function);
    if (found != indices.end()) return &detail::boundFunctions[found->second];
    if (count == kMaxScriptFunctions) fatal("Lua", "More than %u bound functions", kMaxScriptFunctions);
    indices.emplace(function, count);
    detail::boundFunctions[count] = function;
    return &detail::boundFunctions[count++];
}

}  // namespace vell
