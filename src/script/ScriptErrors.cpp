#include "script/ScriptErrors.h"

#include "core/Log.h"
#include "script/LuaScriptContext.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace vell {

namespace {

ScriptErrorHook errorHook = nullptr;
void* errorHookUser = nullptr;
// Set while the script error path itself takes the fatal path: its message has the position.
bool reportingScriptError = false;
uint32_t closingStates = 0;  // script states closing, or the game's end, on the frame thread

// The number of levels on the thread's stack, found in about log2 of them steps (each step walks
// the frames from the top).
int stackLevels(lua_State* thread) {
    lua_Debug record;
    if (lua_getstack(thread, 0, &record) == 0) return 0;
    int present = 0;  // a level that exists
    int absent = 1;   // one that does not
    while (lua_getstack(thread, absent, &record) != 0) {
        present = absent;
        absent *= 2;
    }
    while (absent - present > 1) {
        const int middle = present + (absent - present) / 2;
        if (lua_getstack(thread, middle, &record) != 0)
            present = middle;
        else
            absent = middle;
    }
    return present + 1;
}

// The thread's traceback, one line a level ("<source> (<line>): <name>", level k ≥ 2 indented by
// k − 1 tabs), joined by line feeds: all levels, or the first and last ones around a "..." line.
std::string tracebackOf(lua_State* thread) {
    const int levels = stackLevels(thread);
    const bool cut = levels > static_cast<int>(kTracebackFirstLevels + kTracebackLastLevels);
    std::string traceback;
    auto add = [&](const char* line) {
        if (!traceback.empty()) traceback += '\n';
        traceback += line;
    };
    lua_Debug record;
    for (int level = 0; level < levels; ++level) {
        if (cut && level == static_cast<int>(kTracebackFirstLevels)) {
            add("...");
            level = levels - static_cast<int>(kTracebackLastLevels);
        }
        if (lua_getstack(thread, level, &record) == 0) break;
        lua_getinfo(thread, "Sln", &record);
        const int tabs = std::min(std::max(level - 1, 0), static_cast<int>(kTracebackIndentSize) - 1);
        char indent[kTracebackIndentSize];
        std::memset(indent, '\t', static_cast<size_t>(tabs));
        indent[tabs] = '\0';
        char line[kScriptErrorTextSize];
        std::snprintf(line, sizeof(line), "%s%s (%d): %s", indent, record.source, record.currentline,
                      record.name != nullptr ? record.name : "?");
        add(line);
    }
    return traceback;
}

// A fatal path reached while a script call runs on this thread names the script's position and
// its traceback.
bool describeScriptCall(FatalContext& context) {
    LuaScriptContext* scripts = LuaScriptContext::instance();
    lua_State* thread = scripts != nullptr && !reportingScriptError ? scripts->getRunningThread() : nullptr;
    if (thread == nullptr) return false;
    if (!innermostPosition(thread, context.position, sizeof(context.position)))
        std::snprintf(context.position, sizeof(context.position), "an unknown position");
    std::snprintf(context.traceback, sizeof(context.traceback), "%s", tracebackOf(thread).c_str());
    return true;
}

// The running script call's position, for work that records who asked for it.
bool findScriptPosition(char* position, size_t size) {
    LuaScriptContext* scripts = LuaScriptContext::instance();
    lua_State* thread = scripts != nullptr && !reportingScriptError ? scripts->getRunningThread() : nullptr;
    return thread != nullptr && innermostPosition(thread, position, size);
}

}  // namespace

bool innermostPosition(lua_State* thread, char* out, size_t size) {
    lua_Debug record;
    bool found = false;
    for (int level = 0; lua_getstack(thread, level, &record) != 0; ++level) {
        lua_getinfo(thread, "Sl", &record);
        if (record.currentline > 0) {
            std::snprintf(out, size, "%s:%d", record.short_src, record.currentline);
            return true;
        }
        if (!found && std::strcmp(record.what, "C") != 0) {
            std::snprintf(out, size, "%s", record.short_src);
            found = true;
        }
    }
    return found;
}

void reportScriptError(lua_State* thread, const char* message) {
    if (errorHook == nullptr && closingStates == 0) {
        struct Reporting {
            Reporting() { reportingScriptError = true; }
            ~Reporting() { reportingScriptError = false; }
        } reporting;
        fatal("Lua", "Script error: %s", message);
    }
    log("Lua", LogError, "%s", message);
    if (errorHook != nullptr) errorHook(errorHookUser, message, tracebackOf(thread).c_str());
}

void reportUnhandledError(lua_State* thread, int callee) {
    const char* raised = lua_tostring(thread, -1);
    if (raised == nullptr) raised = "?";
    lua_Debug record;
    lua_pushvalue(thread, callee);
    lua_getinfo(thread, ">S", &record);
    char text[kScriptErrorTextSize];
    if (record.linedefined > 0)
        std::snprintf(text, sizeof(text), "%s:%d: %s (in the function that starts at this line)", record.short_src,
                      record.linedefined, raised);
    else if (std::strcmp(record.what, "main") == 0)
        std::snprintf(text, sizeof(text), "%s: %s (in the chunk's main function)", record.short_src, raised);
    else
        std::snprintf(text, sizeof(text), "%s", raised);
    reportScriptError(thread, text);
}

ScriptsClosingScope::ScriptsClosingScope() { ++closingStates; }
ScriptsClosingScope::~ScriptsClosingScope() { --closingStates; }

void reportPassedOnError(lua_State* thread) {
    const int type = lua_type(thread, -1);
    char text[kScriptErrorTextSize];
    if (type == LUA_TSTRING || type == LUA_TNUMBER)
        std::snprintf(text, sizeof(text), "%s", lua_tostring(thread, -1));
    else
        std::snprintf(text, sizeof(text), "(error object is a %s value)", lua_typename(thread, type));
    reportScriptError(thread, text);
}

void LuaScriptContext::CallError::reportUnlessReported(lua_State* thread) const {
    if (!reported) reportPassedOnError(thread);
}

ScriptErrorHook LuaScriptContext::setErrorHook(ScriptErrorHook hook, void* user) {
    ScriptErrorHook previous = errorHook;
    errorHook = hook;
    errorHookUser = user;
    return previous;
}

int LuaScriptContext::onScriptError(lua_State* state) {
    // The error is the innermost engine call's: marked first, it stays marked when the report's
    // fatal path unwinds through here.
    LuaScriptContext* context = instance();
    if (context != nullptr && context->callError_ != nullptr) context->callError_->reported = true;
    // The runtime's own stack overflow names no position; an error value that is no text says what
    // it is, as the stand-alone interpreter does.
    char text[kScriptErrorTextSize];
    const char* message = nullptr;
    char where[kScriptErrorTextSize / 2];
    const bool located = innermostPosition(state, where, sizeof(where));
    const int type = lua_type(state, -1);
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        message = lua_tostring(state, -1);
        if (located && (std::strcmp(message, "stack overflow") == 0 || std::strcmp(message, "C stack overflow") == 0)) {
            std::snprintf(text, sizeof(text), "%s: %s", where, message);
            message = text;
        }
    } else {
        if (located)
            std::snprintf(text, sizeof(text), "%s: (error object is a %s value)", where, lua_typename(state, type));
        else
            std::snprintf(text, sizeof(text), "(error object is a %s value)", lua_typename(state, type));
        message = text;
    }
    reportScriptError(state, message);
    return 1;
}

void installScriptFatalContext() {
    setFatalContextHook(describeScriptCall);
    setScriptPositionHook(findScriptPosition);
}

}  // namespace vell
