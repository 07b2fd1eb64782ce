// Template assets of 500 entities: the first load (file, parse, entities and components with their
// properties) against reading the same file, parsing it with cJSON and walking it into plain
// structs; and a second instance cloned from the cached prototype.

#include "assets/Asset.h"
#include "assets/Collective.h"
#include "core/CoreContext.h"
#include "core/Environment.h"
#include "core/FilePath.h"
#include "core/Hash.h"
#include "scene/Component.h"
#include "scene/ComponentManager.h"
#include "scene/Entity.h"
#include "scene/EntityContext.h"
#include "scene/EntityTagTable.h"
#include "scene/EntityTree.h"
#include "scene/SceneServices.h"
#include "scene/SpatialComponent.h"
#include "scene/TemplateAsset.h"

#include <benchmark/benchmark.h>
#include <cjson/cJSON.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

// The literal 500 in the SetItemsProcessed calls below is this sum, so it has to change together
// with these three constants.
constexpr int kGroups = 19;
constexpr int kLeavesPerGroup = 25;
constexpr int kLooseLeaves = 5;  // 1 + 19 + 19 * 25 + 5 = 500 entities

// A gameplay component with a few numbers and a name, as most templates carry.
class BenchComponent : public vell::Component {
public:
    using Component::Component;
    // Hashes the same word that appendEntity writes as the component's type, and is also the id
    // the type is registered under.
    static uint32_t typeId() { return vell::hashName("bench"); }
    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "bench"; }
    int32_t getRegistrationGroup() const override { return vell::RegistrationIndependent; }
    void onRegister() override { setRegistered(); }
    void onUnregister() override { unregisterTicks(); }
    static Component* create(vell::Entity* e, uint32_t id, const char* name) { return new BenchComponent(e, id, name); }
};

// Leaves the entity's object open, so the caller can add child entities before it writes the
// closing brace. Index 20 gives position "20.5,60.25,-3", mass 2.5 (20 % 9 = 2), speed 7 (20 % 13)
// and label "unit-20". snprintf cuts whatever exceeds the buffer; the entities written here need
// about half of it.
void appendEntity(std::string& text, const std::string& id, int index, bool group) {
    char buffer[512];
    std::snprintf(buffer, sizeof(buffer),
                  "{\"id\": \"%s\", %s\"component\": {\"type\": \"spatial\", \"position\": \"%d.5,%d.25,-%d\", "
                  "\"rotation\": \"0,0,0.707107,0.707107\"}, \"component\": {\"type\": \"bench\", \"mass\": %d.5, "
                  "\"speed\": %d, \"health\": 100, \"label\": \"unit-%d\"}",
                  id.c_str(), group ? "\"tags\": \"group;visible\", " : "", index, index * 3, index % 17, index % 9,
                  index % 13, index);
    text += buffer;
}

// The nesting is made by where the braces close: a leaf closes at once, a group after its leaves,
// and the final pair closes the level and the outer object. The running index makes each label
// unique, while ids such as "leaf-0" come back in every group.
std::string templateText() {
    std::string text = "{\"entity\": ";
    int index = 0;
    appendEntity(text, "level", index++, true);
    for (int g = 0; g < kGroups; ++g) {
        text += ", \"entity\": ";
        appendEntity(text, "group-" + std::to_string(g), index++, true);
        for (int l = 0; l < kLeavesPerGroup; ++l) {
            text += ", \"entity\": ";
            appendEntity(text, "leaf-" + std::to_string(l), index++, false);
            text += "}";
        }
        text += "}";
    }
    for (int l = 0; l < kLooseLeaves; ++l) {
        text += ", \"entity\": ";
        appendEntity(text, "loose-" + std::to_string(l), index++, false);
        text += "}";
    }
    return text + "}}";
}

// The engine parts a template load uses, over a temporary game folder holding the template.
struct TemplateEngine {
    TemplateEngine() {
        // The process id in the name keeps two runs at the same time out of each other's folder.
        folder = std::filesystem::temp_directory_path() / ("vell-template-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder / "templates");
        setenv("VELL_DOCUMENTS_DIR", folder.c_str(), 1);
        // The stream is a temporary, destroyed at the end of the statement, so the file is flushed
        // and closed before the engine reads it.
        std::ofstream(folder / "files-config.json") << R"({"types": [{"id": "Template", "paths": [{"path":
            "templates", "extensions": [".json"], "type": "text", "flags": ["source"]}]}]})";
        std::ofstream(folder / "templates" / "level.json") << templateText();

        core = vell::CoreContext::create(vell::CoreContextDesc{}, 0);
        core->environment()->setBasePath(vell::FilePath(folder.c_str()));
        collective = std::make_unique<vell::Collective>(core);
        core->addService(vell::hashName("Collective"), collective.get());
        collective->loadAssetsConfig({}, vell::FilePath("files-config.json"));
        vell::TemplateAssetCreator::registerAssetCreator(core);

        components = vell::ComponentManager::create(core);
        vell::SpatialComponent::registerType(*components);
        // The factory and the properties apply to the type opened here, so they must be set before
        // endType. The property names are the keys that appendEntity writes. It writes all four
        // for every entity, so these defaults matter only to a template that leaves one out.
        components->beginType("BenchComponent", static_cast<int32_t>(BenchComponent::typeId()), 0);
        components->setFactory(&BenchComponent::create);
        vell::PropertyDefinitions* properties = components->getCurrentTypeProperties();
        properties->addFloat("mass", 1.0f);
        properties->addInt("speed", 0);
        properties->addFloat("health", 50.0f);
        properties->addString("label", "");
        components->endType(static_cast<int32_t>(BenchComponent::typeId()));
        entities = vell::EntityContext::create(core, nullptr, components);

        services.core = core;
        services.collective = collective.get();
        services.entities = entities;
        services.tags = &tags;
        core->addService(vell::sceneServicesId(), &services);
    }
    // The collective goes first, while the entity context, the component manager and the core that
    // its assets were made with still exist. The services are plain pointers to members of this
    // struct, so they are taken out of the core before those members die.
    ~TemplateEngine() {
        core->removeService(vell::hashName("Collective"));
        collective.reset();
        core->removeService(vell::sceneServicesId());
        vell::EntityContext::destroy(entities);
        vell::ComponentManager::destroy(components);
        vell::CoreContext::destroy(core);
        std::filesystem::remove_all(folder);
    }

    // The cast holds because the asset is requested by the template type id. Each caller releases
    // the asset it gets.
    vell::TemplateAsset* load() {
        vell::Asset* asset = collective->getAsset(vell::templateTypeId(), vell::templateKey("level"));
        return static_cast<vell::TemplateAsset*>(asset);
    }

    std::filesystem::path folder;
    vell::CoreContext* core = nullptr;
    // Reset by hand in the destructor, because members are destroyed after its body and the
    // collective would then outlive the core.
    std::unique_ptr<vell::Collective> collective;
    vell::ComponentManager* components = nullptr;
    vell::EntityContext* entities = nullptr;
    vell::EntityTagTable tags;
    vell::SceneServices services;
};

void BM_TemplateFirstLoad(benchmark::State& state) {
    TemplateEngine engine;
    for (auto _ : state) {
        vell::TemplateAsset* asset = engine.load();
        benchmark::DoNotOptimize(asset->getPrototype());
        asset->release();
        // Drops the cached asset so that the next round reads the file again.
        engine.collective->releaseAsset(vell::templateTypeId(), vell::templateKey("level"));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 500);
}
BENCHMARK(BM_TemplateFirstLoad)->Unit(benchmark::kMicrosecond);

// Spawning from a loaded template: every round makes an instance and releases the one made
// kLiveInstances rounds before, as a game keeps spawned objects alive for a while. (Releasing each
// instance at once hands the whole heap top back to the system every round, and the next round
// pays the page faults of taking it again.)
constexpr uint32_t kLiveInstances = 2;

// The template is loaded before the timing, so a round costs one clone and, once the ring is full,
// one release. With two slots, round 2 replaces the instance of round 0, and three exist for a
// moment because the new one is made first. A slot is still null at the end if only one round ran.
void BM_TemplateInstantiateCached(benchmark::State& state) {
    TemplateEngine engine;
    vell::TemplateAsset* asset = engine.load();
    vell::Entity* live[kLiveInstances] = {};
    uint32_t next = 0;
    for (auto _ : state) {
        vell::Entity* instance = asset->instantiate("copy");
        benchmark::DoNotOptimize(instance);
        if (live[next] != nullptr) live[next]->release();
        live[next] = instance;
        next = (next + 1) % kLiveInstances;
    }
    for (vell::Entity* instance : live)
        if (instance != nullptr) instance->release();
    asset->release();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 500);
}
BENCHMARK(BM_TemplateInstantiateCached)->Unit(benchmark::kMicrosecond);

// The same with each instance released at once.
void BM_TemplateInstantiateAndRelease(benchmark::State& state) {
    TemplateEngine engine;
    vell::TemplateAsset* asset = engine.load();
    for (auto _ : state) {
        vell::Entity* instance = asset->instantiate("copy");
        benchmark::DoNotOptimize(instance);
        // The release is inside the loop, so the time covers making the 500 entities and tearing
        // them down.
        instance->release();
    }
    asset->release();
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 500);
}
BENCHMARK(BM_TemplateInstantiateAndRelease)->Unit(benchmark::kMicrosecond);

// The same file read, parsed by cJSON and walked into plain records of names and values.
struct RawComponent {
    std::string type;
    std::vector<std::pair<std::string, std::string>> values;
};
// The struct holds a vector of itself while still incomplete, which std::vector allows since
// C++17.
struct RawEntity {
    std::string id;
    std::string tags;
    std::vector<RawComponent> components;
    std::vector<RawEntity> children;
};

// Goes through the member list and does not look up by name, because the template repeats the keys
// "component" and "entity" within one object and a lookup would find just the first. The id and
// tags members must be strings, as appendEntity writes them.
void walk(const cJSON* element, RawEntity& out) {
    for (const cJSON* member = element->child; member != nullptr; member = member->next) {
        if (cJSON_IsObject(member) && std::strcmp(member->string, "component") == 0) {
            RawComponent& component = out.components.emplace_back();
            for (const cJSON* value = member->child; value != nullptr; value = value->next) {
                // The type has its own field, and the other values are kept as text. Numbers go
                // through std::to_string, which prints six decimals: a mass of 2.5 becomes
                // "2.500000".
                if (std::strcmp(value->string, "type") == 0)
                    component.type = value->valuestring;
                else if (cJSON_IsString(value))
                    component.values.emplace_back(value->string, value->valuestring);
                else
                    component.values.emplace_back(value->string, std::to_string(value->valuedouble));
            }
        } else if (cJSON_IsObject(member) && std::strcmp(member->string, "entity") == 0) {
            // The reference to the new child stays valid during the recursion, since that call
            // adds only to the child's own vectors. This vector grows again after the call has
            // returned.
            walk(member, out.children.emplace_back());
        } else if (std::strcmp(member->string, "id") == 0) {
            out.id = member->valuestring;
        } else if (std::strcmp(member->string, "tags") == 0) {
            out.tags = member->valuestring;
        }
    }
}

void BM_TemplateFirstLoadRawBaseline(benchmark::State& state) {
    // Used only for the template it writes to its folder; none of its loading code runs in the
    // timed loop.
    TemplateEngine engine;  // the same file on disk
    const std::string path = (engine.folder / "templates" / "level.json").string();
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        std::fseek(file, 0, SEEK_END);
        std::string text(static_cast<size_t>(std::ftell(file)), '\0');
        std::fseek(file, 0, SEEK_SET);
        const size_t read = std::fread(text.data(), 1, text.size(), file);
        std::fclose(file);
        cJSON* root = cJSON_ParseWithLength(text.data(), read);
        RawEntity level;
        walk(cJSON_GetObjectItemCaseSensitive(root, "entity"), level);
        benchmark::DoNotOptimize(level.children.data());
        // The records hold copies of the strings, so the tree can be freed before them. Both are
        // freed within the round and count towards its time.
        cJSON_Delete(root);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 500);
}
BENCHMARK(BM_TemplateFirstLoadRawBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace
