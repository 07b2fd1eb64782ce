/*
 * Takes changed files into the running game and makes the scene again on request. apply hands each
 * path to applyOne, which sorts it by folder and name into scripts, files read only at the start,
 * shader sources and other assets; the outcome that comes back is counted and logged. The reload
 * paths build or read the new version first and then refresh what was made from the old one:
 * script components, shader programs, textures of materials or text labels. A restart asked for by
 * a script is only noted, through the object in gPublished, and applyRequests carries it out
 * later. Walks over the scene work on a list of retained entities, which each walk must release at
 * its end.
 */
#include "app/LiveReload.h"

#include "app/VellPlayerImpl.h"
#include "assets/Asset.h"
#include "assets/AssetStorage.h"
#include "assets/Collective.h"
#include "assets/formats/FontFaceAsset.h"
#include "assets/formats/TextAsset.h"
#include "assets/formats/TextureAsset.h"
#include "assets/formats/TextureSetAsset.h"
#include "components/AssetReference.h"
#include "components/FontAssetComponent.h"
#include "components/MaterialComponent.h"
#include "components/MaterialUniformTable.h"
#include "components/TextDataComponent.h"
#include "core/CoreContext.h"
#include "core/DataTree.h"
#include "core/Environment.h"
#include "core/FilePath.h"
#include "core/FileStream.h"
#include "core/Hash.h"
#include "core/JSONDataTree.h"
#include "core/Log.h"
#include "gpu/RendererMaterial.h"
#include "gpu/RendererShader.h"
#include "render/DrawStyleAsset.h"
#include "render/MaterialCache.h"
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

#include <algorithm>
#include <memory>

namespace vell {

namespace {

const char* const kModule = "reload";
const char* const kReloadMethod = "onReload";
const NamedId kBitmapType("Bitmap");
const NamedId kTextureType("Texture");
const NamedId kTextureSetType("TextureSet");
const NamedId kDrawStyleType("DrawStyle");

// Shared by the whole program, not by one LiveReload: applyOne consults it to tell whether a
// changed compiled chunk matters.
bool gScriptSourcesFirst = false;
LiveReload* gPublished = nullptr;  // the object Editing.restartScene reaches

// Editing.restartScene(): the scene made again at the start of the next frame.
int restartSceneFromScript(lua_State* state) {
    LuaScriptContext::checkArgumentCount(state, 0);
    // gPublished is null before publishScriptModule has run and after the published object is
    // gone; the call then does nothing and still returns normally to the script.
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
        // The size must exceed both parts together, so the id has at least one character and
        // folder and extension cannot overlap. "scripts/ui/Door.lua" has 19 characters; without
        // the 8 in front and the 4 behind, the 7 of "ui/Door" are left.
        if (file.size() > folder.size() + extension.size() && file.starts_with(folder) && file.ends_with(extension))
            return file.substr(folder.size(), file.size() - folder.size() - extension.size());
    }
    return {};
}

// While it lives a script error is logged once, with its place, and fails only the call that
// raised it: an edit's mistake never ends the game.
class KeepPlayingOnErrors {
public:
    // The hook found here is put back by the destructor, so the change lasts exactly as long as
    // the object's scope. Copying is ruled out because a second destructor would put it back
    // again.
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
    // A missing entity adds nothing, so a world without a root gives an empty list. The retaining
    // lets a caller run scripts or change the tree during its walk without an entity in the list
    // going away under it. Parents come before their children.
    if (entity == nullptr) return;
    entity->retain();
    out.push_back(entity);
    for (uint32_t i = 0; i < entity->getNumChildren(); ++i) collectEntities(entity->getChildByIndex(i), out);
}

// Compares addresses only and never reads through component, so it may be asked about a component
// that no longer exists.
bool holdsComponent(const Entity& entity, const Component* component) {
    for (uint32_t i = 0; i < entity.getComponentCount(); ++i)
        if (entity.getComponents()[i] == component) return true;
    return false;
}

// Whether file is where the asset's source is looked for (not an editor's backup or temporary
// beside it, "crate.json~").
bool isSourceOf(const AssetStorage& storage, uint32_t type, const HashId& key, const std::string& file) {
    for (int32_t kind : {AssetFileText, AssetFileBinary}) {
        // The places come as one text joined by " or ", which is cut up here. In "a.json or
        // b.json" the first place ends at 6 and the next begins at 6 + 4 = 10; after the last
        // place, at passes the end and the loop stops. The whole path must match.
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
    // Only the published object clears the pointer: if another has been published since, that one
    // stays reachable for scripts.
    if (gPublished == this) gPublished = nullptr;
}

void LiveReload::publishScriptModule() {
    LuaScriptContext* scripts = LuaScriptContext::instance();
    if (scripts == nullptr) return;
    // The object published last is the one scripts reach. Without a script context nothing is
    // published.
    gPublished = this;
    static const luaL_Reg functions[] = {{"restartScene", restartSceneFromScript}, {nullptr, nullptr}};
    LuaScriptContext::openModule(scripts->getState(), "Editing", functions);
    // Takes the module off the Lua stack again, so that the stack is as high as before the call.
    lua_pop(scripts->getState(), 1);
}

void LiveReload::applyRequests() {
    if (!restartRequested_) return;
    // Cleared before the work, so a restart that fails is not tried again at the next call, and a
    // request that a script of the new scene makes during the restart is kept for the next one.
    restartRequested_ = false;
    if (player_.hasFatalError() || player_.world() == nullptr) return;
    if (restartScene()) {
        ++restarts_;
        log(kModule, LogTrace, "Restarted the scene");
    } else {
        log(kModule, LogWarning, "The scene was not restarted: the game goes on with the scene it had");
    }
}

// Works in two halves. First a fresh copy is made for each child of the root that came from a
// template, while the old scene stays in place; one failure ends this half, and the copies are
// dropped with the world's tree as it was. Only when all copies exist are the old entities taken
// out and the fresh ones put in. Children of the root without a template are left where they are.
// The world must exist, which applyRequests checks.
bool LiveReload::restartScene() {
    World* world = player_.world();
    Entity* root = world->getRootEntity();
    struct Made {
        Entity* old;
        Entity* fresh;
    };
    // Each fresh entity carries one reference that belongs to this list; it is given up either on
    // failure or after the entity has been attached. The old ones are not retained, so they must
    // not be used after they are detached.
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
        // Covers a template that was not found, one that did not reload and one that gave no
        // entity; the loop condition then ends the walk.
        made = fresh != nullptr;
        if (made) scenes.push_back({old, fresh});
    }
    if (!made || scenes.empty()) {
        // An empty list with made still true means that no child had a template; with made false
        // the first template failed, which is another matter and gets no such message.
        if (scenes.empty() && made) log(kModule, LogWarning, "No entity of the scene was made from a template");
        for (const Made& scene : scenes) scene.fresh->release();
        return false;
    }
    // All old entities leave before a fresh one enters, so an entity and its replacement, which
    // bears the same name, are never in the tree together. It also has to wait until the walk
    // above is over, because that goes by child index.
    for (const Made& scene : scenes) scene.old->detach();
    ViewportManager* viewports = world->getViewportManager();
    // Removes each viewport that exists, whoever made it, before the fresh entities are
    // constructed, so that the new scene does not start among those of the old one.
    for (uint8_t id = 0; id < kMaxViewports; ++id)
        if (viewports->isCreated(id)) viewports->removeViewport(id);
    for (const Made& scene : scenes) {
        // The order counts: the entity is in the tree before its script object is made, and has
        // its script object before it is constructed. The release comes last and gives up the
        // reference from instantiate.
        scene.fresh->attachTo(root);
        if (world->getScriptContext() != nullptr) scene.fresh->createScriptObject(world->getScriptContext());
        scene.fresh->construct();
        scene.fresh->release();
    }
    // A fatal error raised while the fresh entities were set up makes the restart count as failed.
    return !player_.engineContext()->hasFatalError();
}

void LiveReload::apply(const std::vector<std::string>& changed) {
    for (const std::string& file : changed) {
        // Files are taken one by one in the order given, and a failure does not keep the later
        // ones from being tried. Ignored files change neither count.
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

// The order of the tests decides: a script id is looked for first, then the files read only at the
// start, then shader sources, and what is left is tried as an asset. After a fatal error, or
// without an engine context, nothing is touched.
LiveReload::Outcome LiveReload::applyOne(const std::string& file) {
    if (player_.hasFatalError() || player_.engineContext() == nullptr) return Outcome::Ignored;
    const std::string id = scriptIdOf(file);
    // With sources first, "LuaBin/Door.lb" is passed over only if "scripts/Door.lua" exists;
    // without that source the chunk is reloaded like any other script.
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
    if (file.starts_with("GLShaders/") && (file.ends_with(".vert") || file.ends_with(".frag")))
        return reloadShaderFile(file);
    const Outcome outcome = reloadAsset(file);
    // A reader's note of why its load failed belongs to that load only.
    assetLoadFailure().clear();
    return outcome;
}

// True only if scripts.json lists the id with "is-class" false. The list is read from the file
// anew at each call, and a file that cannot be opened or parsed, or has no includes, gives false,
// which makes reloadScript ignore the change.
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
        // An entry without a usable id is passed over; the first entry with the wanted id decides,
        // and later ones are not looked at.
        if (idNode == nullptr || !tree->isConvertible(idNode, DataKindString) || id != tree->getString(idNode))
            continue;
        // An entry counts as a class unless it says otherwise, so a missing or unreadable
        // "is-class" ends in false.
        bool isClass = true;
        DataNode* isClassNode = tree->findAttribute(include, "is-class");
        if (isClassNode != nullptr && tree->isConvertible(isClassNode, DataKindBool))
            tree->getBool(isClassNode, isClass);
        return !isClass;
    }
    return false;
}

// Tells two kinds of script apart. A plain one is just run again through reloadChunk; a class is
// reloaded under its id, and then its components in the scene are brought up to date by
// afterClassReload, but only if the class reload succeeded.
LiveReload::Outcome LiveReload::reloadScript(const std::string& file, const std::string& id) {
    LuaScriptContext* scripts = LuaScriptContext::instance();
    if (scripts == nullptr) return Outcome::Ignored;
    const ScriptClassInfo* info = scripts->findClass(id.c_str());
    const ScriptClassInfo* scriptComponent = scripts->findClass("ScriptComponent");
    // ScriptComponent itself does not count, only what derives from it. An id without a class here
    // can still be a plain script, and scripts.json is opened only for that case.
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
    // Stays in force until the function returns, so it covers the running of the chunk as well as
    // the onReload calls that afterClassReload makes.
    KeepPlayingOnErrors keepPlaying;
    if (!isClass) return scripts->reloadChunk(*stream, chunkName.c_str()) ? Outcome::Reloaded : Outcome::Failed;
    if (!scripts->reloadScriptClass(*stream, id.c_str(), chunkName.c_str())) return Outcome::Failed;
    afterClassReload(hashName(id.c_str()));
    return Outcome::Reloaded;
}

// classTypeId is the hash of the script's id. Works in three passes: collect the components
// concerned, refresh the ticks of all of them, and only then call onReload, since a script called
// there may change the tree and the components the list was made from.
void LiveReload::afterClassReload(uint32_t classTypeId) {
    World* world = player_.world();
    if (world == nullptr) return;
    std::vector<Entity*> entities;
    collectEntities(world->getRootEntity(), entities);
    std::vector<std::pair<Entity*, Component*>> targets;
    for (Entity* entity : entities) {
        for (uint32_t i = 0; i < entity->getComponentCount(); ++i) {
            Component* component = entity->getComponents()[i];
            // Components of classes derived from the reloaded one are taken too. One that is
            // unregistered or has no script object is left out.
            if (component->isRegistered() && component->getScriptObject() != nullptr &&
                component->isInheritedFrom(ScriptComponent::typeId()) && component->isInheritedFrom(classTypeId))
                targets.emplace_back(entity, component);
        }
    }
    for (const auto& [entity, component] : targets) static_cast<ScriptComponent*>(component)->refreshTicks();
    // A script may take components away in its onReload: each is called only while its entity
    // still holds it, registered.
    for (const auto& [entity, component] : targets) {
        // holdsComponent must come first: an earlier onReload may have removed the component, and
        // isRegistered would read from it. The entity can be asked in any case, as it is retained
        // until the end.
        if (!holdsComponent(*entity, component) || !component->isRegistered()) continue;
        ScriptCallScope scope(component);
        scope.call(component, kReloadMethod);
    }
    for (Entity* entity : entities) entity->release();
}

// Finds the asset that a path belongs to and reloads the stored copy. The file must be one of the
// places the asset's source is looked for, or the change is ignored.
LiveReload::Outcome LiveReload::reloadAsset(const std::string& file) {
    Collective* collective = player_.engineContext()->getCollective();
    if (collective == nullptr) return Outcome::Ignored;
    const Environment& environment = *player_.coreContext()->environment();
    // Stays 0 when no asset goes with the file, which the test below relies on.
    uint32_t type = 0;
    HashId key;
    collective->findAssetForFile(environment.resolveConfiguredPath(FilePath(file)), type, key);
    if (type == 0 || !isSourceOf(*collective->storage(), type, key, file)) return Outcome::Ignored;
    // An image is what a texture of its key is made from.
    if (type == kBitmapType.id) return reloadTexture(file, key);
    Asset* asset = nullptr;
    {
        // The lock covers only the lookup. The reference that findAsset gives keeps the asset
        // alive while it is reloaded without the lock, and is released below.
        StorageLock hold(collective->storage()->mutex());
        asset = collective->storage()->findAsset(hold, type, key);
    }
    // Not made yet: its first use reads the file as it is now. A draw style that failed to load
    // where materials use it is read now, and those materials order it again.
    if (asset == nullptr) return type == kDrawStyleType.id ? reorderDrawStyle(file, key) : Outcome::Reloaded;
    const Outcome outcome = reloadAssetOf(file, asset);
    asset->release();
    return outcome;
}

// Picks the way to reload by the asset's actual class and refreshes what was made from it. The
// caller keeps its reference to the asset and releases it. A kind that matches none of the casts
// is left as it is, with a warning, and counts as ignored.
LiveReload::Outcome LiveReload::reloadAssetOf(const std::string& file, Asset* asset) {
    Outcome outcome = Outcome::Ignored;
    if (auto* style = dynamic_cast<DrawStyleAsset*>(asset)) {
        if (!style->reload()) return Outcome::Failed;
        MaterialCache* cache = player_.engineContext()->getMaterialCache();
        if (cache == nullptr) return Outcome::Reloaded;
        // Comes before the rebuilding and the retries, so that a program remembered as failed does
        // not stand in the way of the corrected style.
        cache->forgetFailedShaders();
        ShaderProgramDesc description;
        style->getShaderDesc(description);
        std::vector<ShaderCacheEntry*> entries;
        for (uint32_t i = 0; i < cache->liveShaderCount(); ++i)
            if (MaterialCache::getEntryKey(cache->liveShader(i)) == style->getId()) entries.push_back(cache->liveShader(i));
        // All entries of the style share the one new description, which must live until the call
        // returns. If the style has no live program, the list is empty, the call succeeds, and
        // remakeFailedMaterials still gets to try the materials that have been waiting for one.
        if (rebuildPrograms(entries, std::vector<const ShaderProgramDesc*>(entries.size(), &description)) ==
            Outcome::Failed)
            return Outcome::Failed;
        return remakeFailedMaterials(file, style);
    }
    if (auto* texture = dynamic_cast<TextureAsset*>(asset)) {
        std::string failure;
        if (texture->reload(failure)) return Outcome::Reloaded;
        if (!failure.empty()) log(kModule, LogError, "%s: %s", file.c_str(), failure.c_str());
        return Outcome::Failed;
    }
    if (auto* set = dynamic_cast<TextureSetAsset*>(asset)) {
        std::string failure;
        Asset* retired = nullptr;
        if (!set->reload(failure, retired)) {
            if (!failure.empty()) log(kModule, LogError, "%s: %s", file.c_str(), failure.c_str());
            return Outcome::Failed;
        }
        // Must run between the reload and the release of retired: the materials of this set, found
        // by its key, take the new textures here.
        retexture(set->key().hash);
        // The textures the set held before go only now that no material binds them.
        if (retired != nullptr) retired->release();
        return Outcome::Reloaded;
    }
    if (auto* font = dynamic_cast<FontFaceAsset*>(asset)) {
        std::string failure;
        if (!font->reload(failure)) {
            if (!failure.empty()) log(kModule, LogError, "%s: %s", file.c_str(), failure.c_str());
            return Outcome::Failed;
        }
        // Labels that use the font were laid out with its former contents, so they are laid out
        // again once the reload has succeeded.
        relayoutLabels(font);
        return Outcome::Reloaded;
    }
    if (auto* templateAsset = dynamic_cast<TemplateAsset*>(asset)) {
        // Only the template is read again; nothing here replaces entities already made from it,
        // which restartScene does.
        outcome = templateAsset->reload() ? Outcome::Reloaded : Outcome::Failed;
    } else if (auto* text = dynamic_cast<TextAsset*>(asset)) {
        outcome = text->reload() ? Outcome::Reloaded : Outcome::Failed;
        if (outcome == Outcome::Reloaded) relayoutLabels(text);
    } else {
        log(kModule, LogWarning, "%s changed: this kind of file is read when it is first used; start the game again "
            "to see the change", file.c_str());
    }
    return outcome;
}

// A changed image goes to the stored texture of the same key, if there is one. Otherwise the
// stored bitmap is released under the same lock as the lookup, so that no texture can enter the
// storage between the two steps.
LiveReload::Outcome LiveReload::reloadTexture(const std::string& file, const HashId& key) {
    Collective* collective = player_.engineContext()->getCollective();
    AssetStorage* storage = collective->storage();
    Asset* texture = nullptr;
    {
        StorageLock hold(storage->mutex());
        texture = storage->findAsset(hold, kTextureType, key);
        // No texture of the key: what asks for the image next reads the new file.
        if (texture == nullptr) storage->releaseAsset(hold, kBitmapType, key);
    }
    if (texture == nullptr) return Outcome::Reloaded;
    const Outcome outcome = reloadAssetOf(file, texture);
    texture->release();
    return outcome;
}

// Rebuilds the live programs that read the file, then tries again the materials whose style had
// failed. The second step is needed because a program that never built is not among the live ones.
LiveReload::Outcome LiveReload::reloadShaderFile(const std::string& file) {
    MaterialCache* cache = player_.engineContext()->getMaterialCache();
    if (cache == nullptr) return Outcome::Ignored;
    // A style whose program did not build is tried again at its next use.
    cache->forgetFailedShaders();
    std::vector<ShaderCacheEntry*> entries;
    for (uint32_t i = 0; i < cache->liveShaderCount(); ++i) {
        RendererShader* shader = MaterialCache::getShader(cache->liveShader(i));
        if (shader != nullptr && shader->readsFile(file.c_str())) entries.push_back(cache->liveShader(i));
    }
    // Null descriptions, one for each entry, tell prepareRebuild that no style has changed, only
    // the text of a shader file.
    if (rebuildPrograms(entries, std::vector<const ShaderProgramDesc*>(entries.size(), nullptr)) == Outcome::Failed)
        return Outcome::Failed;
    return remakeFailedMaterials(file, nullptr);
}

// Handles a draw style that is not stored although materials may want it, because its earlier load
// failed. Without such materials there is nothing to do, and the change counts as reloaded.
LiveReload::Outcome LiveReload::reorderDrawStyle(const std::string& file, const HashId& key) {
    World* world = player_.world();
    if (world == nullptr) return Outcome::Reloaded;
    std::vector<Entity*> entities;
    collectEntities(world->getRootEntity(), entities);
    std::vector<MaterialComponent*> waiting;
    for (Entity* entity : entities) {
        for (uint32_t i = 0; i < entity->getComponentCount(); ++i) {
            Component* component = entity->getComponents()[i];
            if (!component->isInheritedFrom(MaterialComponent::typeId())) continue;
            auto* material = static_cast<MaterialComponent*>(component);
            const HashId& style = material->getProperties().value(MaterialComponent::DrawStyleProperty).hashId();
            // The property holds a reference, so it is turned into an asset key before it is
            // compared with the key of the changed file.
            if (material->drawStyleLoadFailed() && assetKeyFromReference(style).hash == key.hash)
                waiting.push_back(material);
        }
    }
    Outcome outcome = Outcome::Reloaded;
    if (!waiting.empty()) {
        // Read once here, so that a style still broken is named now and ordered by nobody.
        std::string failure;
        Asset* fresh = player_.engineContext()->getCollective()->storage()->createUnstored(kDrawStyleType, key, failure);
        if (fresh == nullptr) {
            if (!failure.empty()) log(kModule, LogError, "%s: %s", file.c_str(), failure.c_str());
            outcome = Outcome::Failed;
        } else {
            // The trial copy is not kept: it only showed that the file can be read now. The
            // waiting materials order the style themselves.
            fresh->release();
            for (MaterialComponent* material : waiting) material->reorderFailedDrawStyle(key.hash);
        }
    }
    for (Entity* entity : entities) entity->release();
    return outcome;
}

// Tries the failed materials again in one of two ways: with a style given, those that use exactly
// that style; with null, those whose style has shaderFile among its parts. One more failure makes
// the whole outcome Failed, but the remaining materials are still tried.
LiveReload::Outcome LiveReload::remakeFailedMaterials(const std::string& shaderFile, const DrawStyleAsset* style) {
    World* world = player_.world();
    if (world == nullptr) return Outcome::Reloaded;
    // Whether the style's program is joined from the part file ("GLShaders/<part>.vert" or ".frag").
    auto names = [&shaderFile](const DrawStyleAsset& candidate) {
        // A vertex part named "water" matches "GLShaders/water.vert" only; a fragment part of that
        // name matches "GLShaders/water.frag".
        for (uint32_t i = 0; i < candidate.vertexPartCount(); ++i)
            if (shaderFile == std::string("GLShaders/") + candidate.vertexPart(i).text + ".vert") return true;
        for (uint32_t i = 0; i < candidate.fragmentPartCount(); ++i)
            if (shaderFile == std::string("GLShaders/") + candidate.fragmentPart(i).text + ".frag") return true;
        return false;
    };
    std::vector<Entity*> entities;
    collectEntities(world->getRootEntity(), entities);
    Outcome outcome = Outcome::Reloaded;
    for (Entity* entity : entities) {
        for (uint32_t i = 0; i < entity->getComponentCount(); ++i) {
            Component* component = entity->getComponents()[i];
            if (!component->isInheritedFrom(MaterialComponent::typeId())) continue;
            auto* material = static_cast<MaterialComponent*>(component);
            const DrawStyleAsset* own = material->getDrawStyleAsset();
            if (!material->drawStyleFailed() || own == nullptr) continue;
            if (style != nullptr ? own != style : !names(*own)) continue;
            // A style that fails again is named once by the first of its materials; the others
            // find it among the failed ones and say nothing.
            if (!material->retryFailedDrawStyle()) outcome = Outcome::Failed;
        }
    }
    for (Entity* entity : entities) entity->release();
    return outcome;
}

// Both lists must be equally long, as descriptions[i] belongs to entries[i]; a null description is
// allowed. Either all the programs are replaced or none is.
LiveReload::Outcome LiveReload::rebuildPrograms(const std::vector<ShaderCacheEntry*>& entries,
                                               const std::vector<const ShaderProgramDesc*>& descriptions) {
    // Every program is built before any is taken, and the first that fails ends the building: its
    // mistake is named once, and the game goes on drawing every one of them as before.
    size_t built = 0;
    // With three entries of which the second fails, built stops at 1: the first is finished with
    // false and so given up, the failed one gets no finishRebuild, and the third is never begun.
    while (built < entries.size() && MaterialCache::getShader(entries[built])->prepareRebuild(descriptions[built]))
        ++built;
    const bool all = built == entries.size();
    for (size_t i = 0; i < built; ++i) MaterialCache::getShader(entries[i])->finishRebuild(all);
    if (!all) return Outcome::Failed;
    if (entries.empty()) return Outcome::Reloaded;
    // The named uniforms scripts set find their places in the new programs again.
    for (ShaderCacheEntry* entry : entries) MaterialUniformTable::forgetProgram(entry);
    World* world = player_.world();
    if (world == nullptr) return Outcome::Reloaded;
    std::vector<Entity*> entities;
    collectEntities(world->getRootEntity(), entities);
    for (Entity* entity : entities) {
        for (uint32_t i = 0; i < entity->getComponentCount(); ++i) {
            Component* component = entity->getComponents()[i];
            if (!component->isInheritedFrom(MaterialComponent::typeId())) continue;
            auto* material = static_cast<MaterialComponent*>(component);
            if (material->namedUniforms() == nullptr) continue;
            // Only materials drawn with a rebuilt program look up their uniforms again; the others
            // keep the places they have.
            if (std::find(entries.begin(), entries.end(), material->getShaderEntry()) != entries.end())
                material->namedUniforms()->resetLocations();
        }
    }
    for (Entity* entity : entities) entity->release();
    return Outcome::Reloaded;
}

// Gives the textures of a reloaded set to the live materials that were made with it. It goes
// through the cache and not the scene, so it finds them without walking the entities.
void LiveReload::retexture(uint32_t textureSetId) {
    MaterialCache* cache = player_.engineContext()->getMaterialCache();
    if (cache == nullptr) return;
    Collective* collective = player_.engineContext()->getCollective();
    for (uint32_t i = 0; i < cache->liveMaterialCount(); ++i) {
        MaterialCacheEntry* entry = cache->liveMaterial(i);
        RendererMaterial* material = MaterialCache::getMaterial(entry);
        // The cache's key is cut to 32 bits before it is compared with the set's id, so the rest
        // of the key plays no part.
        if (material == nullptr || static_cast<uint32_t>(MaterialCache::getEntryKey(entry)) != textureSetId) continue;
        HashId key;
        key.hash = textureSetId;
        Asset* set = nullptr;
        {
            StorageLock hold(collective->storage()->mutex());
            set = collective->storage()->findAsset(hold, kTextureSetType, key);
        }
        // If the set is no longer stored, the material keeps the textures it has. They are cleared
        // only when there is a set to take new ones from.
        if (set == nullptr) continue;
        material->clearTextures();
        MaterialComponent::giveTextures(*material, *static_cast<TextureSetAsset*>(set));
        set->release();
    }
}

// The asset is only compared by address and must not be null, or labels without a text table or
// font would match as well. Both calls pass an asset that has just been reloaded.
void LiveReload::relayoutLabels(const Asset* tableOrFont) {
    World* world = player_.world();
    if (world == nullptr) return;
    std::vector<Entity*> entities;
    collectEntities(world->getRootEntity(), entities);
    for (Entity* entity : entities) {
        for (uint32_t i = 0; i < entity->getComponentCount(); ++i) {
            Component* component = entity->getComponents()[i];
            // Asks for exactly this type, unlike the walks over materials, which also accept
            // derived ones; the cast below rests on it.
            if (component->getTypeId() != TextDataComponent::typeId()) continue;
            auto* label = static_cast<TextDataComponent*>(component);
            const TextDataState* state = label->getState();
            if (state == nullptr) continue;
            // A label reaches its font through a font component, which it may not have; it can
            // still match by its text table then.
            const Asset* font = state->fontComponent != nullptr ? state->fontComponent->getFontFace() : nullptr;
            if (state->textAsset == tableOrFont || font == tableOrFont) label->layOutAgain();
        }
    }
    for (Entity* entity : entities) entity->release();
}

}  // namespace vell
