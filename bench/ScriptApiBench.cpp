// The World script API from Lua (no JIT, as in the engine), each against a baseline in the same run:
// - "findEntity" of the last entity of a tree of 16383 entities below the root, against a raw C++
//   depth-first walk over the same tree comparing the same hash;
// - "updateJoyState" and "getJoyState" of an SDL virtual joystick (6 axes, 12 buttons, one hat)
//   through the input manager and the shell's joystick layer, against a raw loop of
//   SDL_JoystickUpdate and reads of every axis, button and hat.

#include "BenchSkip.h"
#include "app/DunmarkRecords.h"
#include "app/linux/DunmarkContextImpl.h"
#include "app/linux/DunmarkLinuxAppData.h"
#include "app/linux/Joysticks.h"
#include "core/CoreContext.h"
#include "core/DataStream.h"
#include "core/Hash.h"
#include "scene/Entity.h"
#include "scene/EntityContext.h"
#include "scene/InputManager.h"
#include "scene/JoystickState.h"
#include "scene/VellContext.h"
#include "scene/World.h"
#include "script/LuaScriptContext.h"
#include "script/LuaScriptObject.h"
#include "script/bindings/ScriptApi.h"

#include <SDL.h>
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdio>
#include <string>

namespace {

using namespace vell;

// An engine context, the script API and a world whose twin is the global "world".
struct ScriptWorld {
    ScriptWorld() {
        core = CoreContext::create(CoreContextDesc{}, 0);
        engine = VellContext::create(core);
        scripts = LuaScriptContext::create(core);
        registerScriptApi(*scripts);
        engine->finishRegistration();
        world = World::create();
        WorldSetup setup;
        setup.services = engine->getSceneServices();
        setup.scripts = scripts;
        world->init(setup);
        lua_State* state = scripts->getState();
        static_cast<LuaScriptObject*>(world->getScriptObject())->pushTable(state);
        lua_setglobal(state, "world");
    }
    ~ScriptWorld() {
        World::free(world);
        LuaScriptContext::destroy(scripts);
        VellContext::destroy(engine);
        CoreContext::destroy(core);
    }
    // Defines the global function "step" from code and leaves nothing on the stack.
    void define(const std::string& code) {
        StaticDataStream stream(code.data(), static_cast<uint32_t>(code.size()));
        if (!scripts->runChunk(stream, "bench")) std::abort();
    }
    void step() {
        lua_State* state = scripts->getState();
        lua_getglobal(state, "step");
        if (lua_pcall(state, 0, 0, 0) != 0) std::abort();
        scripts->recycleVectors();
    }

    CoreContext* core = nullptr;
    VellContext* engine = nullptr;
    LuaScriptContext* scripts = nullptr;
    World* world = nullptr;
};

// 127 children of the root, each with 128 children: 16383 entities with the root.
void buildTree(ScriptWorld& scripted) {
    EntityContext* entities = scripted.engine->getEntityContext();
    int made = 0;
    for (int i = 0; i < 127; ++i) {
        char name[32];
        std::snprintf(name, sizeof(name), "branch-%d", i);
        // A new entity holds no reference: the link to its parent holds it.
        Entity* branch = entities->createEntity(name);
        branch->attachTo(scripted.world->getRootEntity());
        ++made;
        for (int j = 0; j < 128 && made < 16382; ++j, ++made) {
            std::snprintf(name, sizeof(name), "leaf-%d-%d", i, j);
            entities->createEntity(name)->attachTo(branch);
        }
    }
}

const Entity* walk(const Entity& entity, uint32_t id) {
    for (const Entity& child : entity.getChildren()) {
        if (child.getId() == id) return &child;
        if (const Entity* found = walk(child, id)) return found;
    }
    return nullptr;
}

const char* const kLastLeaf = "leaf-126-126";

void BM_FindEntityFromLua(benchmark::State& state) {
    ScriptWorld scripted;
    buildTree(scripted);
    scripted.define(std::string("local name = '") + kLastLeaf + "' function step() found = world:findEntity(name) end");
    scripted.step();
    for (auto _ : state) scripted.step();
}
BENCHMARK(BM_FindEntityFromLua);

void BM_FindEntityRawWalk(benchmark::State& state) {
    ScriptWorld scripted;
    buildTree(scripted);
    const Entity* root = scripted.world->getRootEntity();
    if (walk(*root, hashName(kLastLeaf)) == nullptr) std::abort();
    for (auto _ : state) {
        const Entity* found = walk(*root, hashName(kLastLeaf));
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_FindEntityRawWalk);

constexpr const char* kPadName = "Vell Bench Pad";

// A virtual joystick attached while it lives; its device index is -1 when SDL refused it.
struct VirtualPad {
    VirtualPad() {
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return;
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = 6;
        desc.nbuttons = 12;
        desc.nhats = 1;
        desc.name = kPadName;
        device = SDL_JoystickAttachVirtualEx(&desc);
    }
    ~VirtualPad() {
        if (device >= 0) SDL_JoystickDetachVirtual(device);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    int device = -1;
};

void BM_JoyStateFromLua(benchmark::State& state) {
    VirtualPad pad;
    ScriptWorld scripted;
    DunmarkLinuxAppData record;
    DunmarkContextImpl shell(&record);
    DunmarkAppConfig config;
    config.joystickEnabled = true;
    shell.configure(config);
    const int32_t slot = shell.getJoysticks()->findSlot(kPadName);
    if (pad.device < 0 || slot < 0 || slot > 3) {
        skipUnavailable(state, "no virtual joystick in the first four slots");
        return;
    }
    scripted.engine->getInput()->setJoystickCallback(&shell, [](void* user, uint32_t index, JoystickState* out) {
        static_cast<DunmarkContext*>(user)->getJoystickState(index, out);
    });
    scripted.define("local slot = " + std::to_string(slot) +
                    " function step() world:updateJoyState(slot) joy = world:getJoyState(slot) end");
    // The collector runs as in a frame after the first one: the tables each call makes are
    // collected, so that the heap stays in the pages it has.
    scripted.scripts->gcStep();
    scripted.step();
    for (auto _ : state) scripted.step();
}
BENCHMARK(BM_JoyStateFromLua);

void BM_JoyStateRawSDL(benchmark::State& state) {
    VirtualPad pad;
    SDL_Joystick* joystick = pad.device >= 0 ? SDL_JoystickOpen(pad.device) : nullptr;
    if (joystick == nullptr) {
        state.SkipWithError("no virtual joystick");
        return;
    }
    int16_t axes[6];
    uint8_t buttons[12];
    uint8_t hat = 0;
    for (auto _ : state) {
        SDL_JoystickUpdate();
        for (int i = 0; i < 6; ++i) axes[i] = SDL_JoystickGetAxis(joystick, i);
        for (int i = 0; i < 12; ++i) buttons[i] = SDL_JoystickGetButton(joystick, i);
        hat = SDL_JoystickGetHat(joystick, 0);
        benchmark::DoNotOptimize(axes);
        benchmark::DoNotOptimize(buttons);
        benchmark::DoNotOptimize(hat);
    }
    SDL_JoystickClose(joystick);
}
BENCHMARK(BM_JoyStateRawSDL);

}  // namespace
