#pragma once
// A template: an entity tree stored as an asset of type "Template" (a JSON file whose member
// "entity" is the root element). Loading reads the tree once into a prototype; each instantiation
// gives a new, independent tree, cloned from the prototype. A root tagged "no-cache" makes the
// template uncached: the first instantiation hands out the prototype itself and every later one
// reads the file's tree again.

#include "assets/Asset.h"
#include "assets/AssetCreator.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vell {

class CoreContext;
class DataTree;
class Entity;
struct SceneServices;

class TemplateAsset : public Asset {
public:
    TemplateAsset(Collective* collective, const HashId& key);
    // Releases the prototype when still held.
    ~TemplateAsset() override;

    uint32_t assetType() const override;
    uint32_t formatType() const override;
    // Reads the file and its tree; false when the file is missing or broken or no prototype was read.
    // The services come from the core context's service "SceneServices".
    bool load() override;

    // A new tree whose root has that name; the caller receives one reference. Neither attached nor
    // constructed. Null when an uncached template's tree cannot be read again. Any thread: an
    // uncached template hands out or reads its tree under the storage lock.
    Entity* instantiate(const char* name);
    // As instantiate, for a caller that holds the template only to make this one tree (the first
    // scene): when the storage's reference and the caller's are the only ones, a cached template
    // hands out its prototype itself instead of a copy of it, so that the two are never in memory
    // together, and reads its file again should it be instantiated later.
    Entity* instantiateLast(const char* name);
    // The tree read afresh from the kept document; null when it cannot be read.
    Entity* importPrototype();
    // Null once an uncached template has handed its prototype out. A cached one that has (by
    // instantiateLast) reads its file again, under the storage lock; null when it cannot be read.
    const Entity* getPrototype() const;
    // Reads the file again (a live reload, frame thread): what is made from the template from now on
    // is made from the new tree. A file that cannot be read, does not parse or holds no entity is
    // reported (file, line and column) each time, and the template keeps its last good tree.
    bool reload();
    bool isCached() const { return !noCache_; }
    bool hasDataTree() const { return tree_ != nullptr; }

private:
    // The template's tree read from its file again; null when it cannot be read.
    Entity* readPrototype() const;
    // A cached template's prototype, read again when instantiateLast handed it out.
    Entity* cachedPrototype() const;

    SceneServices* services_ = nullptr;
    std::string file_;  // names the template in the reader's reports
    std::unique_ptr<DataTree> tree_;
    mutable Entity* prototype_ = nullptr;  // read again on demand once handed out
    bool noCache_ = false;
};

// Makes template assets from their text source.
class TemplateAssetCreator : public AssetCreator {
public:
    uint32_t assetType() const override;
    Asset* create(Collective* collective, const HashId& key) override;
    // Hands a creator to the service "Collective" when the assets config defines "Template".
    static void registerAssetCreator(CoreContext* context);
};

}  // namespace vell
