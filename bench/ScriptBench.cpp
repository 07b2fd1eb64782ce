// The script runtime in the engine's state (no JIT: the interpreter runs the scripts).
// - A bound getter, Vec3.getX(v), against a raw C function doing the same handle read and push
//   without the binding protocol: the protocol's cost per call.
// - Vec3 arithmetic in a Lua loop, 6000 operations a phase and then a pool reset, against the
//   same loop on plain Lua tables with arithmetic metamethods, the collector stepped once a phase
//   in both as the world steps it once a tick.
// Counters report Lua bytes and operator new calls per call or per phase (the few operator new
// calls per million calls are the benchmark library's own).

#include "AllocationCounter.h"

#include "core/CoreContext.h"
#include "core/DataStream.h"
#include "script/LuaScriptContext.h"
#include "script/bindings/ScriptApi.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <string>

namespace {

constexpr int kCallsPerRun = 1000;

// A state with the script API, and the chunk's global function "run".
struct Scripts {
    explicit Scripts(const std::string& chunk) {
        core = vell::CoreContext::create(vell::CoreContextDesc{}, 0);
        context = vell::LuaScriptContext::create(core);
        vell::registerScriptApi(*context);
        state = context->getState();
        lua_register(state, "rawGetX", rawGetX);
        vell::StaticDataStream stream(chunk.data(), static_cast<uint32_t>(chunk.size()));
        if (!context->runChunk(stream, "bench")) abort();
    }
    ~Scripts() {
        vell::LuaScriptContext::destroy(context);
        vell::CoreContext::destroy(core);
    }
    void run() {
        lua_getglobal(state, "run");
        lua_call(state, 0, 0);
    }
    int luaBytes() const { return lua_gc(state, LUA_GCCOUNT, 0) * 1024 + lua_gc(state, LUA_GCCOUNTB, 0); }

    // The same read and push as Vec3.getX, without the argument count, frame and count.
    static int rawGetX(lua_State* state) {
        vell::ScriptVectorPool* pool = vell::LuaScriptContext::instance()->getVectorPool();
        lua_pushnumber(state, pool->readVec3(state, 1).x);
        return 1;
    }

    vell::CoreContext* core;
    vell::LuaScriptContext* context;
    lua_State* state;
};

std::string getterLoop(const char* getter) {
    return std::string("function run() local v = Vec3(1, 2, 3) local get = ") + getter +
           " local s = 0 for i = 1, " + std::to_string(kCallsPerRun) + " do s = s + get(v) end return s end";
}

void measureGetter(benchmark::State& state, const char* getter) {
    Scripts scripts(getterLoop(getter));
    scripts.run();
    scripts.context->recycleVectors();
    const int bytesBefore = scripts.luaBytes();
    const uint64_t allocationsBefore = vell::test::allocationCount();
    for (auto _ : state) {
        scripts.run();
        scripts.context->recycleVectors();
    }
    const double calls = static_cast<double>(state.iterations()) * kCallsPerRun;
    state.counters["lua_bytes_per_call"] = (scripts.luaBytes() - bytesBefore) / calls;
    state.counters["allocs_per_call"] = static_cast<double>(vell::test::allocationCount() - allocationsBefore) / calls;
    state.SetItemsProcessed(state.iterations() * kCallsPerRun);
}

void BM_ScriptBoundGetter(benchmark::State& state) { measureGetter(state, "Vec3.getX"); }
BENCHMARK(BM_ScriptBoundGetter);

void BM_ScriptBoundGetterRawBaseline(benchmark::State& state) { measureGetter(state, "rawGetX"); }
BENCHMARK(BM_ScriptBoundGetterRawBaseline);

// 3000 iterations of two operations: 6000 temporaries, within one phase's 6144.
constexpr int kOperationsPerPhase = 6000;

const char* const kPoolArithmetic = R"(
function run()
    local a = Vec3(1, 2, 3)
    local b = Vec3(0.5, 0.25, 0.125)
    for i = 1, 3000 do a = a + b * 0.5 end
    return a
end)";

const char* const kTableArithmetic = R"(
local mt = {}
mt.__add = function(a, b) return setmetatable({a[1] + b[1], a[2] + b[2], a[3] + b[3]}, mt) end
mt.__mul = function(a, s) return setmetatable({a[1] * s, a[2] * s, a[3] * s}, mt) end
function run()
    local a = setmetatable({1, 2, 3}, mt)
    local b = setmetatable({0.5, 0.25, 0.125}, mt)
    for i = 1, 3000 do a = a + b * 0.5 end
    return a
end)";

void measureArithmetic(benchmark::State& state, const char* chunk) {
    Scripts scripts(chunk);
    // Warm up past the collector's first cycles.
    for (int i = 0; i < 50; ++i) {
        scripts.context->gcStep();
        scripts.run();
        scripts.context->recycleVectors();
    }
    const int bytesBefore = scripts.luaBytes();
    const uint64_t allocationsBefore = vell::test::allocationCount();
    double phaseGrowth = 0.0;
    for (auto _ : state) {
        scripts.context->gcStep();
        const int start = scripts.luaBytes();
        scripts.run();
        phaseGrowth += scripts.luaBytes() - start;
        scripts.context->recycleVectors();
    }
    const double phases = static_cast<double>(state.iterations());
    // What a phase adds before the next collector step, and what stays after many phases.
    state.counters["lua_bytes_per_phase"] = phaseGrowth / phases;
    state.counters["lua_bytes_kept_per_phase"] = (scripts.luaBytes() - bytesBefore) / phases;
    state.counters["lua_kb"] = scripts.luaBytes() / 1024.0;
    state.counters["allocs_per_phase"] = static_cast<double>(vell::test::allocationCount() - allocationsBefore) / phases;
    state.SetItemsProcessed(state.iterations() * kOperationsPerPhase);
}

void BM_ScriptVec3Arithmetic(benchmark::State& state) { measureArithmetic(state, kPoolArithmetic); }
BENCHMARK(BM_ScriptVec3Arithmetic);

void BM_ScriptVec3ArithmeticTableBaseline(benchmark::State& state) { measureArithmetic(state, kTableArithmetic); }
BENCHMARK(BM_ScriptVec3ArithmeticTableBaseline);

}  // namespace
