#pragma once
// What the world, entity-tree and template tests share: the engine-context parts a world takes
// (core context over a temporary game folder, asset service with the "Template" type and its
// creator, component types, entity pool, tag table), a script component whose class is its own
// registered type, and a camera component that publishes a camera record.

#include "SceneTestSupport.h"

#include "assets/Collective.h"
#include "core/Environment.h"
#include "core/FilePath.h"
#include "core/JSONDataTree.h"
#include "core/math/Vector3.h"
#include "render/Viewport.h"
#include "scene/EntityTagTable.h"
#include "scene/EntityTree.h"
#include "scene/SceneServices.h"
#include "scene/TemplateAsset.h"
#include "scene/ViewportCamera.h"
#include "scene/World.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace vell::test {

// The script component's type, "script".
class ScriptProbe : public ProbeComponent {
public:
    ScriptProbe(Entity* entity, uint32_t id, const char* name) : ProbeComponent(entity, id, name, 0) {}
    uint32_t getTypeId() const override { return hashName("script"); }
    const char* getTypeName() const override { return "script"; }
    static Component* create(Entity* entity, uint32_t id, const char* name) {
        return new ScriptProbe(entity, id, name);
    }
};

// A script class registered as the component type "Door" below "script": its type stays "script"
// while copies and files must create it as "Door".
class DoorComponent : public ScriptProbe {
public:
    DoorComponent(Entity* entity, uint32_t id, const char* name) : ScriptProbe(entity, id, name) {}
    uint32_t getClassId() const override { return hashName("Door"); }
    const char* getClassName() const override { return "Door"; }
    bool isInheritedFrom(uint32_t typeId) const override { return typeId == getTypeId() || typeId == getClassId(); }
    static Component* create(Entity* entity, uint32_t id, const char* name) {
        return new DoorComponent(entity, id, name);
    }
};

// A "camera" whose record fills views by recording into a list of lines.
class TestCamera : public ProbeComponent {
public:
    TestCamera(Entity* entity, uint32_t id, const char* name) : ProbeComponent(entity, id, name, 0) {
        camera.owner = this;
        camera.typeId = hashName("camera");
        camera.fillRenderState = [](ViewportCamera* record, Viewport* viewport) {
            auto* self = static_cast<TestCamera*>(record->owner);
            if (self->journal != nullptr)
                *self->journal += "fill " + std::to_string(static_cast<int>(viewport->width)) + "x" +
                                  std::to_string(static_cast<int>(viewport->height)) + ";";
        };
    }
    uint32_t getTypeId() const override { return hashName("camera"); }
    const char* getTypeName() const override { return "camera"; }
    static Component* create(Entity* entity, uint32_t id, const char* name) { return new TestCamera(entity, id, name); }
    static ViewportCamera* cameraOf(Component* component) { return &static_cast<TestCamera*>(component)->camera; }

    ViewportCamera camera;
    std::string* journal = nullptr;
};

class EngineFixture : public ::testing::Test {
protected:
    EngineFixture() {
        static TempDir documents;
        setenv("VELL_DOCUMENTS_DIR", documents.path().c_str(), 1);
        core = CoreContext::create(CoreContextDesc{}, 0);
        core->environment()->setBasePath(FilePath(game.path()));
        collective = std::make_unique<Collective>(core);
        core->addService(hashName("Collective"), collective.get());
        writeGameFile("files-config.json", R"({"types": [{"id": "Template", "paths": [{"path": "templates",
            "extensions": [".json"], "type": "text", "flags": ["source", "userdest"]}]}]})");
        collective->loadAssetsConfig({}, FilePath("files-config.json"));
        TemplateAssetCreator::registerAssetCreator(core);

        components = ComponentManager::create(core);
        SpatialComponent::registerType(*components);
        registerType("ProbeComponent", "probe", 0, &makeProbe<RegistrationIndependent>);
        registerType("ScriptComponent", "script", 0, &ScriptProbe::create);
        registerType("Door", "Door", hashName("script"), &DoorComponent::create, false);
        registerType("CameraComponent", "camera", 0, &TestCamera::create);
        entities = EntityContext::create(core, nullptr, components);

        services.core = core;
        services.collective = collective.get();
        services.entities = entities;
        services.tags = &tags;
        core->addService(sceneServicesId(), &services);
    }
    ~EngineFixture() override {
        // Cached templates hold entities: the asset service goes while the pool exists.
        core->removeService(hashName("Collective"));
        collective.reset();
        core->removeService(sceneServicesId());
        EntityContext::destroy(entities);
        ComponentManager::destroy(components);
        CoreContext::destroy(core);
    }

    void registerType(const char* className, const char* typeName, uint32_t base, ComponentFactory factory,
                      bool properties = true) {
        components->beginType(className, static_cast<int32_t>(hashName(typeName)), static_cast<int32_t>(base));
        components->setFactory(factory);
        if (properties) {
            components->getCurrentTypeProperties()->addFloat("weight", 1.0f);
            components->getCurrentTypeProperties()->addVector3("offset", Vector3{0.0f, 0.0f, 0.0f});
            components->getCurrentTypeProperties()->addHashId("target", HashId());
        }
        components->endType(static_cast<int32_t>(hashName(typeName)));
    }

    // Writes a file below the game folder, making its folders.
    void writeGameFile(const std::string& relative, const std::string& content) {
        std::filesystem::path path = std::filesystem::path(game.path()) / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    void writeTemplate(const std::string& name, const std::string& json) {
        writeGameFile("templates/" + name + ".json", json);
    }
    // Copies a fixture template into the game's template folder.
    void installTemplate(const std::string& name) {
        std::filesystem::path target = std::filesystem::path(game.path()) / "templates";
        std::filesystem::create_directories(target);
        std::filesystem::copy_file(fixturePath("world/templates/" + name + ".json"), target / (name + ".json"),
                                   std::filesystem::copy_options::overwrite_existing);
    }

    // Reads an entity document from text; null (and a failure) when it does not parse.
    Entity* importText(const std::string& json, const char* source = "test") {
        const auto size = static_cast<uint32_t>(json.size());
        std::unique_ptr<JSONDataTree> tree(JSONDataTree::createFromText(json.data(), size, "test"));
        EXPECT_NE(nullptr, tree);
        if (tree == nullptr) return nullptr;
        return importEntityTree(services, *tree, tree->findObject(tree->root(), "entity"), source);
    }
    // The document exportEntityTree writes for the entity, compact.
    std::string exportText(const Entity* entity) {
        std::unique_ptr<JSONDataTree> tree(JSONDataTree::create());
        exportEntityTree(services, entity, *tree, tree->root());
        return tree->print(DataTreeCompact);
    }
    TemplateAsset* getTemplate(const char* name) {
        return static_cast<TemplateAsset*>(collective->getAsset(templateTypeId(), templateKey(name)));
    }
    float weight(const Entity* entity, const char* component = "probe") {
        const Component* c = entity->getComponentById(hashName(component));
        EXPECT_NE(nullptr, c) << entity->getName() << " has no " << component;
        if (c == nullptr) return -1.0f;
        return c->getProperties().value(0).floatValue;
    }

    TempDir game;
    CoreContext* core = nullptr;
    std::unique_ptr<Collective> collective;
    ComponentManager* components = nullptr;
    EntityContext* entities = nullptr;
    EntityTagTable tags;
    SceneServices services;
};

}  // namespace vell::test
