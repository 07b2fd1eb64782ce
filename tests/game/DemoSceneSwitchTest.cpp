// Scene switches as the demo's scripts make them ("start" -> "yard" -> "start" -> "yard": the
// current scene marked for deletion, the next one made once it has gone, under the same name
// "scene-root", an asset cleanup and the navigation's cleanup of nav-mesh slots), driven from C++
// over a player on a copy of the built game. The second visit of the yard must leave the engine's
// pools, nav slots and assets as the first left them: nothing leaks from scene to scene. The
// world finds the yard's shadow camera, and none on the start screen.

#include "DemoPlayerFixture.h"

#include "app/VellPlayerImpl.h"
#include "assets/AssetStorage.h"
#include "assets/AssetTypeData.h"
#include "assets/Collective.h"
#include "assets/StorageMutex.h"
#include "core/Hash.h"
#include "core/NamePath.h"
#include "navigation/NavigationManager.h"
#include "scene/CameraComponent.h"
#include "scene/Entity.h"
#include "scene/EntityContext.h"
#include "scene/EntityTree.h"
#include "scene/EntityUtils.h"
#include "scene/TemplateAsset.h"
#include "scene/VellContext.h"
#include "scene/ViewportCamera.h"
#include "scene/World.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace vell::test {
namespace {

// Frames a scene gets after a switch before it is measured: its loads, deletions and nav meshes
// settle within them (every frame first waits for the background work ordered before it).
constexpr uint32_t kSettleFrames = 30;

struct EngineCounts {
    uint32_t freeEntities = 0;
    uint32_t freeRenderables = 0;
    uint32_t navSlots = 0;
    std::map<std::string, std::pair<uint32_t, uint32_t>> assets;  // type: live, cached

    bool operator==(const EngineCounts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const EngineCounts& c) {
    out << "free entities " << c.freeEntities << ", free renderables " << c.freeRenderables << ", nav slots "
        << c.navSlots << ", assets (live/cached):";
    for (const auto& [type, counts] : c.assets)
        if (counts.first != 0 || counts.second != 0) out << " " << type << " " << counts.first << "/" << counts.second;
    return out;
}

class DemoSceneSwitchTest : public DemoPlayerFixture {
protected:
    VellContext& engine() { return *player->impl()->engineContext(); }

    // The scene switch of the demo's scripts: the current scene is marked for deletion and, once
    // it has gone, the next one is made from its template under the same name, "scene-root"; then
    // the asset and navigation cleanups.
    void switchTo(const char* templateName) {
        Entity* root = world().getRootEntity();
        ASSERT_EQ(root->getNumChildren(), 1u) << "one scene at a time";
        root->getChildByIndex(0)->markForDeletion();
        frame();
        ASSERT_EQ(root->getNumChildren(), 0u) << "the old scene is still there";
        Asset* asset = getAssetOfType(player->impl()->coreContext(), templateTypeId(), templateKey(templateName));
        ASSERT_NE(asset, nullptr) << templateName;
        Entity* next = static_cast<TemplateAsset*>(asset)->instantiate("scene-root");
        ASSERT_NE(next, nullptr) << templateName;
        next->attachTo(root);
        if (world().getScriptContext() != nullptr) next->createScriptObject(world().getScriptContext());
        next->construct();
        next->release();
        asset->release();
        // The cleanup at the start of the next frame finds the old scene's assets unused, as it
        // does after a script's switch. The nav slots nobody uses any more go too.
        engine().requestAssetCleanup();
        frame();
        player->impl()->navigationManager()->cleanup();
        frames(kSettleFrames);
        ASSERT_TRUE(world().areAllEntitiesLoaded()) << templateName << " still loading";
    }

    // Whether the world finds a shadow camera where its render pass looks for one.
    bool hasShadowCamera() {
        NamePath path;
        path.parse("scene-root/camera-root/shadow-camera");
        return findViewportCamera(world().getRootEntity(), path, &CameraComponent::cameraOf) != nullptr;
    }

    EngineCounts counts() {
        EngineCounts c;
        c.freeEntities = engine().getEntityContext()->getFreeCount();
        c.freeRenderables = world().getFreeRenderableCount();
        c.navSlots = player->impl()->navigationManager()->slotCount();
        AssetStorage& storage = *engine().getCollective()->storage();
        std::vector<std::string> names;
        storage.assetTypeNames(names);
        StorageLock held(storage.mutex());
        for (const std::string& name : names) {
            const AssetTypeData* type = storage.typeData(hashName(name.c_str()));
            if (type != nullptr) c.assets[name] = {type->liveCount(), type->cacheCount()};
        }
        return c;
    }
};

TEST_F(DemoSceneSwitchTest, ASecondVisitOfTheYardLeavesTheEngineAsTheFirst) {
    frames(kSettleFrames);
    EXPECT_FALSE(hasShadowCamera()) << "on the start screen";
    ASSERT_NO_FATAL_FAILURE(switchTo("yard"));
    EXPECT_TRUE(hasShadowCamera()) << "in the yard";
    const EngineCounts firstYard = counts();
    ASSERT_NO_FATAL_FAILURE(switchTo("start"));
    EXPECT_FALSE(hasShadowCamera()) << "back on the start screen";
    ASSERT_NO_FATAL_FAILURE(switchTo("yard"));
    EXPECT_TRUE(hasShadowCamera()) << "in the yard again";
    EXPECT_EQ(counts(), firstYard);
}

}  // namespace
}  // namespace vell::test
