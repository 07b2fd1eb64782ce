#pragma once
// A scripted game in a temporary resources folder: an engine context with templates, the script
// API, the script component and its classes loaded from the fixture bundle (bytecode made by
// `luajit -b`), the component constants, and a real world whose entity trees are read from text.

#include "ScriptTestSupport.h"

#include "assets/Collective.h"
#include "core/Environment.h"
#include "core/FilePath.h"
#include "core/Hash.h"
#include "core/JSONDataTree.h"
#include "scene/ComponentManager.h"
#include "scene/Entity.h"
#include "scene/EntityContext.h"
#include "scene/EntityTree.h"
#include "scene/MessageDispatcher.h"
#include "scene/ScriptComponent.h"
#include "scene/SpatialComponent.h"
#include "scene/TemplateAsset.h"
#include "scene/VellContext.h"
#include "scene/World.h"
#include "script/LuaScriptObject.h"
#include "script/ScriptLoader.h"
#include "script/bindings/ScriptApi.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace vell::test {

// The class scripts of the scene bundle (tests/fixtures/script/scene).
inline const char* const kSceneChunks[] = {"Recorder.lb", "TickOnly.lb", "Quiet.lb", "Detacher.lb",
                                           "Pusher.lb",   "Reader.lb",   "AllTypes.lb", "Hook.lb"};

// A component type derived from nothing with a "visible" flag, standing in for drawables.
class VisibleProbe : public Component {
public:
    VisibleProbe(Entity* entity, uint32_t id, const char* name) : Component(entity, id, name) {}
    static uint32_t typeId() { return hashName("renderable"); }
    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "renderable"; }
    int32_t getRegistrationGroup() const override { return RegistrationIndependent; }
    void onRegister() override { setRegistered(); }
    void onUnregister() override { unregisterTicks(); }
    static Component* create(Entity* entity, uint32_t id, const char* name) { return new VisibleProbe(entity, id, name); }
};

class ScriptSceneFixture : public ScriptFixture {
protected:
    explicit ScriptSceneFixture(uint32_t runFlags = 0) {
        static TempDir documents;
        setenv("VELL_DOCUMENTS_DIR", documents.path().c_str(), 1);
        makeResources();
        core->environment()->setBasePath(FilePath(game.path().c_str()));
        engine = VellContext::create(core);
        PlatformSetup platform;
        platform.runFlags = runFlags;
        engine->setPlatform(platform);
        engine->getCollective()->loadAssetsConfig({}, FilePath("files-config.json"));
        TemplateAssetCreator::registerAssetCreator(core);

        registerScriptApi(*scripts);
        ComponentManager* components = engine->getComponentManager();
        SpatialComponent::registerType(*components);
        ScriptComponent::registerType(*components);
        components->beginType("RenderableProbe", static_cast<int32_t>(VisibleProbe::typeId()), 0);
        components->setFactory(&VisibleProbe::create);
        components->getCurrentTypeProperties()->addBool("visible", true);
        components->endType(static_cast<int32_t>(VisibleProbe::typeId()));
        loaded = loadScripts(core, scripts, components, engine->getScriptMetaRegistry(), "LuaBin", "LuaMeta",
                             "scripts.json");
        engine->finishRegistration();
        publishComponentConstants(*scripts, *components);

        world = World::create();
        WorldSetup setup;
        setup.services = engine->getSceneServices();
        setup.scripts = scripts;
        worldReady = world->init(setup);
        setGlobal("world", world->getScriptObject());
    }
    ~ScriptSceneFixture() override {
        World::free(world);
        // The script state closes before the asset service goes: a package still held by a script
        // withdraws its orders there when it is finalised.
        LuaScriptContext::destroy(scripts);
        scripts = nullptr;
        VellContext::destroy(engine);
    }

    // LuaBin with the bundle's chunks as `luajit -b` bytecode, LuaMeta and scripts.json, and the
    // asset configuration with templates.
    void makeResources() {
        namespace fs = std::filesystem;
        fs::create_directories(game.file("LuaBin"));
        for (const char* chunk : kSceneChunks)
            fs::copy_file(scriptBytecodePath(chunk), game.file(std::string("LuaBin/") + chunk));
        fs::copy(fixturePath("script/scene"), game.path(), fs::copy_options::recursive);
        writeGameFile("files-config.json", R"({"types": [{"id": "Template", "paths": [{"path": "templates",
            "extensions": [".json"], "type": "text", "flags": ["source"]}]}]})");
    }
    void writeGameFile(const std::string& relative, const std::string& content) {
        std::filesystem::path path = std::filesystem::path(game.path()) / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }

    // Reads the entity tree, attaches it below the world's root and constructs it; null on failure.
    Entity* addScene(const std::string& json, bool constructIt = true) {
        std::unique_ptr<JSONDataTree> tree(
            JSONDataTree::createFromText(json.data(), static_cast<uint32_t>(json.size()), "scene"));
        EXPECT_NE(tree, nullptr) << json;
        if (tree == nullptr) return nullptr;
        Entity* entity =
            importEntityTree(*engine->getSceneServices(), *tree, tree->findObject(tree->root(), "entity"), "scene");
        EXPECT_NE(entity, nullptr) << json;
        if (entity == nullptr) return nullptr;
        entity->attachTo(world->getRootEntity());
        entity->release();
        if (constructIt) {
            EXPECT_TRUE(entity->construct());
        }
        return entity;
    }

    // Makes the twin's table the global name (nil for null).
    void setGlobal(const char* name, ScriptObject* object) {
        if (object == nullptr)
            lua_pushnil(state);
        else
            lua_rawgeti(state, LUA_GLOBALSINDEX, static_cast<LuaScriptObject*>(object)->getTableReference());
        lua_setglobal(state, name);
    }
    void setEntityGlobal(const char* name, Entity* entity) {
        ASSERT_TRUE(entity->createScriptObject(scripts));
        setGlobal(name, entity->getScriptObject());
    }

    // Every report so far, one a line.
    std::string logText() const {
        std::string text;
        for (const LogRecord& record : logs.records()) text += record.module + ": " + record.message + "\n";
        return text;
    }

    // Probe records since the last call, joined by "; ".
    std::string takeRecords() {
        std::string text;
        for (const std::string& record : records()) text += (text.empty() ? "" : "; ") + record;
        records().clear();
        return text;
    }

    TempDir game;
    VellContext* engine = nullptr;
    World* world = nullptr;
    bool loaded = false;
    bool worldReady = false;
};

}  // namespace vell::test
