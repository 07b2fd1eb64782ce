#pragma once
// The runtime libraries scripts get: base, table, math, string and debug, with what of the base
// library reaches past the engine closed. No file is read by path: the scripts the game runs are
// those its include file lists, so dofile and loadfile are gone, and debug.debug, which runs what
// standard input gives, too. load and loadstring take source text only: the runtime does not
// verify bytecode; an error of load's reader is load's nil and message, which no error handler of
// the engine's sees. The library calls that run script code from C (coroutine resumes, string.gsub,
// table.sort, string.format, print, load's reader, collectgarbage) are counted together, so that
// nesting without end is a script error instead of an overflow of the process's stack.
//
// The replacements keep nothing in upvalues that could load bytecode or call uncounted: the
// debug library reads and writes upvalues.

struct lua_State;

namespace vell {

// Opens the libraries on the state's main thread (each through lua_call, which leaves the JIT off)
// and puts the replacements in place.
void openScriptLibraries(lua_State* state);

}  // namespace vell
