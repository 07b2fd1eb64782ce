// Scripted worlds in the engine's state (no JIT), each against a baseline in the same run:
// - a world tick with 1000 script components whose "tick" reads one property, against a raw loop
//   that calls the same method on the same objects (lua_rawgeti, lua_getfield, lua_pcall), with
//   the same collector step and pool reset a tick;
// - a world tick with 1000 script components whose "tick" moves its entity on a circle through one
//   bound setter (SpatialComponent.setLocalPosition), against the same world whose components
//   sleep while one fixed-step callback calls the same Lua function on the same objects in a raw
//   loop (a registry reference to the function, lua_pcall): alternating rounds in one world, the
//   ratio is counter "vs_raw_registry_loop" (goal: at most 1.15; in instructions, which stay the
//   same on a busy machine: valgrind --tool=callgrind, ScriptComponent::onTick per call against
//   RawCircleLoop::onFixedTick per entity), and "seconds_per_entity" is the CPU time of a tick
//   over the entities (goal: at most 0.7 µs); and the same with a "tick"
//   that places its entity without interpolation (SpatialComponent.resetLocalPosition), which
//   lists and unlists every entity in the world's update list each tick;
// - a world tick with 1000 script components whose class has no tick method, against an empty
//   world;
// - a world tick with 1000 script components whose "tick" makes a small table (the last one
//   becomes garbage), under the context's collector settings (pause 0, step multiplier 200,
//   stopped, one step a tick), against the same tick with LuaJIT's default settings (pause 200,
//   step multiplier 200, running); the world's step a tick is in both;
// - Entity.createChildEntity of a cached template from Lua, against TemplateAsset::instantiate and
//   Entity::attachTo in C++ (each child is detached again in both, which frees it; the collector
//   runs outside the timing): alternating rounds in one world give counter "vs_instantiate_attach"
//   (goal: at most 1.2); and once more with the world's collector step a child.
// Counters report Lua bytes and operator new calls per tick or per child.

#include "AllocationCounter.h"

#include "assets/Collective.h"
#include "core/CoreContext.h"
#include "core/DataStream.h"
#include "core/Environment.h"
#include "core/FilePath.h"
#include "core/JSONDataTree.h"
#include "scene/ComponentManager.h"
#include "scene/Entity.h"
#include "scene/EntityTree.h"
#include "scene/ScriptComponent.h"
#include "scene/SpatialComponent.h"
#include "scene/TemplateAsset.h"
#include "scene/UpdateDispatcher.h"
#include "scene/VellContext.h"
#include "scene/World.h"
#include "script/LuaScriptContext.h"
#include "script/LuaScriptObject.h"
#include "script/ScriptLoader.h"
#include "script/bindings/ScriptApi.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <time.h>

namespace {

namespace fs = std::filesystem;

constexpr int kEntities = 1000;

const char* const kReader = R"(
local Reader = Component.inheritFrom("ScriptComponent")
function Reader:tick(seconds) self.speed = self:getProperty(4) end
)";
const char* const kCircler = R"(
local Circler = Component.inheritFrom("ScriptComponent")
function Circler:init() self.spatial = self:getEntity():getSpatial() self.angle = 0 end
function Circler:tick(seconds)
    local angle = self.angle + seconds
    self.angle = angle
    self.spatial:setLocalPosition(Vec3(math.cos(angle), math.sin(angle), 0))
end
)";
const char* const kSnapper = R"(
local Snapper = Component.inheritFrom("ScriptComponent")
function Snapper:init() self.spatial = self:getEntity():getSpatial() self.angle = 0 end
function Snapper:tick(seconds)
    local angle = self.angle + seconds
    self.angle = angle
    self.spatial:resetLocalPosition(Vec3(math.cos(angle), math.sin(angle), 0))
end
)";
const char* const kQuiet = R"(Component.inheritFrom("ScriptComponent"))";
const char* const kAllocator = R"(
local Allocator = Component.inheritFrom("ScriptComponent")
function Allocator:tick(seconds) self.last = {seconds, 1, 2} end
)";

// A game folder with two script classes and a template, an engine context, the script API and a
// world ticking one fixed step of 16 ms per tick.
struct ScriptedWorld {
    ScriptedWorld() {
        char pattern[] = "/tmp/vell-bench-XXXXXX";
        folder = mkdtemp(pattern);
        write("LuaBin/Reader.lb", kReader);
        write("LuaBin/Quiet.lb", kQuiet);
        write("LuaBin/Allocator.lb", kAllocator);
        write("LuaBin/Circler.lb", kCircler);
        write("LuaBin/Snapper.lb", kSnapper);
        write("LuaMeta/Reader.lua.json",
              R"({"properties": {"property": {"type": "float", "id": "speed", "default-value": 2.5}}})");
        write("scripts.json", R"({"includes": {"include": {"id": "Reader"}, "include": {"id": "Quiet"},
            "include": {"id": "Allocator"}, "include": {"id": "Circler"},
            "include": {"id": "Snapper"}}})");
        write("files-config.json", R"({"types": [{"id": "Template", "paths": [{"path": "templates",
            "extensions": [".json"], "type": "text", "flags": ["source"]}]}]})");
        write("templates/crate.json", R"({"entity": {"id": "crate", "component": {"type": "spatial"},
            "entity": {"id": "lid", "component": {"type": "spatial"}}}})");

        core = vell::CoreContext::create(vell::CoreContextDesc{}, 0);
        core->environment()->setBasePath(vell::FilePath(folder.c_str()));
        scripts = vell::LuaScriptContext::create(core);
        engine = vell::VellContext::create(core);
        engine->getCollective()->loadAssetsConfig({}, vell::FilePath("files-config.json"));
        vell::TemplateAssetCreator::registerAssetCreator(core);
        vell::registerScriptApi(*scripts);
        vell::ComponentManager* components = engine->getComponentManager();
        vell::SpatialComponent::registerType(*components);
        vell::ScriptComponent::registerType(*components);
        if (!vell::loadScripts(core, scripts, components, engine->getScriptMetaRegistry(), "LuaBin", "LuaMeta",
                               "scripts.json"))
            abort();
        engine->finishRegistration();
        vell::publishComponentConstants(*scripts, *components);
        world = vell::World::create();
        vell::WorldSetup setup;
        setup.services = engine->getSceneServices();
        setup.scripts = scripts;
        if (!world->init(setup)) abort();
        world->setFixedStep(16);
    }
    ~ScriptedWorld() {
        vell::World::free(world);
        vell::LuaScriptContext::destroy(scripts);
        vell::VellContext::destroy(engine);
        vell::CoreContext::destroy(core);
        fs::remove_all(folder);
    }
    void write(const std::string& relative, const std::string& text) {
        fs::path path = fs::path(folder) / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // count entities below the root, each with one script component of the class (after a spatial
    // component when spatial).
    void addEntities(const char* className, int count, bool spatial = false) {
        std::string json = R"({"entity": {"id": "crowd")";
        for (int i = 0; i < count; ++i)
            json += std::string(R"(, "entity": {"id": "e)") + std::to_string(i) + "\", " +
                    (spatial ? R"("component": {"type": "spatial"}, )" : "") +
                    R"("component": {"type": "script", "class": ")" + className + "\"}}";
        json += "}}";
        std::unique_ptr<vell::JSONDataTree> tree(
            vell::JSONDataTree::createFromText(json.data(), static_cast<uint32_t>(json.size()), "bench"));
        vell::Entity* crowd = vell::importEntityTree(*engine->getSceneServices(), *tree,
                                                     tree->findObject(tree->root(), "entity"), "bench");
        crowd->attachTo(world->getRootEntity());
        crowd->release();
        if (!crowd->construct()) abort();
        this->crowd = crowd;
    }
    int luaBytes() const {
        lua_State* state = scripts->getState();
        return lua_gc(state, LUA_GCCOUNT, 0) * 1024 + lua_gc(state, LUA_GCCOUNTB, 0);
    }

    std::string folder;
    vell::CoreContext* core = nullptr;
    vell::LuaScriptContext* scripts = nullptr;
    vell::VellContext* engine = nullptr;
    vell::World* world = nullptr;
    vell::Entity* crowd = nullptr;
};

// Runs tick once per iteration after a warm-up; reports Lua memory and allocations per tick.
template <typename Tick>
void measureTicks(benchmark::State& state, ScriptedWorld& game, Tick tick) {
    for (int i = 0; i < 200; ++i) tick();
    const int bytesBefore = game.luaBytes();
    const uint64_t allocationsBefore = vell::test::allocationCount();
    for (auto _ : state) tick();
    const double ticks = static_cast<double>(state.iterations());
    state.counters["lua_bytes_kept_per_tick"] = (game.luaBytes() - bytesBefore) / ticks;
    state.counters["allocs_per_tick"] = static_cast<double>(vell::test::allocationCount() - allocationsBefore) / ticks;
}

void BM_ScriptWorldTickReaders(benchmark::State& state) {
    ScriptedWorld game;
    game.addEntities("Reader", kEntities);
    measureTicks(state, game, [&] {
        if (!game.world->tick(16)) abort();
    });
}
BENCHMARK(BM_ScriptWorldTickReaders)->Unit(benchmark::kMicrosecond);

// A registry reference of the twin's table, as a raw caller would hold it.
int tableReference(vell::ScriptObject* object, lua_State* L) {
    static_cast<vell::LuaScriptObject*>(object)->pushTable(L);
    return luaL_ref(L, LUA_REGISTRYINDEX);
}

// The same method on the same objects, called straight through the Lua API.
void BM_ScriptWorldTickReadersRawBaseline(benchmark::State& state) {
    ScriptedWorld game;
    game.addEntities("Reader", kEntities);
    struct Target {
        int classReference;
        int tableReference;
    };
    std::vector<Target> targets;
    lua_State* L = game.scripts->getState();
    lua_getglobal(L, "Reader");
    const int classReference = luaL_ref(L, LUA_REGISTRYINDEX);
    for (const vell::Entity& entity : game.crowd->getChildren())
        targets.push_back({classReference, tableReference(entity.getComponents()[0]->getScriptObject(), L)});
    // The world would tick them too: keep it from doing so.
    game.crowd->pause();
    measureTicks(state, game, [&] {
        game.scripts->gcStep();
        for (const Target& target : targets) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, target.classReference);
            lua_getfield(L, -1, "tick");
            lua_remove(L, -2);
            lua_rawgeti(L, LUA_REGISTRYINDEX, target.tableReference);
            lua_pushnumber(L, 0.016);
            if (lua_pcall(L, 2, 0, 0) != 0) abort();
        }
        game.scripts->recycleVectors();
    });
}
BENCHMARK(BM_ScriptWorldTickReadersRawBaseline)->Unit(benchmark::kMicrosecond);

// The thread's CPU time: other processes on a shared machine do not count.
double threadSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Best of 9 alternating rounds of each; the ratio of ours over the baseline.
double sameRunRatio(const std::function<void()>& ours, const std::function<void()>& baseline, int passes) {
    double a = 1e9, b = 1e9;
    for (int round = 0; round < 9; ++round) {
        double start = threadSeconds();
        for (int p = 0; p < passes; ++p) baseline();
        b = std::min(b, threadSeconds() - start);
        start = threadSeconds();
        for (int p = 0; p < passes; ++p) ours();
        a = std::min(a, threadSeconds() - start);
    }
    return a / b;
}

// The Circler's tick called on every entity's twin from one fixed-step callback.
struct RawCircleLoop {
    struct Target {
        vell::ScriptComponent* component;
        int tableReference;
    };
    static void onFixedTick(void* user, const vell::TickEvent* event) {
        auto* self = static_cast<RawCircleLoop*>(user);
        if (!self->enabled) return;
        lua_State* L = self->state;
        for (const Target& target : self->targets) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, self->function);
            lua_rawgeti(L, LUA_REGISTRYINDEX, target.tableReference);
            lua_pushnumber(L, event->milliseconds / 1000.0);
            if (lua_pcall(L, 2, 0, 0) != 0) abort();
        }
    }
    // Either the world ticks the components or the raw loop calls their method.
    void setEnabled(bool raw) {
        enabled = raw;
        for (const Target& target : targets) target.component->setSleeping(raw);
    }
    lua_State* state = nullptr;
    int function = LUA_NOREF;
    std::vector<Target> targets;
    bool enabled = false;
};

// The class's tick on every entity, by the world and by the raw loop in alternating rounds.
void measureMovers(benchmark::State& state, const char* className) {
    ScriptedWorld game;
    game.addEntities(className, kEntities, true);
    RawCircleLoop raw;
    raw.state = game.scripts->getState();
    lua_getglobal(raw.state, className);
    lua_getfield(raw.state, -1, "tick");
    raw.function = luaL_ref(raw.state, LUA_REGISTRYINDEX);
    lua_pop(raw.state, 1);
    for (vell::Entity& entity : game.crowd->getChildren()) {
        auto* component = static_cast<vell::ScriptComponent*>(entity.getComponents()[1]);
        raw.targets.push_back(
            {component, tableReference(component->getScriptObject(), raw.state)});
    }
    game.world->getUpdateDispatcher()->add(0, vell::TickFixedTick, &raw, &RawCircleLoop::onFixedTick);
    auto tick = [&] {
        if (!game.world->tick(16)) abort();
    };
    measureTicks(state, game, tick);
    state.counters["seconds_per_entity"] = benchmark::Counter(
        kEntities, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    // Rounds of 20 ticks, each side on the same heap and the same entities.
    bool rawRound = false;
    auto engine = [&] {
        if (rawRound) raw.setEnabled(rawRound = false);
        tick();
    };
    auto baseline = [&] {
        if (!rawRound) raw.setEnabled(rawRound = true);
        tick();
    };
    state.counters["vs_raw_registry_loop"] = sameRunRatio(engine, baseline, 20);
    raw.setEnabled(false);
}

void BM_ScriptWorldTickCirclers(benchmark::State& state) { measureMovers(state, "Circler"); }
BENCHMARK(BM_ScriptWorldTickCirclers)->Unit(benchmark::kMicrosecond);

void BM_ScriptWorldTickSnappers(benchmark::State& state) { measureMovers(state, "Snapper"); }
BENCHMARK(BM_ScriptWorldTickSnappers)->Unit(benchmark::kMicrosecond);

void BM_ScriptWorldTickAllocators(benchmark::State& state) {
    ScriptedWorld game;
    game.addEntities("Allocator", kEntities);
    measureTicks(state, game, [&] {
        if (!game.world->tick(16)) abort();
    });
}
BENCHMARK(BM_ScriptWorldTickAllocators)->Unit(benchmark::kMicrosecond);

void BM_ScriptWorldTickAllocatorsDefaultCollectorBaseline(benchmark::State& state) {
    ScriptedWorld game;
    game.addEntities("Allocator", kEntities);
    lua_State* L = game.scripts->getState();
    lua_gc(L, LUA_GCSETPAUSE, 200);
    lua_gc(L, LUA_GCSETSTEPMUL, 200);
    lua_gc(L, LUA_GCRESTART, 0);
    measureTicks(state, game, [&] {
        if (!game.world->tick(16)) abort();
    });
}
BENCHMARK(BM_ScriptWorldTickAllocatorsDefaultCollectorBaseline)->Unit(benchmark::kMicrosecond);

void BM_ScriptWorldTickWithoutTickMethods(benchmark::State& state) {
    ScriptedWorld game;
    game.addEntities("Quiet", kEntities);
    measureTicks(state, game, [&] {
        if (!game.world->tick(16)) abort();
    });
}
BENCHMARK(BM_ScriptWorldTickWithoutTickMethods)->Unit(benchmark::kMicrosecond);

void BM_ScriptWorldTickEmptyBaseline(benchmark::State& state) {
    ScriptedWorld game;
    measureTicks(state, game, [&] {
        if (!game.world->tick(16)) abort();
    });
}
BENCHMARK(BM_ScriptWorldTickEmptyBaseline)->Unit(benchmark::kMicrosecond);

// Every 256 children the collector runs a full cycle outside the timing and is stopped again, so
// both sides are measured on a heap of the same size without the collector's share; with its pause
// of 0 the collector runs a whole cycle at the first step after any allocation, which the
// WithCollectorStep variant shows.
constexpr int kChildrenPerCollection = 256;

template <typename Create>
void measureCreation(benchmark::State& state, ScriptedWorld& game, Create create) {
    lua_State* L = game.scripts->getState();
    for (int i = 0; i < 100; ++i) create();
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCSTOP, 0);
    const uint64_t allocationsBefore = vell::test::allocationCount();
    int sinceCollection = 0;
    for (auto _ : state) {
        create();
        if (++sinceCollection == kChildrenPerCollection) {
            state.PauseTiming();
            lua_gc(L, LUA_GCCOLLECT, 0);
            lua_gc(L, LUA_GCSTOP, 0);
            sinceCollection = 0;
            state.ResumeTiming();
        }
    }
    state.counters["allocs_per_child"] =
        static_cast<double>(vell::test::allocationCount() - allocationsBefore) / static_cast<double>(state.iterations());
}

// A Quiet entity with a twin and a function "create" that makes a child of it from the template
// and detaches it again, called through a registry reference as a script's caller holds it: the
// global's lookup by name is the harness's cost, not the creation's.
struct LuaCreation {
    explicit LuaCreation(ScriptedWorld& game) : game(game) {
        game.addEntities("Quiet", 1);
        const char* chunk = R"(
            function create(parent)
                local child = parent:createChildEntity("crate", "child")
                child:detach()
            end)";
        vell::StaticDataStream stream(chunk, static_cast<uint32_t>(std::strlen(chunk)));
        if (!game.scripts->runChunk(stream, "bench")) abort();
        game.crowd->createScriptObject(game.scripts);
        lua_State* L = game.scripts->getState();
        parent = tableReference(game.crowd->getScriptObject(), L);
        lua_getglobal(L, "create");
        function = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    void operator()() const {
        lua_State* L = game.scripts->getState();
        lua_rawgeti(L, LUA_REGISTRYINDEX, function);
        lua_rawgeti(L, LUA_REGISTRYINDEX, parent);
        if (lua_pcall(L, 1, 0, 0) != 0) abort();
    }
    ScriptedWorld& game;
    int parent = 0;
    int function = LUA_NOREF;
};

// The baseline's child: instantiated, attached, released and detached (which frees it).
struct NativeCreation {
    explicit NativeCreation(ScriptedWorld& game, vell::Entity* parent) : parent(parent) {
        asset = static_cast<vell::TemplateAsset*>(
            game.engine->getCollective()->getAsset(vell::templateTypeId(), vell::templateKey("crate")));
    }
    NativeCreation(const NativeCreation&) = delete;
    NativeCreation& operator=(const NativeCreation&) = delete;
    ~NativeCreation() { asset->release(); }
    void operator()() const {
        vell::Entity* child = asset->instantiate("child");
        child->attachTo(parent);
        child->release();
        child->detach();
    }
    vell::Entity* parent;
    vell::TemplateAsset* asset = nullptr;
};

void BM_ScriptCreateChildEntity(benchmark::State& state) {
    ScriptedWorld game;
    LuaCreation create(game);
    measureCreation(state, game, create);
    // Best of 25 alternating rounds of 256 children from either side under the same parent, each
    // round timed after a full collection: the ratio is counter "vs_instantiate_attach".
    NativeCreation native(game, game.crowd);
    lua_State* L = game.scripts->getState();
    auto round = [&](const std::function<void()>& make) {
        lua_gc(L, LUA_GCCOLLECT, 0);
        lua_gc(L, LUA_GCSTOP, 0);
        const double start = threadSeconds();
        for (int i = 0; i < kChildrenPerCollection; ++i) make();
        return threadSeconds() - start;
    };
    double ours = 1e9, baseline = 1e9;
    for (int i = 0; i < 25; ++i) {
        baseline = std::min(baseline, round(std::cref(native)));
        ours = std::min(ours, round(std::cref(create)));
    }
    state.counters["vs_instantiate_attach"] = ours / baseline;
}
BENCHMARK(BM_ScriptCreateChildEntity)->Unit(benchmark::kMicrosecond);

void BM_ScriptCreateChildEntityInstantiateBaseline(benchmark::State& state) {
    ScriptedWorld game;
    game.addEntities("Quiet", 1);
    NativeCreation create(game, game.crowd);
    measureCreation(state, game, std::cref(create));
}
BENCHMARK(BM_ScriptCreateChildEntityInstantiateBaseline)->Unit(benchmark::kMicrosecond);

// The same with one collector step a child, as the world steps it once a tick: the child's twin is
// garbage, so each step finishes a whole cycle over the heap.
void BM_ScriptCreateChildEntityWithCollectorStep(benchmark::State& state) {
    ScriptedWorld game;
    LuaCreation create(game);
    lua_State* L = game.scripts->getState();
    double cycles = 0;
    auto step = [&] {
        cycles += lua_gc(L, LUA_GCSTEP, 0);
        create();
    };
    for (int i = 0; i < 100; ++i) step();
    cycles = 0;
    const int bytesBefore = game.luaBytes();
    for (auto _ : state) step();
    state.counters["cycles_per_child"] = cycles / static_cast<double>(state.iterations());
    state.counters["lua_bytes_kept_per_child"] = (game.luaBytes() - bytesBefore) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ScriptCreateChildEntityWithCollectorStep)->Unit(benchmark::kMicrosecond);

}  // namespace
