#pragma once
// A navigation scene: an engine context whose core runs the real task thread, the "Mesh" and
// "Template" asset types over a temporary game folder holding the ctmconv nav meshes, the spatial,
// script and navigation component types, the script API with the navigation classes and the
// Walker script class (bytecode made by `luajit -b`), a navigation manager registered as the
// service, and a world. frame() runs the application's frame order.

#include "NavTestSupport.h"
#include "ScriptTestSupport.h"
#include "WaitFor.h"

#include "assets/Collective.h"
#include "assets/formats/AssetCreators.h"
#include "core/CoreContext.h"
#include "core/Environment.h"
#include "core/FilePath.h"
#include "core/Hash.h"
#include "core/JSONDataTree.h"
#include "core/TaskManager.h"
#include "navigation/NavTileComponent.h"
#include "navigation/NavTileMeshComponent.h"
#include "navigation/NavigationComponent.h"
#include "scene/ComponentManager.h"
#include "scene/Entity.h"
#include "scene/EntityContext.h"
#include "scene/EntityTree.h"
#include "scene/EntityUtils.h"
#include "scene/ScriptComponent.h"
#include "scene/SpatialComponent.h"
#include "scene/TemplateAsset.h"
#include "scene/VellContext.h"
#include "scene/World.h"
#include "script/LuaScriptContext.h"
#include "script/LuaScriptObject.h"
#include "script/ScriptLoader.h"
#include "script/bindings/ScriptApi.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace vell::test {

class NavSceneFixture : public ::testing::Test {
protected:
    NavSceneFixture() {
        resetNavMeshLoadingCount();
        NavTileComponent::resetNextTileId();
        makeResources();
        core = CoreContext::create(CoreContextDesc{}, CoreContextWithTaskManager);
        core->environment()->setBasePath(FilePath(game.path().c_str()));
        previousHook = LuaScriptContext::setErrorHook(&NavSceneFixture::recordError, this);
        scripts = LuaScriptContext::create(core);
        state = scripts->getState();
        static const ScriptFunctionEntry probe[] = {{"record", &NavSceneFixture::probeRecord}, {nullptr, nullptr}};
        luaL_openlib(state, "Probe", reinterpret_cast<const luaL_Reg*>(probe), 0);
        lua_pop(state, 1);
        records().clear();

        engine = VellContext::create(core);
        engine->setPlatform(PlatformSetup{});
        engine->getCollective()->loadAssetsConfig({}, FilePath("files-config.json"));
        OuterAssetCreators outer;
        outer.templates = &TemplateAssetCreator::registerAssetCreator;
        registerAssetCreators(core, outer);

        registerScriptApi(*scripts);
        ComponentManager* components = engine->getComponentManager();
        SpatialComponent::registerType(*components);
        ScriptComponent::registerType(*components);
        NavTileMeshComponent::registerType(*components);
        NavTileComponent::registerType(*components);
        NavigationComponent::registerType(*components);
        loaded = loadScripts(core, scripts, components, engine->getScriptMetaRegistry(), "LuaBin", "LuaMeta",
                             "scripts.json");
        engine->finishRegistration();
        publishComponentConstants(*scripts, *components);

        manager = NavigationManager::create(engine);
        core->addService(hashName(NavigationManager::serviceName()), manager);

        world = World::create();
        WorldSetup setup;
        setup.services = engine->getSceneServices();
        setup.scripts = scripts;
        worldReady = world->init(setup);
        world->setFixedStep(16);
        setGlobal("world", world->getScriptObject());
    }
    ~NavSceneFixture() override {
        // The application's shutdown order: the world (its components leave the manager), the
        // manager, the task thread (cancelled completions let go of their assets), the engine.
        World::free(world);
        LuaScriptContext::destroy(scripts);
        core->removeService(hashName(NavigationManager::serviceName()));
        NavigationManager::destroy(manager);
        core->coreTaskManager()->stop();
        VellContext::destroy(engine);
        LuaScriptContext::setErrorHook(previousHook, nullptr);
        CoreContext::destroy(core);
    }

    void makeResources() {
        namespace fs = std::filesystem;
        fs::create_directories(game.file("meshes"));
        for (const auto& entry : fs::directory_iterator(fixturePath("navigation")))
            if (entry.path().extension() == ".ctm")
                fs::copy_file(entry.path(), game.file("meshes/" + entry.path().filename().string()));
        fs::create_directories(game.file("LuaBin"));
        fs::copy_file(scriptBytecodePath("Walker.lb"), game.file("LuaBin/Walker.lb"));
        fs::copy(fixturePath("navigation/scripts"), game.path(), fs::copy_options::recursive);
        writeGameFile("files-config.json", R"({"types": [
            {"id": "Mesh", "paths": [{"path": "meshes", "extensions": [".ctm"], "type": "binary", "flags": ["source"]}]},
            {"id": "Template", "paths": [{"path": "templates", "extensions": [".json"], "type": "text",
             "flags": ["source"]}]}]})");
    }
    void writeGameFile(const std::string& relative, const std::string& content) {
        std::filesystem::path path = std::filesystem::path(game.path()) / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }

    // The application's frame: engine update (task completions), navigation update and delivery,
    // then the world tick.
    void frame() {
        engine->update();
        manager->update();
        manager->deliverResults();
        ASSERT_TRUE(world->tick(16));
    }
    // Frames until no nav mesh is loading any more (the rasterisation runs on the task thread).
    void waitForMeshes() {
        ASSERT_TRUE(pollUntil([] { return !isNavMeshLoading(); }, [this] { frame(); }))
            << "nav meshes still loading";
    }

    Entity* addScene(const std::string& json) {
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
        EXPECT_TRUE(entity->construct());
        return entity;
    }
    // An entity from the template of that name, attached below the root and constructed.
    Entity* addTemplate(const char* name) {
        HashId key(name);
        Asset* asset = getAssetOfType(core, hashName("Template"), key);
        EXPECT_NE(asset, nullptr) << name;
        if (asset == nullptr) return nullptr;
        Entity* entity = static_cast<TemplateAsset*>(asset)->instantiate(name);
        asset->release();
        if (entity == nullptr) return nullptr;
        entity->attachTo(world->getRootEntity());
        entity->createScriptObject(scripts);
        EXPECT_TRUE(entity->construct());
        entity->release();
        return entity;
    }

    // A tile entity at the position (yaw about z in degrees) over the nav mesh, with extra
    // nav-tile properties as JSON attributes.
    static std::string tileEntity(const std::string& id, const std::string& position, const char* mesh = "flat4-raw",
                                  const std::string& tileProperties = "") {
        return R"({"id": ")" + id + R"(", "component": {"type": "spatial", "position": ")" + position +
               R"("}, "component": {"type": "nav-tile-mesh", "nav-mesh": ")" + mesh +
               R"("}, "component": {"type": "nav-tile")" + tileProperties + "}}";
    }

    static Entity* child(Entity* parent, const char* id) { return parent->getChildById(hashName(id)); }
    template <typename T>
    static T* componentOf(Entity* entity) {
        return static_cast<T*>(entity->getComponentByType(T::typeId()));
    }

    void setGlobal(const char* name, ScriptObject* object) {
        if (object == nullptr)
            lua_pushnil(state);
        else
            lua_rawgeti(state, LUA_GLOBALSINDEX, static_cast<LuaScriptObject*>(object)->getTableReference());
        lua_setglobal(state, name);
    }
    void setComponentGlobal(const char* name, Component* component) {
        ASSERT_TRUE(component->hasScriptObject() || component->createScriptObject());
        setGlobal(name, component->getScriptObject());
    }
    bool run(const std::string& code) {
        StaticDataStream stream(code.data(), static_cast<uint32_t>(code.size()));
        return scripts->runChunk(stream, "test");
    }
    std::string eval(const std::string& expression) {
        if (!run("__result = tostring(" + expression + ")")) return "<error>";
        lua_getglobal(state, "__result");
        std::string value = lua_tostring(state, -1) != nullptr ? lua_tostring(state, -1) : "<nil>";
        lua_pop(state, 1);
        return value;
    }
    std::string lastError() {
        std::string message = errors.empty() ? "" : errors.back().message;
        errors.clear();
        return message;
    }
    static std::vector<std::string>& records() {
        static std::vector<std::string> list;
        return list;
    }
    std::string takeRecords() {
        std::string out;
        for (const std::string& r : records()) out += (out.empty() ? "" : "; ") + r;
        records().clear();
        return out;
    }

    TempDir game;
    CoreContext* core = nullptr;
    VellContext* engine = nullptr;
    LuaScriptContext* scripts = nullptr;
    lua_State* state = nullptr;
    NavigationManager* manager = nullptr;
    World* world = nullptr;
    bool loaded = false;
    bool worldReady = false;
    std::vector<ScriptError> errors;
    LogCapture logs;

private:
    static void recordError(void* user, const char* message, const char* traceback) {
        static_cast<NavSceneFixture*>(user)->errors.push_back({message, traceback});
    }
    static int probeRecord(lua_State* s) {
        records().push_back(luaL_checkstring(s, 1));
        return 0;
    }
    ScriptErrorHook previousHook = nullptr;
};

}  // namespace vell::test
