#include "app/LiveReload.h"

#include "app/VellPlayerImpl.h"
#include "assets/Asset.h"
#include "assets/AssetStorage.h"
#include "assets/Collective.h"
#include "assets/formats/TextAsset.h"
#include "components/TextDataComponent.h"
#include "core/CoreContext.h"
#include "core/DataTree.h"
#include "core/Environment.h"
#include "core/FilePath.h"
#include "core/FileStream.h"
#include "core/Hash.h"
#include "core/JSONDataTree.h"
#include "core/Log.h"
#include "scene/Component.h"
#include "scene/Entity.h"
#include "scene/ScriptCallScope.h"
#include "scene/ScriptComponent.h"
#include "scene/EntityTree.h"
#include "scene/EntityUtils.h"
#include "scene/SceneLimits.h"
#include "scene/TemplateAsset.h"
#include "scene/VellContext.h"
#include "scene/ViewportManager.h"
#include "scene/World.h"
#include "script/LuaScriptContext.h"

#include <lua.hpp>

#include <memory>

namespace vell {

namespace {

const char* const kModule = "reload";
const char* const kReloadMethod = "onReload";

bool gScriptSourcesFirst = false;
LiveReload* gPublished = nullptr;  // the object Editing.restartScene reaches

// Editing.restartScene(): the scene made again at the start of the next frame.
int restartSceneFromScript(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 0);
    if (gPublished != nullptr) gPublished->requestSceneRestart();
    return LuaScriptContext::instance()->endCall();
}

// The id of a script file of the game: "scripts/<id>.lua" (its source) or "LuaBin/<id>.lb" (its
// compiled chunk); empty for any other file.
std::string scriptIdOf(const std::string& file) {
    struct Form {
        const char* folder;
        const char* extension;
    };
    static const Form forms[] = {{"scripts/", ".lua"}, {"LuaBin/", ".lb"}};
    for (const Form& form : forms) {
        const std::string folder = form.folder;
        const std::string extension = form.extension;
        if (file.size() > folder.size() + extension.size() && file.starts_with(folder) && file.ends_with(extension))
            return file.substr(folder.size(), file.size() - folder.size() - extension.size());
    }
    return {};
}

// While it lives a script error is logged once, with its place, and fails only the call that
// raised it: an edit's mistake never ends the game.
class KeepPlayingOnErrors {
public:
    KeepPlayingOnErrors() { previous_ = LuaScriptContext::setErrorHook(&KeepPlayingOnErrors::onError, nullptr); }
    ~KeepPlayingOnErrors() { LuaScriptContext::setErrorHook(previous_, nullptr); }
    KeepPlayingOnErrors(const KeepPlayingOnErrors&) = delete;
    KeepPlayingOnErrors& operator=(const KeepPlayingOnErrors&) = delete;

private:
    static void onError(void*, const char*, const char*) {}
    ScriptErrorHook previous_ = nullptr;
};

// Every entity of the tree, each retained (the caller releases them).
void collectEntities(Entity* entity, std::vector<Entity*>& out) {
    if (entity == nullptr) return;
    entity->retain();
    out.push_back(entity);
    for (uint32_t i = 0; i < entity->getNumChildren(); ++i) collectEntities(entity->getChildByIndex(i), out);
}

bool holdsComponent(const Entity& entity, const Component* component) {
    for (uint32_t i = 0; i < entity.getComponentCount(); ++i)
        if (entity.getComponents()[i] == component) return true;
    return false;
}

// Whether file is where the asset's source is looked for (not an editor's backup or temporary
// beside it, "crate.json~").
bool isSourceOf(const AssetStorage& storage, uint32_t type, const HashId& key, const std::string& file) {
    for (int32_t kind : {AssetFileText, AssetFileBinary}) {
        const std::string places = storage.describeSourcePaths(type, key, kind);
        for (size_t at = 0; at < places.size();) {
            size_t end = places.find(" or ", at);
            if (end == std::string::npos) end = places.size();
            if (places.compare(at, end - at, file) == 0) return true;
            at = end + 4;
        }
    }
    return false;
}

}  // namespace

void setScriptSourcesFirst(bool sourcesFirst) { gScriptSourcesFirst = sourcesFirst; }
bool scriptSourcesFirst() { return gScriptSourcesFirst; }

LiveReload::LiveReload(VellPlayerImpl& player) : player_(player) {}

LiveReload::~LiveReload() {
    if (gPublished == this) gPublished = nullptr;
}

void LiveReload::publishScriptModule() {
    LuaScriptContext* scripts = LuaScriptContext::instance();
    if (scripts == nullptr) return;
    gPublished = this;
    static const luaL_Reg functions[] = {{"restartScene", restartSceneFromScript}, {nullptr, nullptr}};
    LuaScriptContext::openModule(scripts->getState(), "Editing", functions);
    lua_pop(scripts->getState(), 1);
}

void LiveReload::applyRequests() {
    if (!restartRequested_) return;
    restartRequested_ = false;
    if (player_.hasFatalError() || player_.world() == nullptr) return;
    if (restartScene()) {
        ++restarts_;
        log(kModule, LogTrace, "Restarted the scene");
    } else {
        log(kModule, LogWarning, "The scene was not restarted: the game goes on with the scene it had");
    }
}

bool LiveReload::restartScene() {
    World* world = player_.world();
    Entity* root = world->getRootEntity();
    struct Made {
        Entity* old;
        Entity* fresh;
    };
    std::vector<Made> scenes;
    bool made = true;
    for (uint32_t i = 0; i < root->getNumChildren() && made; ++i) {
        Entity* old = root->getChildByIndex(i);
        if (!old->hasTemplate()) continue;
        Asset* asset =
            getAssetOfType(player_.coreContext(), templateTypeId(), templateKey(old->getTemplateName()));
        auto* templateAsset = static_cast<TemplateAsset*>(asset);
        // A cached template is read again: the restart takes the file as it is now.
        made = templateAsset != nullptr && (!templateAsset->isCached() || templateAsset->reload());
        Entity* fresh = made ? templateAsset->instantiate(old->getName()) : nullptr;
        if (asset != nullptr) asset->release();
        made = fresh != nullptr;
        if (made) scenes.push_back({old, fresh});
    }
    if (!made || scenes.empty()) {
        if (scenes.empty() && made) log(kModule, LogWarning, "No entity of the scene was made from a template");
        for (const Made& scene : scenes) scene.fresh->release();
        return false;
    }
    for (const Made& scene : scenes) scene.old->detach();
    ViewportManager* viewports = world->getViewportManager();
    for (uint8_t id = 0; id < kMaxViewports; ++id)
        if (viewports->isCreated(id)) viewports->removeViewport(id);
    for (const Made& scene : scenes) {
        scene.fresh->attachTo(root);
        if (world->getScriptContext() != nullptr) scene.fresh->createScriptObject(world->getScriptContext());
        scene.fresh->construct();
        scene.fresh->release();
    }
    return !player_.engineContext()->hasFatalError();
}

void LiveReload::apply(const std::vector<std::string>& changed) {
    for (const std::string& file : changed) {
        switch (applyOne(file)) {
        case Outcome::Reloaded:
            ++reloaded_;
            log(kModule, LogTrace, "Reloaded %s", file.c_str());
            break;
        case Outcome::Failed:
            ++failed_;
            log(kModule, LogWarning, "%s was not reloaded: the game goes on with its last good version", file.c_str());
            break;
        case Outcome::Ignored:
            break;
        }
    }
}

LiveReload::Outcome LiveReload::applyOne(const std::string& file) {
    if (player_.hasFatalError() || player_.engineContext() == nullptr) return Outcome::Ignored;
    const std::string id = scriptIdOf(file);
    if (!id.empty()) {
        // Starting from sources, a compiled chunk beside its source is not what runs.
        if (gScriptSourcesFirst && file.starts_with("LuaBin/")) {
            const Environment& environment = *player_.coreContext()->environment();
            if (environment.fileExists(environment.resolveConfiguredPath(FilePath("scripts/" + id + ".lua"))))
                return Outcome::Ignored;
        }
        return reloadScript(file, id);
    }
    if (file.starts_with("LuaMeta/") || file == "scripts.json" || file == "game-config.json" ||
        file == "files-config.json" || file == "layers.json") {
        log(kModule, LogWarning, "%s changed: it is read when the game starts; start it again to take the change",
            file.c_str());
        return Outcome::Ignored;
    }
    if (file.starts_with("GLShaders/")) {
        log(kModule, LogWarning, "%s changed: shaders are built when a draw style is first used; start the game "
            "again to see the change", file.c_str());
        return Outcome::Ignored;
    }
    return reloadAsset(file);
}

bool LiveReload::isPlainScript(const std::string& id) const {
    const Environment& environment = *player_.coreContext()->environment();
    std::unique_ptr<FileStream> stream =
        environment.openFile(environment.resolveConfiguredPath(FilePath("scripts.json")));
    if (stream == nullptr) return false;
    std::unique_ptr<JSONDataTree> tree(JSONDataTree::createNamed(*stream, "scripts.json"));
    if (tree == nullptr) return false;
    DataNode* includes = tree->findObject(tree->root(), "includes");
    if (includes == nullptr) return false;
    for (DataNode* include = tree->findObject(includes, "include"); include != nullptr;
         include = tree->nextObjectNamed(include, "include")) {
        DataNode* idNode = tree->findAttribute(include, "id");
        if (idNode == nullptr || !tree->isConvertible(idNode, DataKindString) || id != tree->getString(idNode))
            continue;
        bool isClass = true;
        DataNode* isClassNode = tree->findAttribute(include, "is-class");
        if (isClassNode != nullptr && tree->isConvertible(isClassNode, DataKindBool))
            tree->getBool(isClassNode, isClass);
        return !isClass;
    }
    return false;
}

LiveReload::Outcome LiveReload::reloadScript(const std::string& file, const std::string& id) {
    LuaScriptContext* scripts = LuaScriptContext::instance();
    if (scripts == nullptr) return Outcome::Ignored;
    const ScriptClassInfo* info = scripts->findClass(id.c_str());
    const ScriptClassInfo* scriptComponent = scripts->findClass("ScriptComponent");
    const bool isClass = info != nullptr && scriptComponent != nullptr && info != scriptComponent &&
                         info->isA(scriptComponent);
    if (!isClass && !isPlainScript(id)) {
        log(kModule, LogWarning,
            "%s changed, but the game has no script %s (scripts.json lists it, and the game reads that list when "
            "it starts)",
            file.c_str(), id.c_str());
        return Outcome::Ignored;
    }
    const Environment& environment = *player_.coreContext()->environment();
    std::unique_ptr<FileStream> stream = environment.openFile(environment.resolveConfiguredPath(FilePath(file)));
    if (stream == nullptr) {
        log(kModule, LogError, "%s cannot be read", file.c_str());
        return Outcome::Failed;
    }
    // A source chunk is named by its file in Lua's reports.
    const std::string chunkName = "@" + file;
    KeepPlayingOnErrors keepPlaying;
    if (!isClass) return scripts->reloadChunk(*stream, chunkName.c_str()) ? Outcome::Reloaded : Outcome::Failed;
    if (!scripts->reloadScriptClass(*stream, id.c_str(), chunkName.c_str())) return Outcome::Failed;
    callOnReload(hashName(id.c_str()));
    return Outcome::Reloaded;
}

void LiveReload::callOnReload(uint32_t classTypeId) {
    World* world = player_.world();
    if (world == nullptr) return;
    std::vector<Entity*> entities;
    collectEntities(world->getRootEntity(), entities);
    std::vector<std::pair<Entity*, Component*>> targets;
    for (Entity* entity : entities) {
        for (uint32_t i = 0; i < entity->getComponentCount(); ++i) {
            Component* component = entity->getComponents()[i];
            if (component->isRegistered() && component->getScriptObject() != nullptr &&
                component->isInheritedFrom(ScriptComponent::typeId()) && component->isInheritedFrom(classTypeId))
                targets.emplace_back(entity, component);
        }
    }
    // A script may take components away in its onReload: each is called only while its entity
    // still holds it, registered.
    for (const auto& [entity, component] : targets) {
        if (!holdsComponent(*entity, component) || !component->isRegistered()) continue;
        ScriptCallScope scope(component);
        scope.call(component, kReloadMethod);
    }
    for (Entity* entity : entities) entity->release();
}

LiveReload::Outcome LiveReload::reloadAsset(const std::string& file) {
    Collective* collective = player_.engineContext()->getCollective();
    if (collective == nullptr) return Outcome::Ignored;
    const Environment& environment = *player_.coreContext()->environment();
    uint32_t type = 0;
    HashId key;
    collective->findAssetForFile(environment.resolveConfiguredPath(FilePath(file)), type, key);
    if (type == 0 || !isSourceOf(*collective->storage(), type, key, file)) return Outcome::Ignored;
    Asset* asset = nullptr;
    {
        StorageLock hold(collective->storage()->mutex());
        asset = collective->storage()->findAsset(hold, type, key);
    }
    // Not made yet: its first use reads the file as it is now.
    if (asset == nullptr) return Outcome::Reloaded;
    Outcome outcome = Outcome::Ignored;
    if (auto* templateAsset = dynamic_cast<TemplateAsset*>(asset)) {
        outcome = templateAsset->reload() ? Outcome::Reloaded : Outcome::Failed;
    } else if (auto* text = dynamic_cast<TextAsset*>(asset)) {
        outcome = text->reload() ? Outcome::Reloaded : Outcome::Failed;
        if (outcome == Outcome::Reloaded) relayoutLabels(text);
    } else {
        log(kModule, LogWarning, "%s changed: this kind of file is read when it is first used; start the game again "
            "to see the change", file.c_str());
    }
    asset->release();
    return outcome;
}

void LiveReload::relayoutLabels(const Asset* table) {
    World* world = player_.world();
    if (world == nullptr) return;
    std::vector<Entity*> entities;
    collectEntities(world->getRootEntity(), entities);
    for (Entity* entity : entities) {
        for (uint32_t i = 0; i < entity->getComponentCount(); ++i) {
            Component* component = entity->getComponents()[i];
            if (component->getTypeId() != TextDataComponent::typeId()) continue;
            const TextDataState* state = static_cast<TextDataComponent*>(component)->getState();
            if (state == nullptr || state->textAsset != table) continue;
            const uint8_t changed = TextDataComponent::AssetEntryIdProperty;
            component->getMutableProperties().notifyChanged(&changed, 1);
        }
    }
    for (Entity* entity : entities) entity->release();
}

}  // namespace vell
