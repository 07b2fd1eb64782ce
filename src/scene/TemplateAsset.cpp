/*
 * Loads an entity tree from a JSON file and hands out instances of it. load() must succeed first,
 * since it finds the services and the file name that later reads use. A cached template then keeps
 * only its prototype and clones it, while one tagged "no-cache" also keeps the parsed document,
 * from which it builds further trees once the prototype is given away. The asset owns one
 * reference to the prototype, and handing it out passes that reference on and leaves the pointer
 * null. The storage lock guards that handover, as well as reload's swap and the reading back of a
 * prototype.
 */
#include "scene/TemplateAsset.h"

#include "assets/AssetStorage.h"
#include "assets/Collective.h"
#include "assets/formats/AssetCreators.h"
#include "core/CoreContext.h"
#include "core/FileStream.h"
#include "core/HashId.h"
#include "core/JSONDataTree.h"
#include "core/Log.h"
#include "scene/Entity.h"
#include "scene/EntityTree.h"
#include "scene/EntityUtils.h"
#include "scene/SceneServices.h"

namespace vell {

namespace {

const char* const kModule = "TemplateAsset";

}  // namespace

TemplateAsset::TemplateAsset(Collective* collective, const HashId& key) : Asset(collective, key) {}

TemplateAsset::~TemplateAsset() {
    if (prototype_ != nullptr) prototype_->release();
}

uint32_t TemplateAsset::assetType() const { return templateTypeId(); }
uint32_t TemplateAsset::formatType() const { return templateTypeId(); }

bool TemplateAsset::load() {
    services_ = findSceneServices(context());
    if (services_ == nullptr) {
        log(kModule, LogError, "%s: No scene services to read templates with", name());
        return false;
    }
    std::unique_ptr<FileStream> stream = openStream(AssetFileText, nullptr);
    if (stream == nullptr) return false;
    // Set before parsing because the reader's reports name the file by it.
    file_ = sourceFile(AssetFileText);
    // A template that does not parse is read again at each use: its error is told once.
    tree_.reset(JSONDataTree::createNamed(*stream, file_.c_str(), services_->readerReports));
    stream.reset();
    if (tree_ == nullptr) return failLoadReported();
    if (tree_->findObject(tree_->root(), "entity") == nullptr) {
        tree_.reset();
        return failLoad("it holds no entity (an \"entity\" object at its top)");
    }

    prototype_ = importPrototype();
    // The tag can only be looked up on the imported root, so the tree is built before the choice
    // between cached and uncached is made.
    if (prototype_ != nullptr && hasTagByName(*services_->tags, prototype_, "no-cache")) {
        noCache_ = true;
        return true;
    }
    noCache_ = false;
    // Clones come from the prototype, so the document is dropped; from here on importPrototype()
    // gives null for a cached template.
    tree_.reset();
    return prototype_ != nullptr;
}

Entity* TemplateAsset::importPrototype() {
    if (tree_ == nullptr) return nullptr;
    DataNode* element = tree_->findObject(tree_->root(), "entity");
    if (element == nullptr) return nullptr;
    TemplateImportScope reading(key().hash);
    return importEntityTree(*services_, *tree_, element, file_.c_str());
}

// Everything that can fail happens on local variables first, so each early return leaves the old
// prototype, document and mode as they were. Instances already made are not touched.
bool TemplateAsset::reload() {
    if (services_ == nullptr) return false;
    std::unique_ptr<FileStream> stream = openStream(AssetFileText, nullptr);
    if (stream == nullptr) {
        log(kModule, LogError, "%s cannot be read", file_.c_str());
        return false;
    }
    std::unique_ptr<DataTree> tree(JSONDataTree::createNamed(*stream, file_.c_str()));
    stream.reset();
    if (tree == nullptr) return false;
    DataNode* element = tree->findObject(tree->root(), "entity");
    if (element == nullptr) {
        log(kModule, LogError, "%s holds no entity (an \"entity\" object at its top)", file_.c_str());
        return false;
    }
    Entity* prototype = nullptr;
    {
        TemplateImportScope reading(key().hash);
        prototype = importEntityTree(*services_, *tree, element, file_.c_str());
    }
    if (prototype == nullptr) return false;
    const bool noCache = hasTagByName(*services_->tags, prototype, "no-cache");
    Entity* old = nullptr;
    {
        // The loader clones templates it meets in other templates under the storage lock.
        StorageLock hold(collective()->storage()->mutex());
        // Prototype, mode and document change together under the lock, as instantiate() on an
        // uncached template relies on all three matching. The old prototype may be null here when
        // it was handed out.
        old = prototype_;
        prototype_ = prototype;
        noCache_ = noCache;
        if (noCache)
            tree_ = std::move(tree);
        else
            tree_.reset();
    }
    // Released after the lock is given up, so tearing down the old tree does not hold up other
    // users of the storage.
    if (old != nullptr) old->release();
    return true;
}

// Goes back to the file because a cached template no longer has its document. The caller takes
// over the reference to the new tree.
Entity* TemplateAsset::readPrototype() const {
    std::unique_ptr<FileStream> stream = openStream(AssetFileText, nullptr);
    if (stream == nullptr) {
        log(kModule, LogError, "%s cannot be read", file_.c_str());
        return nullptr;
    }
    std::unique_ptr<DataTree> tree(JSONDataTree::createNamed(*stream, file_.c_str()));
    stream.reset();
    if (tree == nullptr) return nullptr;
    DataNode* element = tree->findObject(tree->root(), "entity");
    if (element == nullptr) {
        log(kModule, LogError, "%s holds no entity (an \"entity\" object at its top)", file_.c_str());
        return nullptr;
    }
    TemplateImportScope reading(key().hash);
    return importEntityTree(*services_, *tree, element, file_.c_str());
}

Entity* TemplateAsset::instantiate(const char* name) {
    if (!noCache_) {
        const Entity* prototype = cachedPrototype();
        if (prototype == nullptr) return nullptr;
        Entity* instance = prototype->clone(name);
        // A clone is marked with the key and name of the template it came from.
        instance->setTemplate(key().hash, this->name());
        return instance;
    }
    // The loader instantiates nested templates under the storage lock; so does everybody else.
    StorageLock hold(collective()->storage()->mutex());
    // Taking the pointer and clearing it must be one step under the lock, or two threads could
    // receive the same tree.
    Entity* instance = prototype_;
    if (instance != nullptr) {
        prototype_ = nullptr;  // the caller takes the asset's reference
    } else {
        instance = importPrototype();
        if (instance == nullptr) return nullptr;
    }
    instance->setName(name);
    return instance;
}

Entity* TemplateAsset::cachedPrototype() const {
    if (prototype_ != nullptr) return prototype_;
    // Handed out by instantiateLast: read again, and kept as before. The loader clones templates
    // it meets in other templates under the storage lock.
    StorageLock hold(collective()->storage()->mutex());
    // Tested again under the lock: another thread may have read the tree while this one waited,
    // and a second read would overwrite that pointer and lose its reference.
    if (prototype_ == nullptr) prototype_ = readPrototype();
    return prototype_;
}

const Entity* TemplateAsset::getPrototype() const { return noCache_ ? prototype_ : cachedPrototype(); }

Entity* TemplateAsset::instantiateLast(const char* name) {
    if (noCache_) return instantiate(name);
    Entity* instance = nullptr;
    {
        StorageLock hold(collective()->storage()->mutex());
        // The storage's reference and the caller's: nobody else can clone the prototype now, and
        // whoever takes the template from the storage from here on waits for this lock.
        if (referenceCount() == 2 && prototype_ != nullptr && prototype_->getReferenceCount() == 1) {
            instance = prototype_;
            prototype_ = nullptr;  // the caller takes the asset's reference
        }
    }
    // Reached with the lock released, since instantiate() may take it itself.
    if (instance == nullptr) return instantiate(name);
    instance->setName(name);
    instance->setTemplate(key().hash, this->name());
    return instance;
}

uint32_t TemplateAssetCreator::assetType() const { return templateTypeId(); }

Asset* TemplateAssetCreator::create(Collective* collective, const HashId& key) {
    auto asset = std::make_unique<TemplateAsset>(collective, key);
    // On failure the unique_ptr deletes the half-loaded asset; on success release() passes
    // ownership to the caller.
    if (!asset->load()) return nullptr;
    return asset.release();
}

void TemplateAssetCreator::registerAssetCreator(CoreContext* context) {
    // The qualifier is needed: inside the class the bare name finds this one-argument member, not
    // the free function.
    vell::registerAssetCreator(context, std::make_shared<TemplateAssetCreator>());
}

}  // namespace vell
