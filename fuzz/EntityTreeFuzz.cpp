// Feeds arbitrary documents to the entity-tree reader. Whatever reads must release every entity
// it made, and its written form must read back to the same written form. Broken invariants that
// the reader declares fatal end the process in the engine; here they are caught and end the input.
// An asset service holds templates ("crate", "fresh", "cart", "loop") of a component with a
// property of every kind, so that instances, their "attrs" and their export are reached.

#include "FuzzSupport.h"

#include "assets/Collective.h"
#include "components/BackgroundControlComponent.h"
#include "components/MaterialComponent.h"
#include "components/MeshAssetComponent.h"
#include "components/MeshDataComponent.h"
#include "components/RenderableComponent.h"
#include "components/SkyboxComponent.h"
#include "components/StaticMeshComponent.h"
#include "core/CoreContext.h"
#include "core/Environment.h"
#include "core/FilePath.h"
#include "core/Exception.h"
#include "core/Hash.h"
#include "core/JSONDataTree.h"
#include "core/Log.h"
#include "core/NamePath.h"
#include "core/math/Quaternion.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "core/math/Vector4.h"
#include "scene/Component.h"
#include "scene/ComponentManager.h"
#include "scene/Entity.h"
#include "scene/EntityContext.h"
#include "scene/EntityTagTable.h"
#include "scene/EntityTree.h"
#include "scene/SceneServices.h"
#include "scene/SpatialComponent.h"
#include "scene/TemplateAsset.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

using namespace vell;

namespace {

struct Fatal {};

void throwFatal(const char*, const char*) { throw Fatal{}; }

const char* const kModes[] = {"slow", "fast", "still", nullptr};

const char* const kTemplates[][2] = {
    {"crate", R"({"entity": {"id": "crate", "tags": "pickup; wooden",
        "component": {"type": "spatial", "position": "1,2,3"},
        "component": {"type": "thing", "f": 2, "e": "fast", "q": "0,0,0.707107,0.707107", "sa": "a;b", "p": "^/lid"},
        "entity": {"id": "lid", "component": {"type": "thing", "f": 0.5, "v2a": "1,2;3,4"}}}})"},
    {"fresh", R"({"entity": {"id": "fresh", "tags": "no-cache", "component": {"type": "thing", "f": 6, "u": 7}}})"},
    {"cart", R"({"entity": {"id": "cart", "component": {"type": "thing", "f": 3},
        "entity": {"id": "load", "template": "crate", "attrs": {"component": "thing", "f": 4, "ha": "#1;x"},
            "attrs": {"entity": "lid", "component": "thing", "v3a": "1,2,3", "a": "meshes/rock"}}}})"},
    {"loop", R"({"entity": {"id": "loop", "entity": {"id": "again", "template": "loop"}}})"},
};

// A component with a property of every kind.
class Thing : public Component {
public:
    using Component::Component;
    uint32_t getTypeId() const override { return hashName("thing"); }
    const char* getTypeName() const override { return "thing"; }
    int32_t getRegistrationGroup() const override { return RegistrationIndependent; }
    void onRegister() override { setRegistered(); }
    void onUnregister() override { unregisterTicks(); }
    static Component* create(Entity* e, uint32_t id, const char* name) { return new Thing(e, id, name); }
};

struct Engine {
    Engine() {
        setFatalHandler(&throwFatal);
        setenv("VELL_DOCUMENTS_DIR", folder.file("documents").c_str(), 1);
        core = CoreContext::create(CoreContextDesc{}, 0);
        core->environment()->setBasePath(FilePath(folder.path().c_str()));
        folder.write("files-config.json", R"({"types": [{"id": "Template", "paths": [{"path": "templates",
            "extensions": [".json"], "type": "text", "flags": ["source", "userdest"]}]}]})");
        for (const auto& t : kTemplates) folder.write(std::string("templates/") + t[0] + ".json", t[1]);
        collective = new Collective(core);
        core->addService(hashName("Collective"), collective);
        collective->loadAssetsConfig({}, FilePath("files-config.json"));
        TemplateAssetCreator::registerAssetCreator(core);
        collective->finishRegistration();
        components = ComponentManager::create(core);
        SpatialComponent::registerType(*components);
        // The drawing types, bases first, so their property import is fuzzed too.
        RenderableComponent::registerType(*components);
        MaterialComponent::registerType(*components);
        MeshDataComponent::registerType(*components);
        MeshAssetComponent::registerType(*components);
        StaticMeshComponent::registerType(*components);
        SkyboxComponent::registerType(*components);
        BackgroundControlComponent::registerType(*components);
        const int32_t thing = static_cast<int32_t>(hashName("thing"));
        components->beginType("Thing", thing, 0);
        components->setFactory(&Thing::create);
        PropertyDefinitions* p = components->getCurrentTypeProperties();
        p->addBool("b", false);
        p->addInt("i", 0);
        p->addUInt("u", 0);
        p->addEnum("e", kModes, 0);
        p->addFloat("f", 1.0f);
        p->addVector2("v2", Vector2{0.0f, 0.0f});
        p->addVector3("v", Vector3{0.0f, 0.0f, 0.0f});
        p->addVector4("v4", Vector4{0.0f, 0.0f, 0.0f, 1.0f});
        p->addQuaternion("q", Quaternion());
        p->addString("s", "");
        p->addHashId("h", HashId());
        p->addEntityPath("p", NamePath());
        p->addAssetRef("a", HashId(), static_cast<int32_t>(hashName("Mesh")));
        p->addFloatArray("fa");
        p->addVector2Array("v2a");
        p->addVector3Array("v3a");
        p->addStringArray("sa");
        p->addHashIdArray("ha");
        components->endType(thing);
        entities = EntityContext::create(core, nullptr, components);
        services.core = core;
        services.collective = collective;
        services.entities = entities;
        core->addService(sceneServicesId(), &services);
    }

    fuzz::FuzzFolder folder;
    CoreContext* core = nullptr;
    Collective* collective = nullptr;
    SceneServices services;  // registered: the templates read with these
    std::unique_ptr<EntityTagTable> tags;
    ComponentManager* components = nullptr;
    EntityContext* entities = nullptr;
};

std::string written(const SceneServices& services, const Entity* entity) {
    std::unique_ptr<JSONDataTree> tree(JSONDataTree::create());
    exportEntityTree(services, entity, *tree, tree->root());
    return tree->print(DataTreeCompact);
}

Entity* read(const SceneServices& services, const std::string& text) {
    std::unique_ptr<JSONDataTree> tree(
        JSONDataTree::createFromText(text.data(), static_cast<uint32_t>(text.size()), "fuzz"));
    if (tree == nullptr) return nullptr;
    DataNode* element = tree->findObject(tree->root(), "entity");
    if (element == nullptr) return nullptr;
    return importEntityTree(services, *tree, element, "fuzz");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Engine engine;
    // A fresh tag table each input (a full one is fatal); the templates are read again with it.
    engine.tags = std::make_unique<EntityTagTable>();
    engine.services.tags = engine.tags.get();
    const SceneServices& services = engine.services;

    const uint32_t freeBefore = engine.entities->getFreeCount();
    Entity* entity = nullptr;
    bool fatal = false;
    try {
        entity = read(services, std::string(reinterpret_cast<const char*>(data), size));
        if (entity != nullptr) {
            const std::string first = written(services, entity);
            // Numbers that overflow read as infinite, which prints as "inf" in vector texts and as
            // null in JSON numbers, and neither reads back: such documents are not compared.
            const bool nonFinite = first.find("inf") != std::string::npos || first.find("nan") != std::string::npos ||
                                   first.find("null") != std::string::npos;
            if (!nonFinite) {
                Entity* again = read(services, first);
                if (again == nullptr || written(services, again) != first) std::abort();
                again->release();
            }
        }
    } catch (const Exception&) {
    } catch (const Fatal&) {
        fatal = true;
    }
    if (entity != nullptr) entity->release();
    // Cached templates hold their prototypes: every entity is back once they are gone.
    engine.collective->releaseCachedAssets();
    if (!fatal && engine.entities->getFreeCount() != freeBefore) std::abort();
    return 0;
}
