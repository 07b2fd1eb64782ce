#pragma once
// A navigation scene: an engine context whose core runs the real task thread, the "Mesh" and
// "Template" asset types over a temporary game folder holding the ctmconv nav meshes, the spatial,
// script and navigation component types, the script API with the navigation classes and the
// Walker and Hook script classes (bytecode made by `luajit -b`), a navigation manager registered
// as the service, and a world. frame() runs the application's frame order.

#include "NavTestSupport.h"
#include "ScriptSceneBase.h"
#include "WaitFor.h"

#include "assets/Collective.h"
#include "assets/formats/AssetCreators.h"
#include "core/CoreContext.h"
#include "core/FilePath.h"
#include "core/Hash.h"
#include "core/TaskManager.h"
#include "navigation/NavTileComponent.h"
#include "navigation/NavTileMeshComponent.h"
#include "navigation/NavigationComponent.h"
#include "scene/ComponentManager.h"
#include "scene/Entity.h"
#include "scene/EntityContext.h"
#include "scene/EntityUtils.h"
#include "scene/TemplateAsset.h"
#include "scene/VellContext.h"
#include "scene/World.h"

#include <filesystem>
#include <string>

namespace vell::test {

class NavSceneFixture : public ScriptSceneBase {
protected:
    NavSceneFixture() : ScriptSceneBase(CoreContextWithTaskManager) {
        resetNavMeshLoadingCount();
        NavTileComponent::resetNextTileId();
        makeResources();
        createEngine();
        engine->setPlatform(PlatformSetup{});
        engine->getCollective()->loadAssetsConfig({}, FilePath("files-config.json"));
        OuterAssetCreators outer;
        outer.templates = &TemplateAssetCreator::registerAssetCreator;
        registerAssetCreators(core, outer);

        registerTypes([](ComponentManager& components) {
            NavTileMeshComponent::registerType(components);
            NavTileComponent::registerType(components);
            NavigationComponent::registerType(components);
        });

        manager = NavigationManager::create(engine);
        core->addService(hashName(NavigationManager::serviceName()), manager);

        createWorld(WorldSetup{});
        world->setFixedStep(16);
    }
    ~NavSceneFixture() override {
        // The application's shutdown order: the world (its components leave the manager), the
        // manager, the task thread (cancelled completions let go of their assets), the engine.
        closeWorldAndScripts();
        core->removeService(hashName(NavigationManager::serviceName()));
        NavigationManager::destroy(manager);
        core->coreTaskManager()->stop();
    }

    void makeResources() {
        namespace fs = std::filesystem;
        fs::create_directories(game.file("meshes"));
        for (const auto& entry : fs::directory_iterator(fixturePath("navigation")))
            if (entry.path().extension() == ".ctm")
                fs::copy_file(entry.path(), game.file("meshes/" + entry.path().filename().string()));
        fs::create_directories(game.file("LuaBin"));
        for (const char* chunk : {"Walker.lb", "Hook.lb"})
            fs::copy_file(scriptBytecodePath(chunk), game.file(std::string("LuaBin/") + chunk));
        fs::copy(fixturePath("navigation/scripts"), game.path(), fs::copy_options::recursive);
        writeGameFile("files-config.json", R"({"types": [
            {"id": "Mesh", "paths": [{"path": "meshes", "extensions": [".ctm"], "type": "binary", "flags": ["source"]}]},
            {"id": "Template", "paths": [{"path": "templates", "extensions": [".json"], "type": "text",
             "flags": ["source"]}]}]})");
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

    void setComponentGlobal(const char* name, Component* component) {
        ASSERT_TRUE(component->hasScriptObject() || component->createScriptObject());
        setGlobal(name, component->getScriptObject());
    }
    NavigationManager* manager = nullptr;
};

}  // namespace vell::test
