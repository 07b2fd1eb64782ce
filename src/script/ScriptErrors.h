#pragma once
// How a script error is told, once and in one line: the fatal path's, or, with the process's error
// hook, the message logged and then handed to the hook with the thread's traceback; and what a
// fatal path reached while a script runs says of the script.

#include <cstddef>
#include <cstdint>

struct lua_State;

namespace vell {

// "file:line" of the innermost script function on the thread that knows its line (the file alone
// when none does); false when no script function is on the thread.
bool innermostPosition(lua_State* thread, char* out, size_t size);
// The script error path, one line for each error: without an error hook, the fatal path's
// "Script error: <message>"; with one, the message logged, then the hook given it and the thread's
// traceback.
void reportScriptError(lua_State* thread, const char* message);
// An error the handler does not see (a memory error, an error in the handler itself, or a stack
// overflow that the runtime could not hand to the handler, which depends on where the stack's end
// falls), on top of the stack, reported with the place of the function called (at callee): the
// line it starts at, or its chunk.
void reportUnhandledError(lua_State* thread, int callee);
// Reports the error value on top of the thread's stack, which no handler saw: its message as it
// stands (a script's own error carries its file and line).
void reportPassedOnError(lua_State* thread);
// While a script state closes (a finaliser's error), or while the game hears of its orderly end, a
// script error is logged and handed to the error hook, but without a hook it does not take the
// fatal path: the process is ending in order and what it still has to write must be written.
class ScriptsClosingScope {
public:
    ScriptsClosingScope();
    ~ScriptsClosingScope();
    ScriptsClosingScope(const ScriptsClosingScope&) = delete;
    ScriptsClosingScope& operator=(const ScriptsClosingScope&) = delete;
};
// Has the fatal path name the script position and traceback of a script call running on the
// thread that fails, and work that records who asked for it find the running call's position.
void installScriptFatalContext();

}  // namespace vell
