#pragma once
// What the script tests share: a core context and a Lua script context whose error hook records
// each script error and returns, so a failed script call is reported to its caller instead of
// ending the test program; chunk helpers; globals naming script twins; and the "Probe" module
// through which fixtures report.

#include "TestSupport.h"

#include "core/CoreContext.h"
#include "core/DataStream.h"
#include "script/LuaScriptContext.h"
#include "script/LuaScriptObject.h"

#include <lua.hpp>

#include <string>
#include <vector>

namespace vell::test {

// The folders of the script fixtures: kept as source, and compiled by the build with `luajit -b`
// (stripped) and `luajit -b -g` (with debug information).
inline std::string scriptSourcePath(const std::string& name) { return fixturePath("script/" + name); }
inline std::string scriptBytecodePath(const std::string& name) {
    return std::string(VELL_SCRIPT_BYTECODE_DIR) + "/" + name;
}
inline std::string scriptDebugBytecodePath(const std::string& name) {
    return std::string(VELL_SCRIPT_BYTECODE_DIR) + "-g/" + name;
}

struct ScriptError {
    std::string message;
    std::string traceback;
};

class ScriptFixture : public ::testing::Test {
protected:
    // coreFlags: the core context's creation flags (CoreContextWithTaskManager for a task thread).
    explicit ScriptFixture(uint32_t coreFlags = 0) {
        core = CoreContext::create(CoreContextDesc{}, coreFlags);
        previousHook = LuaScriptContext::setErrorHook(&ScriptFixture::recordError, this);
        scripts = LuaScriptContext::create(core);
        state = scripts->getState();
        static const ScriptFunctionEntry probe[] = {{"record", &ScriptFixture::probeRecord}, {nullptr, nullptr}};
        luaL_openlib(state, "Probe", reinterpret_cast<const luaL_Reg*>(probe), 0);
        lua_pop(state, 1);
        records().clear();
    }
    ~ScriptFixture() override {
        if (scripts != nullptr) LuaScriptContext::destroy(scripts);
        LuaScriptContext::setErrorHook(previousHook, nullptr);
        CoreContext::destroy(core);
    }

    // Runs code as a chunk named "test"; false when it failed to load or raised an error.
    bool run(const std::string& code, const char* name = "test") {
        StaticDataStream stream(code.data(), static_cast<uint32_t>(code.size()));
        return scripts->runChunk(stream, name);
    }
    // Runs "return <expression>" and gives the value as tostring makes it; "<error>" on failure.
    std::string eval(const std::string& expression) {
        if (!run("__result = tostring(" + expression + ")")) return "<error>";
        lua_getglobal(state, "__result");
        std::string value = lua_tostring(state, -1) != nullptr ? lua_tostring(state, -1) : "<nil>";
        lua_pop(state, 1);
        return value;
    }
    double number(const std::string& expression) {
        if (!run("__result = " + expression)) return -12345.0;
        lua_getglobal(state, "__result");
        double value = lua_tonumber(state, -1);
        lua_pop(state, 1);
        return value;
    }
    // The message of the only error since the last call, "" when there was none.
    std::string lastError() {
        std::string message = errors.empty() ? "" : errors.back().message;
        errors.clear();
        return message;
    }

    // Makes the twin's table the global name (nil for null).
    void setGlobal(const char* name, ScriptObject* object) {
        if (object == nullptr)
            lua_pushnil(state);
        else
            static_cast<LuaScriptObject*>(object)->pushTable(state);
        lua_setglobal(state, name);
    }

    // Reports of Probe.record(text), in order.
    static std::vector<std::string>& records() {
        static std::vector<std::string> list;
        return list;
    }
    // Probe records since the last call, joined by "; ".
    std::string takeRecords() {
        std::string text;
        for (const std::string& record : records()) text += (text.empty() ? "" : "; ") + record;
        records().clear();
        return text;
    }
    // Probe records since the last call, one an item.
    std::vector<std::string> takeRecordList() {
        std::vector<std::string> out = records();
        records().clear();
        return out;
    }

    // Every report so far, one a line.
    std::string logText() const {
        std::string text;
        for (const LogRecord& record : logs.records()) text += record.module + ": " + record.message + "\n";
        return text;
    }

    CoreContext* core = nullptr;
    LuaScriptContext* scripts = nullptr;
    lua_State* state = nullptr;
    std::vector<ScriptError> errors;
    LogCapture logs;

private:
    static void recordError(void* user, const char* message, const char* traceback) {
        static_cast<ScriptFixture*>(user)->errors.push_back({message, traceback});
    }
    static int probeRecord(lua_State* state) {
        records().push_back(luaL_checkstring(state, 1));
        return 0;
    }
    ScriptErrorHook previousHook = nullptr;
};

}  // namespace vell::test
