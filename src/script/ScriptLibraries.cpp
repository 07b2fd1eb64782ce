#include "script/ScriptLibraries.h"

#include "script/ScriptLimits.h"

#include <lua.hpp>

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace vell {

namespace {

// Library calls that run script code from C (coroutine resumes, string.gsub's replacements,
// table.sort's comparisons, string.format's and print's conversions, load's readers, the
// collector's finalisers) in progress on this thread's stack, over all states, and the threads
// that made them, outermost first. Each holds C frames of the runtime on the process stack, for
// which the runtime sets no bound of its own.
thread_local uint32_t tLibraryDepth = 0;
thread_local lua_State* tCallers[kMaxLibraryCallDepth];

const char* const kCoroutinesNested = "Coroutines";
const char* const kLibraryCallsNested = "Library calls into scripts";

// Raises the nesting error at the innermost line a thread of the chain shows: a coroutine's tail
// call to the next resume leaves it none of its own.
[[noreturn]] void raiseNestedTooDeep(lua_State* state, const char* what) {
    lua_Debug frame;
    const char* where = "";
    int line = 0;
    for (uint32_t i = tLibraryDepth + 1; i-- > 0 && line <= 0;) {
        lua_State* thread = i == tLibraryDepth ? state : tCallers[i];
        for (int level = 0; line <= 0 && lua_getstack(thread, level, &frame) != 0; ++level) {
            lua_getinfo(thread, "Sl", &frame);
            where = frame.short_src;
            line = frame.currentline;
        }
    }
    if (line > 0)
        lua_pushfstring(state, "%s:%d: %s nested more than %d deep", where, line, what,
                        static_cast<int>(kMaxLibraryCallDepth));
    else
        lua_pushfstring(state, "%s nested more than %d deep", what, static_cast<int>(kMaxLibraryCallDepth));
    lua_error(state);
    __builtin_unreachable();
}

// One library call that may run script code, counted while it runs; past the limit it is a
// script error instead.
struct Nesting {
    Nesting(lua_State* caller, const char* what) {
        if (tLibraryDepth >= kMaxLibraryCallDepth) raiseNestedTooDeep(caller, what);
        tCallers[tLibraryDepth++] = caller;
    }
    ~Nesting() { --tLibraryDepth; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;
};

// The runtime's own functions that call script code, run counted. Each is called in the frame of
// its replacement, so its argument errors name the function and the script line as before; no
// script value reaches the original.
enum CountedFunction { CountedGsub, CountedFormat, CountedSort, CountedCollectGarbage, kCountedFunctions };
std::atomic<lua_CFunction> originals[kCountedFunctions];

template <CountedFunction kFunction>
int callCounted(lua_State* state) {
    Nesting nesting(state, kLibraryCallsNested);
    return originals[kFunction].load(std::memory_order_relaxed)(state);
}

// Replaces the C function in the field of the table on top of the stack by its counted form.
template <CountedFunction kFunction>
void replaceCounted(lua_State* state, const char* field) {
    lua_getfield(state, -1, field);
    lua_CFunction original = lua_tocfunction(state, -1);
    lua_pop(state, 1);
    if (original == nullptr) return;
    originals[kFunction].store(original, std::memory_order_relaxed);
    lua_pushcfunction(state, callCounted<kFunction>);
    lua_setfield(state, -2, field);
}

// print(...): each value through the global tostring, counted, written to standard output
// separated by tabs.
int print(lua_State* state) {
    const int count = lua_gettop(state);
    lua_getglobal(state, "tostring");
    for (int i = 1; i <= count; ++i) {
        lua_pushvalue(state, -1);
        lua_pushvalue(state, i);
        {
            Nesting nesting(state, kLibraryCallsNested);
            lua_call(state, 1, 1);
        }
        size_t size = 0;
        const char* text = lua_tolstring(state, -1, &size);
        if (text == nullptr) return luaL_error(state, "'tostring' must return a string to 'print'");
        if (i > 1) std::fputc('\t', stdout);
        std::fwrite(text, 1, size, stdout);
        lua_pop(state, 1);
    }
    std::fputc('\n', stdout);
    return 0;
}

// The runtime's own refusal, or null when the coroutine can be resumed from state.
const char* resumeRefusal(lua_State* state, lua_State* coroutine) {
    const char* const running = "cannot resume running coroutine";  // a normal one too, as the runtime says
    const char* const dead = "cannot resume dead coroutine";
    if (coroutine == state) return running;
    if (lua_status(coroutine) == LUA_YIELD) return nullptr;
    if (lua_status(coroutine) != 0) return dead;
    // A thread with frames runs below this one; one without frames or function has ended.
    lua_Debug frame;
    if (lua_getstack(coroutine, 0, &frame) > 0) return running;
    return lua_gettop(coroutine) == 0 ? dead : nullptr;
}

// Resumes the coroutine with the count values on top of state's stack as its arguments. Returns
// the count of values it yielded or returned, moved onto state's stack; -1 with the error value
// there instead when it could not be resumed or raised an error.
int resumeCounted(lua_State* state, lua_State* coroutine, int count) {
    if (const char* refusal = resumeRefusal(state, coroutine)) {
        lua_pushstring(state, refusal);
        return -1;
    }
    if (tLibraryDepth >= kMaxLibraryCallDepth) raiseNestedTooDeep(state, kCoroutinesNested);
    if (!lua_checkstack(coroutine, count)) return luaL_error(state, "too many arguments to resume");
    lua_xmove(state, coroutine, count);
    int status;
    {
        Nesting nesting(state, kCoroutinesNested);
        status = lua_resume(coroutine, count);
    }
    if (status != 0 && status != LUA_YIELD) {
        lua_xmove(coroutine, state, 1);
        return -1;
    }
    const int results = lua_gettop(coroutine);
    if (!lua_checkstack(state, results + 1)) return luaL_error(state, "too many results to resume");
    lua_xmove(coroutine, state, results);
    return results;
}

// coroutine.resume(co, ...): true and what it yielded or returned, or false and the error value.
int resume(lua_State* state) {
    lua_State* coroutine = lua_tothread(state, 1);
    luaL_argcheck(state, coroutine != nullptr, 1, "coroutine expected");
    const int results = resumeCounted(state, coroutine, lua_gettop(state) - 1);
    lua_pushboolean(state, results >= 0);
    const int values = results >= 0 ? results : 1;
    lua_insert(state, -(values + 1));
    return values + 1;
}

// The function coroutine.wrap returns: resumes its coroutine (its upvalue) and raises its errors.
int resumeWrapped(lua_State* state) {
    lua_State* coroutine = lua_tothread(state, lua_upvalueindex(1));
    if (coroutine == nullptr) return luaL_error(state, "The wrapped coroutine was replaced");
    const int results = resumeCounted(state, coroutine, lua_gettop(state));
    return results >= 0 ? results : lua_error(state);
}

int wrap(lua_State* state) {
    luaL_checktype(state, 1, LUA_TFUNCTION);
    lua_State* coroutine = lua_newthread(state);
    lua_pushvalue(state, 1);
    lua_xmove(state, coroutine, 1);
    lua_pushcclosure(state, resumeWrapped, 1);
    return 1;
}

// Calls load's reader (slot 1), counted, for one piece: nil, or text.
int callReader(lua_State* state) {
    {
        Nesting nesting(state, kLibraryCallsNested);
        lua_call(state, 0, 1);
    }
    if (lua_isnil(state, -1) || lua_type(state, -1) == LUA_TSTRING || lua_type(state, -1) == LUA_TNUMBER) return 1;
    // At the line of load's caller, two levels down.
    luaL_where(state, 2);
    lua_pushliteral(state, "reader function must return a string");
    lua_concat(state, 2);
    return lua_error(state);
}

// Gives load the pieces of text the function in slot 1 returns, each kept in slot 5 while the
// parser reads it. The reader runs protected without a handler: its error is load's result, which
// the script handles, and no error handler of the engine's sees it. The error ends the text and
// waits in slot 6, whatever its value (error() raises nil); failed (the data) says there was one.
const char* readPiece(lua_State* state, void* data, size_t* size) {
    *size = 0;
    bool& failed = *static_cast<bool*>(data);
    if (failed) return nullptr;
    if (!lua_checkstack(state, 3)) {
        lua_pushliteral(state, "too many nested functions");
        lua_replace(state, 6);
        failed = true;
        return nullptr;
    }
    lua_pushcfunction(state, callReader);
    lua_pushvalue(state, 1);
    if (lua_pcall(state, 1, 1, 0) != 0) {
        lua_replace(state, 6);
        failed = true;
        return nullptr;
    }
    if (lua_isnil(state, -1)) {
        lua_pop(state, 1);
        return nullptr;
    }
    lua_replace(state, 5);
    return lua_tolstring(state, 5, size);
}

// load and loadstring (chunk, name, mode, environment) for source text, whatever the mode says:
// the function, or nil and the message.
int loadText(lua_State* state) {
    const char* name = luaL_optstring(state, 2, nullptr);
    int status;
    if (lua_type(state, 1) == LUA_TSTRING || lua_type(state, 1) == LUA_TNUMBER) {
        size_t size = 0;
        const char* text = lua_tolstring(state, 1, &size);
        lua_settop(state, 4);
        status = luaL_loadbufferx(state, text, size, name != nullptr ? name : text, "t");
    } else {
        luaL_checktype(state, 1, LUA_TFUNCTION);
        lua_settop(state, 6);
        bool failed = false;
        status = lua_loadx(state, readPiece, &failed, name != nullptr ? name : "=(load)", "t");
        if (failed) {
            // The reader failed: what the parser made of the text before is dropped.
            lua_pop(state, 1);
            lua_pushnil(state);
            lua_pushvalue(state, 6);
            return 2;
        }
    }
    if (status != 0) {
        lua_pushnil(state);
        lua_insert(state, -2);
        return 2;
    }
    if (lua_istable(state, 4)) {
        lua_pushvalue(state, 4);
        lua_setfenv(state, -2);
    }
    return 1;
}

}  // namespace

void openScriptLibraries(lua_State* state) {
    const lua_CFunction libraries[] = {luaopen_base, luaopen_table, luaopen_math, luaopen_string, luaopen_debug};
    for (lua_CFunction library : libraries) {
        lua_pushcfunction(state, library);
        lua_call(state, 0, 0);
    }
    // The globals table and the one the runtime's list of loaded libraries holds are the same.
    lua_pushnil(state);
    lua_setglobal(state, "dofile");
    lua_pushnil(state);
    lua_setglobal(state, "loadfile");
    // It runs what standard input gives.
    lua_getglobal(state, "debug");
    lua_pushnil(state);
    lua_setfield(state, -2, "debug");
    lua_pop(state, 1);
    lua_getglobal(state, "string");
    replaceCounted<CountedGsub>(state, "gsub");
    replaceCounted<CountedFormat>(state, "format");
    lua_pop(state, 1);
    lua_getglobal(state, "table");
    replaceCounted<CountedSort>(state, "sort");
    lua_pop(state, 1);
    lua_pushvalue(state, LUA_GLOBALSINDEX);
    replaceCounted<CountedCollectGarbage>(state, "collectgarbage");
    lua_pop(state, 1);
    lua_pushcfunction(state, print);
    lua_setglobal(state, "print");
    lua_pushcfunction(state, loadText);
    lua_setglobal(state, "load");
    lua_pushcfunction(state, loadText);
    lua_setglobal(state, "loadstring");
    lua_getglobal(state, "coroutine");
    lua_pushcfunction(state, resume);
    lua_setfield(state, -2, "resume");
    lua_pushcfunction(state, wrap);
    lua_setfield(state, -2, "wrap");
    lua_pop(state, 1);
}

}  // namespace vell
