// The game application's start-up: device configuration, variant tags, render targets, launcher
// choices and the failures that end the run.

#include "AppTestSupport.h"

#include "app/VellPlayerImpl.h"
#include "assets/AssetStorage.h"
#include "assets/AssetTypeData.h"
#include "assets/Collective.h"
#include "assets/formats/PRSAnimationAsset.h"
#include "audio/Audio.h"
#include "audio/AudioAssetCreators.h"
#include "components/MeshDataComponent.h"
#include "core/CoreContext.h"
#include "core/Hash.h"
#include "core/HashId.h"
#include "physics/bullet/BulletCollisionShapeManager.h"
#include "physics/bullet/BulletPhysicsWorld.h"
#include "render/DrawStyleAssetCreator.h"
#include "render/RenderTargetConfig.h"
#include "render/gl/GLRenderTargetSet.h"
#include "render/gl/GLRenderer.h"
#include "render/gl/GLShaderProgram.h"
#include "scene/Component.h"
#include "scene/ComponentManager.h"
#include "scene/Entity.h"
#include "scene/VellContext.h"
#include "scene/World.h"
#include "script/LuaScriptContext.h"
#include "script/LuaScriptObject.h"

#include <EGL/egl.h>
#include <gtest/gtest.h>

#include <lua.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace vell::test {
namespace {

// Builds players over altered copies of the game folder and checks what each stage of start-up
// leaves behind. Creation reads the configuration, configures the shell and builds the engine's
// services without touching GL; a bad configuration ends the run there. start loads scripts and
// scene, and setupRendering, which needs a current GL context, builds programs and render targets.
// Failures in scripts or scene only set a flag, and the first tick ends the run with the message.
// Changes to the folder, the density or the launcher choices therefore come before create.
class VellPlayerStartUpTest : public PlayerFixture {};

// One row of input and expected outcome. When fatal is set nothing after it is compared, so those
// rows fill the remaining columns with zeros and empty texts.
struct DeviceCase {
    const char* name;
    const char* deviceConfigs;  // the "device-configs" object
    float density;
    const char* fatal;  // the message the run ends with, or null
    uint64_t fixedStep;
    const char* detailLevel;
    float pixelsPerInch;
    const char* scaleTag;
};

TEST_F(VellPlayerStartUpTest, TheDeviceConfigurationChoosesStepDetailAndScale) {
    const char* const noDevice =
        "game-config.json has no device config for this machine: no entry of \"device-configs\" tagged \"mac\" or "
        "\"default\"";
    // An entry tagged "mac" wins over "default" even when it comes second, and "pc; mac" is read
    // as a list of tags. Without keys the step is 16, the detail "hires" and the base 72 pixels
    // per inch. The base is multiplied by the density: 100 * 1.49 = 149 and 72 * 1.5 = 108. The
    // scale tag changes at density 1.5, so 1.49 is still "scale-one". A scale factor is compared
    // as a number, not cut to a whole one: 1.0 passes, while 0.5 and 1.9 are refused.
    const DeviceCase cases[] = {
        {"mac over default", R"({"a": {"tags": "default", "fixed-step-ms": 20}, "b": {"tags": "pc; mac", "fixed-step-ms": 33}})",
         1.0f, nullptr, 33, "hires", 72.0f, "scale-one"},
        {"default only", R"({"a": {"tags": "default", "fixed-step-ms": 20, "detail-level": "lores"}})", 1.0f, nullptr,
         20, "lores", 72.0f, "scale-one"},
        {"neither", R"({"a": {"tags": "ipad"}})", 1.0f, noDevice, 0, "", 0.0f, ""},
        {"keyless at density 1", R"({"a": {"tags": "mac"}})", 1.0f, nullptr, 16, "hires", 72.0f, "scale-one"},
        {"keyless at density 2", R"({"a": {"tags": "mac"}})", 2.0f, nullptr, 16, "hires", 144.0f, "scale-two"},
        {"density 1.49", R"({"a": {"tags": "mac", "screen-pixels-per-inch": 100}})", 1.49f, nullptr, 16, "hires",
         149.0f, "scale-one"},
        {"density 1.5", R"({"a": {"tags": "mac"}})", 1.5f, nullptr, 16, "hires", 108.0f, "scale-two"},
        {"scale factor 0", R"({"a": {"tags": "mac", "screen-scale-factor": 0}})", 1.0f, nullptr, 16, "hires", 72.0f,
         "scale-one"},
        {"scale factor 1", R"({"a": {"tags": "mac", "screen-scale-factor": 1}})", 1.0f, nullptr, 16, "hires", 72.0f,
         "scale-one"},
        {"scale factor 1.0", R"({"a": {"tags": "mac", "screen-scale-factor": 1.0}})", 1.0f, nullptr, 16, "hires",
         72.0f, "scale-one"},
        {"scale factor 2", R"({"a": {"tags": "mac", "screen-scale-factor": 2}})", 1.0f,
         "game-config.json: Unsupported screen-scale-factor 2: it is 0 or 1", 0, "", 0.0f, ""},
        {"scale factor -1", R"({"a": {"tags": "mac", "screen-scale-factor": -1}})", 1.0f,
         "game-config.json: Unsupported screen-scale-factor -1: it is 0 or 1", 0, "", 0.0f, ""},
        {"scale factor 0.5", R"({"a": {"tags": "mac", "screen-scale-factor": 0.5}})", 1.0f,
         "game-config.json: Unsupported screen-scale-factor 0.5: it is 0 or 1", 0, "", 0.0f, ""},
        {"scale factor 1.9", R"({"a": {"tags": "mac", "screen-scale-factor": 1.9}})", 1.0f,
         "game-config.json: Unsupported screen-scale-factor 1.9: it is 0 or 1", 0, "", 0.0f, ""},
        {"scale factor as text", R"({"a": {"tags": "mac", "screen-scale-factor": "one"}})", 1.0f,
         "game-config.json: screen-scale-factor is not a number: it is 0 or 1", 0, "", 0.0f, ""},
    };
    for (const DeviceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is replaced as a whole, so a row sees no other key of the built game's
        // configuration.
        game.write("game-config.json", std::string(R"({"device-configs": )") + c.deviceConfigs + "}");
        shell.info.pixelDensity = c.density;
        if (c.fatal != nullptr) {
            EXPECT_FATAL(create(), c.fatal);
            continue;
        }
        // The player lives for one pass of the loop and is gone before the next row rewrites the
        // file.
        std::unique_ptr<VellPlayer> player = create();
        const VellPlayerImpl& impl = *player->impl();
        EXPECT_EQ(impl.fixedStepMs(), c.fixedStep);
        // The world has to run at the same step that the player read; both are checked because
        // each keeps its own value.
        EXPECT_EQ(impl.world()->getFixedStepMs(), c.fixedStep);
        EXPECT_STREQ(impl.detailLevel(), c.detailLevel);
        EXPECT_FLOAT_EQ(impl.pixelsPerInch(), c.pixelsPerInch);
        // The whole list is compared, so the order counts too: detail level, "osx", "packed",
        // scale tag. The keyless row at density 2 gives hires, osx, packed, scale-two.
        EXPECT_EQ(impl.variantTags(), (std::vector<std::string>{c.detailLevel, "osx", "packed", c.scaleTag}));
        EXPECT_FALSE(shell.config.joystickEnabled);
    }
}

TEST_F(VellPlayerStartUpTest, AMissingOrBrokenGameConfigEndsTheRun) {
    game.remove("game-config.json");
    EXPECT_FATAL(create(), "Game config file error!");
    // This puts the removed file back, but with JSON that stops after the colon. A missing file
    // and an unreadable one end in the same message.
    game.write("game-config.json", "{\"device-configs\": ");
    EXPECT_FATAL(create(), "Game config file error!");
}

TEST_F(VellPlayerStartUpTest, ConfiguresTheShellAndRegistersItsListeners) {
    std::unique_ptr<VellPlayer> player = create();
    // Creation alone has to have called configure; neither start nor setupRendering has run yet.
    ASSERT_TRUE(shell.configured);
    EXPECT_STREQ(shell.config.title, "Glimmerfen");
    EXPECT_EQ(shell.config.minimumWidth, 860u);
    EXPECT_EQ(shell.config.minimumHeight, 640u);
    EXPECT_STREQ(shell.config.cursorImageName, "Cursor");
    EXPECT_EQ(shell.config.cursorHotSpotX, 11);
    EXPECT_EQ(shell.config.cursorHotSpotY, 10);
    EXPECT_EQ(shell.config.swapInterval, 1);
    EXPECT_FALSE(shell.config.startWithoutLauncher);
    // One player object serves as all three listeners. With several bases their addresses can
    // differ, so each comparison casts to the base that the shell was given.
    EXPECT_EQ(shell.touch, static_cast<DunmarkTouchInterface*>(player.get()));
    EXPECT_EQ(shell.mouse, static_cast<DunmarkMouseInterface*>(player.get()));
    EXPECT_EQ(shell.keyboard, static_cast<DunmarkKeyboardInterface*>(player.get()));
}

// One row of the target list. An empty expected list means that the player ends up with no targets
// at all.
struct TargetCase {
    const char* name;
    const char* configs;  // the "render-target-configs" list
    std::vector<RenderTargetConfig> expected;
};

TEST_F(VellPlayerStartUpTest, RenderTargetsComeFromThisMachinesEntryOnce) {
    // Unlike a device config, a target entry tagged "default" is not taken for this machine, so
    // the first row gives none. A fixed size without numbers is 256 by 256. An unknown type
    // becomes TargetNone but keeps its slot, so "rt1" remains the second target. Left-out keys
    // mean colour with depth, relative size, ratio 1 and linear filtering.
    const TargetCase cases[] = {
        {"default only", R"([{"tags": "default", "num-render-targets": 1, "rt0": {}}])", {}},
        {"fixed size without sizes", R"([{"tags": "mac", "num-render-targets": 1, "rt0": {"scale-mode": "fixed"}}])",
         {{TargetColourDepth, TargetSizeAbsolute, 1.0f, 256, 256, true}}},
        {"unknown type", R"([{"tags": "mac", "num-render-targets": 2, "rt0": {"type": "hdr"},
                              "rt1": {"scale-ratio": 0.5, "filtering": false}}])",
         {{TargetNone, TargetSizeRelative, 1.0f, 0, 0, true}, {TargetColourDepth, TargetSizeRelative, 0.5f, 0, 0, false}}},
    };
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The device entry has to be there as well, since creation ends the run when no device
        // config matches.
        game.write("game-config.json",
                   std::string(R"({"device-configs": {"a": {"tags": "mac"}}, "render-target-configs": )") + c.configs + "}");
        std::unique_ptr<VellPlayer> player = create();
        player->setupRendering();
        const VellPlayerImpl& impl = *player->impl();
        // The count is asserted because the loop below indexes the descriptions by the expected
        // size.
        ASSERT_EQ(impl.renderTargetCount(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const RenderTargetConfig& got = impl.renderTargetDescs()[i];
            const RenderTargetConfig& want = c.expected[i];
            EXPECT_EQ(got.kind, want.kind) << i;
            EXPECT_EQ(got.sizeMode, want.sizeMode) << i;
            EXPECT_FLOAT_EQ(got.scaleRatio, want.scaleRatio) << i;
            // The zeros in the rows for relative targets are fillers: such a target is described
            // by its ratio, so width and height are compared only for absolute ones.
            if (want.sizeMode == TargetSizeAbsolute) {
                EXPECT_EQ(got.width, want.width) << i;
                EXPECT_EQ(got.height, want.height) << i;
            }
            EXPECT_EQ(got.linearFiltering, want.linearFiltering) << i;
        }
    }
}

TEST_F(VellPlayerStartUpTest, LauncherChoicesSetTextureQualityAndExtraParameters) {
    // Both choices change together: pass 0 asks for texture quality 1 and no extra parameters,
    // pass 1 for quality 2 and "bloom-enabled". A fixed value for either would fail one of the
    // passes.
    for (uint32_t postProcessing : {0u, 1u}) {
        shell.choices.postProcessing = postProcessing;
        shell.choices.textureQuality = 1 + postProcessing;
        std::unique_ptr<VellPlayer> player = create();
        player->setupRendering();
        EXPECT_STREQ(player->impl()->engineContext()->getSystemInfo().extraParams,
                     postProcessing == 1 ? "bloom-enabled" : "");
        EXPECT_EQ(player->impl()->engineContext()->getRenderer()->getTextureQuality(), int32_t(1 + postProcessing));
    }
}

TEST_F(VellPlayerStartUpTest, CreatesTheTargetSetAndTheGLRendererOverItWithoutCallingGL) {
    std::unique_ptr<VellPlayer> player;
    {
        // Creation may run before any GL context is current.
        GLCallRecorder recorder;
        player = create();
        // The message after << is evaluated only when the expectation fails, and then the list has
        // a first element to show.
        EXPECT_TRUE(recorder.calls().empty()) << recorder.calls().front();
    }
    const VellContext& engine = *player->impl()->engineContext();
    // The dynamic casts are themselves the test that the GL classes were created; elsewhere in
    // these tests the type is taken as given and cast statically.
    auto* renderer = dynamic_cast<GLRenderer*>(engine.getRenderer());
    ASSERT_NE(renderer, nullptr);
    auto* targets = dynamic_cast<GLRenderTargetSet*>(engine.getRenderTargets());
    ASSERT_NE(targets, nullptr);
    // The renderer must draw through the very set that the engine hands out, otherwise the two
    // would track bindings separately.
    EXPECT_EQ(renderer->renderTargets(), targets);
    EXPECT_EQ(renderer->coreContext(), player->impl()->coreContext());
    // Both objects exist but are still empty: targets and programs wait for setupRendering, the
    // first step that may call GL.
    EXPECT_EQ(targets->targetCount(), 0u);
    EXPECT_EQ(renderer->builtInProgram(), nullptr);
    EXPECT_EQ(engine.getDebug3DProgram(), nullptr);
}

TEST_F(VellPlayerStartUpTest, SettingUpRenderingBuildsProgramsAndStateAndConfiguresTheTargetsOnce) {
    game.write("game-config.json", R"({"device-configs": {"a": {"tags": "mac"}}, "render-target-configs":
        [{"tags": "mac", "num-render-targets": 1, "rt0": {"scale-mode": "fixed", "width": 32, "height": 16}}]})");
    std::unique_ptr<VellPlayer> player = create();
    const VellContext& engine = *player->impl()->engineContext();
    auto& renderer = static_cast<GLRenderer&>(*engine.getRenderer());
    auto& targets = static_cast<GLRenderTargetSet&>(*engine.getRenderTargets());
    // Culling is switched off first so that finding it on afterwards proves that the set-up
    // applied the default state.
    gl().glDisable(GL_CULL_FACE);
    player->setupRendering();
    // The debug line programs wait for their first use.
    EXPECT_EQ(engine.getDebug3DProgram(), nullptr);
    EXPECT_EQ(engine.getDebug2DProgram(), nullptr);
    const GLShaderProgram* builtIn = renderer.builtInProgram();
    // The pointer is kept for the comparison after the second set-up, where a rebuilt program
    // would show as a different one.
    EXPECT_NE(builtIn, nullptr);
    EXPECT_TRUE(gl().glIsEnabled(GL_CULL_FACE));  // initGL's default state
    ASSERT_EQ(targets.targetCount(), 1u);
    // Index 0 is the screen and configured targets count from 1, so "rt0" is target 1 here.
    ASSERT_TRUE(targets.bindTarget(1, 0, 0, 0, 0, 0));
    EXPECT_EQ(targets.getTargetInfo(1).width, 32u);
    targets.bindTarget(0, 0, 0, 0, 0, 0);

    // A later set-up (a new GL view) leaves the targets and the programs as they are.
    GLCallRecorder recorder;
    player->setupRendering();
    // The recorder was made after the first set-up, so these counts cover the second one alone.
    EXPECT_EQ(recorder.count("glGenFramebuffers"), 0u);
    EXPECT_EQ(recorder.count("glCreateProgram"), 0u);
    EXPECT_EQ(renderer.builtInProgram(), builtIn);
    EXPECT_EQ(targets.targetCount(), 1u);
}

// Whether a name is a GL object now, asked of the driver directly (the engine's table has no such
// queries).
bool isGLObject(const char* query, uint32_t name) {
    // eglGetProcAddress returns an untyped function pointer, so it is cast to the shape that the
    // glIs... queries share: a name in, a GL boolean out. The answer holds for the context that is
    // current at the call.
    auto is = reinterpret_cast<unsigned char (*)(uint32_t)>(eglGetProcAddress(query));
    return is(name) != 0;
}

TEST_F(VellPlayerStartUpTest, DestroyingThePlayerDeletesTheTargetsGLObjects) {
    // A colour target and the shadow map's depth target, as the game configures them.
    game.write("game-config.json", R"({"device-configs": {"a": {"tags": "mac"}}, "render-target-configs":
        [{"tags": "mac", "num-render-targets": 2, "rt0": {"scale-mode": "absolute", "width": 32, "height": 16},
          "rt1": {"type": "depth", "scale-mode": "absolute", "width": 64, "height": 64}}]})");
    std::unique_ptr<VellPlayer> player = create();
    auto& targets = static_cast<GLRenderTargetSet&>(*player->impl()->engineContext()->getRenderTargets());
    player->setupRendering();
    ASSERT_EQ(targets.targetCount(), 2u);
    // The names are copied out because the target set is destroyed together with the player, while
    // the names are needed afterwards.
    std::vector<uint32_t> framebuffers;
    std::vector<uint32_t> textures;
    for (uint32_t target : {1u, 2u}) {
        // GL does not count a generated frame buffer name as an object until it has been bound
        // once, so each target is bound before its names are queried.
        ASSERT_TRUE(targets.bindTarget(uint8_t(target), 0, 0, 0, 0, 0)) << target;
        framebuffers.push_back(targets.framebuffer(target));
        textures.push_back(targets.getTargetInfo(target).texture);
    }
    targets.bindTarget(0, 0, 0, 0, 0, 0);
    for (size_t i = 0; i < framebuffers.size(); ++i) {
        // Checking that the objects exist now gives the later check its meaning; a name that never
        // was an object would pass that one too.
        ASSERT_TRUE(isGLObject("glIsFramebuffer", framebuffers[i])) << i;
        ASSERT_TRUE(isGLObject("glIsTexture", textures[i])) << i;
    }

    player.reset();
    // Only the copied names are used from here on. The test's GL context outlives the player, so
    // the driver can still be asked.
    for (size_t i = 0; i < framebuffers.size(); ++i) {
        EXPECT_FALSE(isGLObject("glIsFramebuffer", framebuffers[i])) << "target " << i + 1 << " kept its frame buffer";
        EXPECT_FALSE(isGLObject("glIsTexture", textures[i])) << "target " << i + 1 << " kept its texture";
    }
}

TEST_F(VellPlayerStartUpTest, ScriptOrSceneFailuresEndTheRunAtTheFirstFrame) {
    struct Case {
        const char* name;
        const char* file;
        const char* content;  // null removes the file
    };
    // Each row breaks a different stage: the script list cannot be parsed, a script raises an
    // error as it runs, or the scene's template is absent.
    const Case cases[] = {
        {"broken scripts.json", "scripts.json", "{\"includes\": "},
        {"a script that fails", "LuaBin/Main.lb", "error('no start')"},
        {"no start template", "templates/start.json", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own copy of the game, since damage done to the fixture's folder would
        // carry over into the next case.
        GameFolder folder;
        if (c.content != nullptr) folder.write(c.file, c.content);
        else folder.remove(c.file);
        // create() would use the fixture's folder, so the player is made directly over this one.
        // The folder is declared first and so outlives the player.
        std::unique_ptr<VellPlayer> player(VellPlayer::create(&shell, folder.path().c_str()));
        player->start();
        player->setupRendering();
        // start and setupRendering return normally and leave only the flag; the message that ends
        // the run comes from the tick.
        EXPECT_TRUE(player->impl()->hasFatalError());
        EXPECT_FATAL(player->tick(16), "The game stopped on a fatal error");
    }
}

TEST_F(VellPlayerStartUpTest, RegistersTheComponentTypesInTheirOrder) {
    std::unique_ptr<VellPlayer> player = create();
    const ComponentManager& components = *player->impl()->engineContext()->getComponentManager();
    // The table's order; a fresh registry hands out its records in address order, so the records'
    // addresses tell the order of registration.
    const char* const keys[] = {"spatial", "spatial-animation", "script", "material", "rt-material",
                                "text-material", "mesh-data", "mesh-asset", "gen-rock-mesh", "renderable",
                                "static-mesh", "skinned-mesh", "image", "text-data", "billboard", "chain",
                                "particle-system", "particle-emitter", "font-asset", "background-control", "skybox",
                                "look-at", "camera", "light-emitter", "omni-light", "dir-light", "light-animator",
                                "sound", "spatial-sound", "listener", "bone-spatial", "skeletal-animation",
                                "path-animation", "path", "collision", "physics", "point-constraint",
                                "hinge-constraint", "slider-constraint", "character", "nav-base", "nav-tile",
                                "nav-tile-mesh", "navigation", "audio-player"};
    const ComponentTypeInfo* previous = nullptr;
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        const ComponentTypeInfo* type = components.getType(NamedId(key).id);
        ASSERT_NE(type, nullptr);
        // The first key has nothing to be compared with. From then on each record must lie above
        // the one before it, so "spatial-animation" has to come after "spatial".
        if (previous != nullptr) {
            EXPECT_LT(previous, type);
        }
        previous = type;
    }
    // This key has no component type behind it, which also shows that hasType does not simply say
    // yes to a name.
    EXPECT_FALSE(components.hasType(NamedId("animation-controller").id));
}

// Scripts ask for the base of the navigation components by its class, and get the agents and the
// tiles, not the tile meshes.
TEST_F(VellPlayerStartUpTest, ScriptsQueryTheNavigationComponentsByTheirBase) {
    // The walker carries the agent and the pad carries a tile together with its tile mesh, so the
    // query has something that it must leave out.
    game.write("templates/start.json", R"({"entity": {"id": "start", "component": {"type": "spatial"},
        "entity": {"id": "walker", "component": {"type": "spatial"}, "component": {"type": "navigation"}},
        "entity": {"id": "pad", "component": {"type": "spatial"},
            "component": {"type": "nav-tile-mesh", "nav-mesh": "guard-tile"}, "component": {"type": "nav-tile"}}}})");
    std::unique_ptr<VellPlayer> player = create();
    player->start();
    // The scene is already loaded after start, so this test needs no setupRendering.
    ASSERT_FALSE(player->impl()->hasFatalError());
    World& world = *player->impl()->world();
    lua_State* state = static_cast<LuaScriptContext*>(world.getScriptContext())->getState();
    lua_getglobal(state, "NavBaseComponent");
    // Reading a field of nil would raise a Lua error outside a protected call, so the class table
    // is asserted before TYPE is read.
    ASSERT_TRUE(lua_istable(state, -1)) << "no NavBaseComponent class";
    lua_getfield(state, -1, "TYPE");
    // The class carries its type id as a light userdata, that is, the hashed name itself in a
    // pointer's place. It is compared by value and never followed.
    EXPECT_EQ(lua_touserdata(state, -1), reinterpret_cast<void*>(uintptr_t{NamedId("nav-base").id}));
    // Takes both TYPE and the class table off the stack.
    lua_pop(state, 2);

    Entity* scene = world.getRootEntity()->getChildByIndex(0);
    // Publishes a script object's table as a Lua global. A null object is reported by name and
    // leaves the global unset.
    auto setGlobal = [&](const char* name, ScriptObject* object) {
        ASSERT_NE(object, nullptr) << name;
        static_cast<LuaScriptObject*>(object)->pushTable(state);
        lua_setglobal(state, name);
    };
    // Finds a component of a named child and returns its script object, making one only if there
    // is none yet. A second one would break the table comparison in the query. A missing component
    // gives null, which setGlobal reports.
    auto componentObject = [&](const char* entity, const char* type) {
        Component* component = scene->getChildById(hashName(entity))->getComponentByType(NamedId(type).id);
        if (component != nullptr && !component->hasScriptObject()) component->createScriptObject();
        return component != nullptr ? component->getScriptObject() : nullptr;
    };
    setGlobal("scene", scene->getScriptObject());
    setGlobal("agent", componentObject("walker", "navigation"));
    setGlobal("tile", componentObject("pad", "nav-tile"));
    // The answer packs three results into one text: the count, then whether the agent is first and
    // the tile second, in the order of their entities in the scene. A tile mesh counted by mistake
    // would make it 3.
    const std::string query = R"(local found = scene:getAllComponentsInheritedFromRecursive(NavBaseComponent.TYPE)
        answer = #found .. ' ' .. tostring(found[1] == agent) .. ' ' .. tostring(found[2] == tile))";
    ASSERT_EQ(luaL_dostring(state, query.c_str()), 0) << lua_tostring(state, -1);
    lua_getglobal(state, "answer");
    EXPECT_STREQ(lua_tostring(state, -1), "2 true true");
    lua_pop(state, 1);
}

TEST_F(VellPlayerStartUpTest, CreatorsOfDeclaredTypesOnlyTakeTheirSlots) {
    // A game that declares none of these types gets no creators for them.
    const std::string files = readAll(game.dir.file("files-config.json"));
    // An empty list of types replaces the game's own; the original text was read beforehand so
    // that it can be written back.
    game.write("files-config.json", R"({"types": []})");
    {
        // The block ends this player before the configuration is restored and the second one is
        // created.
        std::unique_ptr<VellPlayer> player = create();
        const AssetStorage& storage = *player->impl()->engineContext()->getCollective()->storage();
        for (const char* type : {"PRSAnimation", "Audio", "DrawStyle"})
            EXPECT_FALSE(storage.hasAssetType(NamedId(type).id)) << type;
    }
    // The built game declares them all.
    game.write("files-config.json", files);
    std::unique_ptr<VellPlayer> player = create();
    const AssetStorage& storage = *player->impl()->engineContext()->getCollective()->storage();
    struct Slot {
        const char* type;
        std::vector<const std::type_info*> creators;  // in the order they are tried
    };
    // Position matters for "Audio": the WAV creator has to stand before the OGG one.
    const Slot slots[] = {
        {"DrawStyle", {&typeid(DrawStyleAssetCreator)}},
        {"PRSAnimation", {&typeid(PRSAnimationAssetCreator)}},
        {"Audio", {&typeid(WAVAudioAssetCreator), &typeid(OGGAudioAssetCreator)}},
    };
    for (const Slot& slot : slots) {
        SCOPED_TRACE(slot.type);
        const AssetTypeData* data = storage.typeData(NamedId(slot.type).id);
        ASSERT_NE(data, nullptr);
        // The exact count is asserted first, which rules out extra creators and keeps the indexing
        // below within both lists.
        ASSERT_EQ(data->creators().size(), slot.creators.size());
        for (size_t i = 0; i < slot.creators.size(); ++i) {
            // typeid gives the object's real class only when applied to the object itself, not to
            // a pointer, hence the reference.
            const AssetCreator& creator = *data->creators()[i];
            EXPECT_EQ(typeid(creator), *slot.creators[i]);
        }
    }
}

TEST_F(VellPlayerStartUpTest, BuildsThePhysicsWorldAndTheSoundServices) {
    std::unique_ptr<VellPlayer> player = create();
    const VellPlayerImpl& impl = *player->impl();
    auto* physics = dynamic_cast<BulletPhysicsWorld*>(impl.physicsWorld());
    ASSERT_NE(physics, nullptr);
    // The world must hold the same physics object as the player, not one of its own.
    EXPECT_EQ(impl.world()->getPhysicsWorld(), impl.physicsWorld());
    // "mesh" shapes read the mesh-data components' meshes.
    EXPECT_EQ(physics->getShapeManager().getMeshAccessor(), &MeshDataComponent::meshOf);
    CoreContext& core = *impl.coreContext();
    // Services are found by their hashed names, and they are already registered after creation,
    // before start.
    EXPECT_NE(core.findService(NamedId("AudioPlayerFactory").id), nullptr);
    Audio* audio = impl.engineContext()->getAudio();
    ASSERT_NE(audio, nullptr);
    // The engine's audio and the registered service have to be one object, so both ways of
    // reaching it lead to the same state.
    EXPECT_EQ(core.findService(NamedId("AudioManager").id), audio);
    player->start();
    player->setupRendering();
    EXPECT_FALSE(impl.hasFatalError());
    // A full frame has to run with these services in place, here over the null sound output.
    EXPECT_TRUE(player->tick(16));
}

TEST_F(VellPlayerStartUpTest, TheStartSceneHangsUnderTheWorldsRoot) {
    std::unique_ptr<VellPlayer> player = create();
    player->start();
    player->setupRendering();
    EXPECT_FALSE(player->impl()->hasFatalError());
    const Entity* root = player->impl()->world()->getRootEntity();
    // Exactly one child: other tests reach the scene with getChildByIndex(0) and depend on this.
    ASSERT_EQ(root->getNumChildren(), 1u);
    EXPECT_STREQ(root->getChildByIndex(0)->getName(), "scene-root");
    EXPECT_TRUE(player->tick(16));
}

}  // namespace
}  // namespace vell::test
