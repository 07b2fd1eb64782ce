// Feeds arbitrary documents to the entity-tree reader. Whatever reads must release every entity
// it made, and its written form must read back to the same written form. Broken invariants that
// the reader declares fatal end the process in the engine; here they are caught and end the input.

#include "core/CoreContext.h"
#include "core/Exception.h"
#include "core/Hash.h"
#include "core/JSONDataTree.h"
#include "core/Log.h"
#include "core/math/Vector3.h"
#include "scene/Component.h"
#include "scene/ComponentManager.h"
#include "scene/Entity.h"
#include "scene/EntityContext.h"
#include "scene/EntityTagTable.h"
#include "scene/EntityTree.h"
#include "scene/SceneServices.h"
#include "scene/SpatialComponent.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

using namespace vell;

namespace {

struct Fatal {};

void throwFatal(const char*, const char*) { throw Fatal{}; }

// A component with a property of most kinds.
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
        core = CoreContext::create(CoreContextDesc{}, 0);
        components = ComponentManager::create(core);
        SpatialComponent::registerType(*components);
        const int32_t thing = static_cast<int32_t>(hashName("thing"));
        components->beginType("Thing", thing, 0);
        components->setFactory(&Thing::create);
        PropertyDefinitions* p = components->getCurrentTypeProperties();
        p->addFloat("f", 1.0f);
        p->addInt("i", 0);
        p->addBool("b", false);
        p->addVector3("v", Vector3{0.0f, 0.0f, 0.0f});
        p->addString("s", "");
        p->addHashId("h", HashId());
        p->addFloatArray("fa");
        components->endType(thing);
        entities = EntityContext::create(core, nullptr, components);
    }

    CoreContext* core = nullptr;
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
    EntityTagTable tags;
    SceneServices services;
    services.core = engine.core;
    services.entities = engine.entities;
    services.tags = &tags;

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
    if (!fatal && engine.entities->getFreeCount() != freeBefore) std::abort();
    return 0;
}
