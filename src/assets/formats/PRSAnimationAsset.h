#pragma once
// The asset of type "PRSAnimation": one position/rotation/scale animation read from a JSON text
// file. It does not change after a successful load.

#include "assets/Asset.h"
#include "assets/AssetCreator.h"
#include "assets/formats/PRSAnimation.h"

namespace vell {

class CoreContext;

class PRSAnimationAsset : public Asset {
public:
    using Asset::Asset;

    // Both the hash of "PRSAnimation".
    uint32_t assetType() const override;
    uint32_t formatType() const override;
    // Reads the text source (any extension); false, after its message, on any failure.
    bool load() override;

    const Animation<PRSChannel>& getAnimation() const { return animation_; }
    Animation<PRSChannel>& getMutableAnimation() { return animation_; }

private:
    Animation<PRSChannel> animation_;
};

// "PRSAnimation": PRSAnimationAsset from the text source. Its registration goes into the
// prsAnimations slot of OuterAssetCreators.
class PRSAnimationAssetCreator : public AssetCreator {
public:
    uint32_t assetType() const override;
    Asset* create(Collective* collective, const HashId& key) override;
    static void registerAssetCreator(CoreContext* context);
};

// Reads an "animation" document from a data tree into animation; false, after its message, when
// the root has no "animation" or the animation does not read. A track written in another form than
// an object of "key" objects (a JSON array, say) reads as no keys and is named once, at file (null:
// not named).
bool importPRSAnimationDocument(DataTree& tree, Animation<PRSChannel>& animation, const char* file = nullptr);

}  // namespace vell
