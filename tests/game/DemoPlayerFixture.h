#pragma once
// A player over the built game, started and with rendering set up, stepped frame by frame as a
// headless run steps it: each frame first waits for the background work ordered before it.

#include "AppTestSupport.h"
#include "WaitFor.h"

#include "app/VellPlayer.h"
#include "app/VellPlayerImpl.h"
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

    World& world() { return *player->impl()->world(); }

    std::unique_ptr<VellPlayer> player;
};

}  // namespace vell::test
