#pragma once
// What the scripted-scene fixtures share: a temporary game folder, an engine context over it, the
// script API with the spatial and script component types, the fixture's own types and the script
// classes of the folder's scripts.json, the component constants, and a world stepping with the
// script context whose twin is the global "world". Entity trees are read from text and attached
// below the world's root. A fixture fills the folder, then calls createEngine, registerTypes and
// createWorld in that order.

#include "ScriptTestSupport.h"

#include "core/Environment.h"
#include "core/FilePath.h"
#include "core/JSONDataTree.h"
#include "scene/ComponentManager.h"
#include "scene/Entity.h"
#include "scene/EntityTree.h"
#include "scene/ScriptComponent.h"
#include "scene/SpatialComponent.h"
#include "scene/VellContext.h"
#include "scene/World.h"
#include "script/ScriptLoader.h"
#include "script/bindings/ScriptApi.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace vell::test {

class ScriptSceneBase : public ScriptFixture {
protected:
    explicit ScriptSceneBase(uint32_t coreFlags = 0) : ScriptFixture(coreFlags) {
        static TempDir documents;
        setenv("VELL_DOCUMENTS_DIR", documents.path().c_str(), 1);
    }
    ~ScriptSceneBase() override {
        closeWorldAndScripts();
        if (engine != nullptr) VellContext::destroy(engine);
    }

    // The engine context over the game folder.
    void createEngine() {
        core->environment()->setBasePath(FilePath(game.path().c_str()));
        engine = VellContext::create(core);
    }
    // The script API, the spatial and script types, then those registerMore adds, the script
    // classes of scripts.json (loaded says whether they loaded), the end of registration and the
    // component constants.
    template <typename RegisterMore>
    void registerTypes(RegisterMore registerMore) {
        registerScriptApi(*scripts);
        ComponentManager* components = engine->getComponentManager();
        SpatialComponent::registerType(*components);
        ScriptComponent::registerType(*components);
        registerMore(*components);
        loaded = loadScripts(core, scripts, components, engine->getScriptMetaRegistry(), "LuaBin", "LuaMeta",
                             "scripts.json");
        engine->finishRegistration();
        publishComponentConstants(*scripts, *components);
    }
    // The world with the engine's services, the script context and the rest of setup (worldReady
    // says whether it started); its twin becomes the global "world".
    void createWorld(WorldSetup setup) {
        world = World::create();
        setup.services = engine->getSceneServices();
        setup.scripts = scripts;
        worldReady = world->init(setup);
        setGlobal("world", world->getScriptObject());
    }
    // Frees the world, then closes the script state: a package or request still held by a script
    // withdraws its orders when it is finalised, while the services it withdraws from still live.
    // A fixture that owns such services calls it first in its destructor and frees them after.
    void closeWorldAndScripts() {
        if (world != nullptr) World::free(world);
        world = nullptr;
        if (scripts != nullptr) LuaScriptContext::destroy(scripts);
        scripts = nullptr;
    }

    void writeGameFile(const std::string& relative, const std::string& content) {
        std::filesystem::path path = std::filesystem::path(game.path()) / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }

    // Reads the entity tree, attaches it below the world's root and constructs it (expecting
    // success) unless told not to; null on failure.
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

    void setEntityGlobal(const char* name, Entity* entity) {
        ASSERT_TRUE(entity->createScriptObject(scripts));
        setGlobal(name, entity->getScriptObject());
    }

    TempDir game;
    VellContext* engine = nullptr;
    World* world = nullptr;
    bool loaded = false;
    bool worldReady = false;
};

}  // namespace vell::test
