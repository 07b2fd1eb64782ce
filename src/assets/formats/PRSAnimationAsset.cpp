#include "assets/formats/PRSAnimationAsset.h"

#include "assets/formats/AssetCreators.h"
#include "core/DataTree.h"
#include "core/FileStream.h"
#include "core/HashId.h"
#include "core/Log.h"

#include <memory>

namespace vell {

namespace {

const NamedId kPRSAnimationType("PRSAnimation");

}  // namespace

bool importPRSAnimationDocument(DataTree& tree, Animation<PRSChannel>& animation) {
    DataNode* node = tree.findObject(tree.root(), "animation");
    if (node == nullptr) {
        log("PRSAnimationAsset", LogError, "'animation' node is missing from the root");
        return false;
    }
    return animation.importAnimation(tree, node);
}

uint32_t PRSAnimationAsset::assetType() const { return kPRSAnimationType; }

uint32_t PRSAnimationAsset::formatType() const { return kPRSAnimationType; }

bool PRSAnimationAsset::load() {
    std::unique_ptr<DataTree> tree;
    {
        std::unique_ptr<FileStream> stream = openStream(AssetFileText, nullptr);
        if (stream == nullptr) return false;
        tree.reset(DataTree::createFromFile(*stream, sourceFile(AssetFileText).c_str()));
    }
    if (tree == nullptr) return failLoadReported();
    return importPRSAnimationDocument(*tree, animation_);
}

uint32_t PRSAnimationAssetCreator::assetType() const { return kPRSAnimationType; }

Asset* PRSAnimationAssetCreator::create(Collective* collective, const HashId& key) {
    auto asset = std::make_unique<PRSAnimationAsset>(collective, key);
    if (!asset->load()) return nullptr;
    return asset.release();
}

void PRSAnimationAssetCreator::registerAssetCreator(CoreContext* context) {
    vell::registerAssetCreator(context, std::make_shared<PRSAnimationAssetCreator>());
}

}  // namespace vell
