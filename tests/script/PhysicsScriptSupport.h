#pragma once
// A scripted world with physics: an engine context with the spatial, script, collision and physics
// types, the script classes of the physics tests (bytecode made by `luajit -b`) as component
// types, the script API with the component constants, a Bullet world and a World stepping it.
// Entity trees are read from text and attached below the world's root.

#include "ScriptTestSupport.h"

#include "core/Environment.h"
#include "core/FilePath.h"
#include "core/JSONDataTree.h"
#include "physics/bullet/BulletCollisionComponent.h"
#include "physics/bullet/BulletPhysicsComponent.h"
#include "physics/bullet/BulletPhysicsWorld.h"
#include "scene/ComponentManager.h"
#include "scene/Entity.h"
#include "scene/EntityTree.h"
#include "scene/ScriptComponent.h"
#include "scene/SpatialComponent.h"
#include "scene/VellContext.h"
#include "scene/World.h"
#include "script/ScriptLoader.h"
#include "script/bindings/ScriptApi.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace vell::test {

class PhysicsScriptFixture : public ScriptFixture {
protected:
    // extraTypes registers more component types before the script classes; without physics the
    // World gets no physics world.
    explicit PhysicsScriptFixture(void (*extraTypes)(ComponentManager&) = nullptr, bool withPhysics = true) {
        namespace fs = std::filesystem;
        static TempDir documents;
        setenv("VELL_DOCUMENTS_DIR", documents.path().c_str(), 1);
        fs::create_directories(game.file("LuaBin"));
        std::string includes;
        for (const char* name : {"PhysicsSensor", "EnterOnly"}) {
            fs::copy_file(scriptBytecodePath(std::string(name) + ".lb"), game.file(std::string("LuaBin/") + name + ".lb"));
            includes += std::string(includes.empty() ? "" : ", ") + R"("include": { "id": ")" + name + R"(" })";
        }
        std::ofstream(game.file("scripts.json")) << R"({"includes": {)" << includes << "}}";
        core->environment()->setBasePath(FilePath(game.path().c_str()));
        engine = VellContext::create(core);

        registerScriptApi(*scripts);
        ComponentManager* components = engine->getComponentManager();
        SpatialComponent::registerType(*components);
        ScriptComponent::registerType(*components);
        BulletCollisionComponent::registerType(*components);
        BulletPhysicsComponent::registerType(*components);
        if (extraTypes != nullptr) extraTypes(*components);
        loaded = loadScripts(core, scripts, components, engine->getScriptMetaRegistry(), "LuaBin", "LuaMeta",
                             "scripts.json");
        engine->finishRegistration();
        publishComponentConstants(*scripts, *components);

        physics = std::make_unique<BulletPhysicsWorld>(*engine);
        world = World::create();
        WorldSetup setup;
        setup.services = engine->getSceneServices();
        setup.scripts = scripts;
        setup.physics = withPhysics ? physics.get() : nullptr;
        worldReady = world->init(setup);
        setGlobal("world", world->getScriptObject());
    }
    ~PhysicsScriptFixture() override {
        World::free(world);
        // Scripts go before the physics world: finalised requests withdraw their queued tests.
        LuaScriptContext::destroy(scripts);
        scripts = nullptr;
        physics.reset();
        VellContext::destroy(engine);
    }

    // Reads the entity tree, attaches it below the world's root and constructs it (expecting
    // success unless told otherwise).
    Entity* addScene(const std::string& json, bool expectConstructed = true) {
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
        const bool constructed = entity->construct();
        if (expectConstructed) {
            EXPECT_TRUE(constructed);
        }
        return entity;
    }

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

    // Probe records since the last call.
    std::vector<std::string> takeRecords() {
        std::vector<std::string> out = records();
        records().clear();
        return out;
    }

    // One fixed step of the world (16 ms by default).
    bool fixedStep() { return world->tick(16); }

    TempDir game;
    VellContext* engine = nullptr;
    std::unique_ptr<BulletPhysicsWorld> physics;
    World* world = nullptr;
    bool loaded = false;
    bool worldReady = false;
};

}  // namespace vell::test
