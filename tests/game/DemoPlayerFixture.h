#pragma once
// A player over the built game, started and with rendering set up, stepped frame by frame as a
// headless run steps it: each frame first waits for the background work ordered before it.

#include "AppTestSupport.h"
#include "WaitFor.h"

#include "app/VellPlayer.h"
#include "app/VellPlayerImpl.h"
#include "scene/Entity.h"
#include "scene/EntityTree.h"
#include "scene/EntityUtils.h"
#include "scene/TemplateAsset.h"
#include "scene/World.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace vell::test {

class DemoPlayerFixture : public PlayerFixture {
protected:
    void SetUp() override {
        player = create();
        ASSERT_NE(player, nullptr);
        player->start();
        player->setupRendering();
        ASSERT_FALSE(player->impl()->hasFatalError());
    }

    void frame() {
        player->startBackgroundWork();
        ASSERT_TRUE(waitUntil([&] { return player->isBackgroundIdle(); })) << "background work never finished";
        ASSERT_TRUE(player->tick(16)) << "the game asked to exit";
        ASSERT_FALSE(player->impl()->hasFatalError());
    }
    void frames(uint32_t count) {
        for (uint32_t i = 0; i < count && !HasFatalFailure(); ++i) frame();
    }

    // The start screen replaced by the yard, as the start screen's script does it, and then
    // settleFrames frames for the yard's loads.
    void enterYard(uint32_t settleFrames) {
        ASSERT_NO_FATAL_FAILURE(frames(2));
        Entity* root = world().getRootEntity();
        ASSERT_EQ(root->getNumChildren(), 1u);
        root->getChildByIndex(0)->markForDeletion();
        ASSERT_NO_FATAL_FAILURE(frames(1));
        Asset* asset = getAssetOfType(player->impl()->coreContext(), templateTypeId(), templateKey("yard"));
        ASSERT_NE(asset, nullptr);
        Entity* yard = static_cast<TemplateAsset*>(asset)->instantiate("scene-root");
        ASSERT_NE(yard, nullptr);
        yard->attachTo(root);
        if (world().getScriptContext() != nullptr) yard->createScriptObject(world().getScriptContext());
        yard->construct();
        yard->release();
        asset->release();
        ASSERT_NO_FATAL_FAILURE(frames(settleFrames));
        ASSERT_TRUE(world().areAllEntitiesLoaded()) << "the yard is still loading";
    }

    World& world() { return *player->impl()->world(); }

    std::unique_ptr<VellPlayer> player;
};

}  // namespace vell::test
