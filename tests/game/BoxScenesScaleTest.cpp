// The box scenes at ten and a hundred times the thousand boxes the engine was first measured with,
// and a script that makes ten thousand entities in one frame: every object plays, and once the
// pools have grown, frames allocate nothing.

#include "AllocationCounter.h"
#include "AppTestSupport.h"
#include "BoxScenes.h"
#include "WaitFor.h"

#include "app/VellPlayer.h"
#include "app/VellPlayerImpl.h"
#include "scene/Entity.h"
#include "scene/EntityContext.h"
#include "scene/VellContext.h"
#include "scene/World.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace vell::test {
namespace {

class BoxScenesScaleTest : public PlayerFixture {
protected:
    // Writes the scene into the game copy, starts the player and plays until everything loaded.
    void play(int64_t scene, int count) {
        writeBoxGame(game.path(), scene, count);
        ASSERT_NO_FATAL_FAILURE(start());
    }
    void start() {
        player = create();
        ASSERT_NE(player, nullptr);
        player->start();
        player->setupRendering();
        ASSERT_FALSE(player->impl()->hasFatalError());
        for (uint32_t i = 0; i < 2 || !world().areAllEntitiesLoaded(); ++i) {
            ASSERT_LT(i, 200u) << "the scene never finished loading";
            ASSERT_NO_FATAL_FAILURE(frame());
        }
    }

    void frame() {
        player->startBackgroundWork();
        ASSERT_TRUE(waitUntil([&] { return player->isBackgroundIdle(); })) << "background work never finished";
        ASSERT_TRUE(player->tick(16)) << "the game asked to exit";
        ASSERT_FALSE(player->impl()->hasFatalError());
    }

    // Entities named with the prefix that are constructed and whose components all registered.
    static uint32_t liveEntities(Entity& entity, const char* prefix) {
        uint32_t count = 0;
        if (std::strncmp(entity.getName(), prefix, std::strlen(prefix)) == 0 && entity.isConstructed() &&
            entity.isReady())
            ++count;
        for (Entity& child : entity.getChildren()) count += liveEntities(child, prefix);
        return count;
    }
    uint32_t liveBoxes() { return liveEntities(*world().getRootEntity(), "box"); }

    World& world() { return *player->impl()->world(); }

    std::unique_ptr<VellPlayer> player;
};

// Each scene of 10,000 boxes: every box is constructed with its drawing record, the moving ones
// are interpolated, and a few frames later none has gone.
TEST_F(BoxScenesScaleTest, TenThousandBoxesPlayInEachScene) {
    for (int64_t scene : {StaticBoxScene, FallingBoxScene, ScriptedBoxScene}) {
        SCOPED_TRACE(boxSceneName(scene));
        player.reset();
        ASSERT_NO_FATAL_FAILURE(play(scene, 10000));
        EXPECT_EQ(liveBoxes(), 10000u);
        EXPECT_GE(kRenderablePoolSize - world().getFreeRenderableCount(), 10000u);
        ASSERT_NO_FATAL_FAILURE(frame());
        ASSERT_NO_FATAL_FAILURE(frame());
        EXPECT_EQ(liveBoxes(), 10000u);
        if (scene != StaticBoxScene) {
            EXPECT_GE(world().getUpdateListSize(), 10000u) << "every box moves";
        }
    }
}

TEST_F(BoxScenesScaleTest, AHundredThousandStaticBoxesPlay) {
    ASSERT_NO_FATAL_FAILURE(play(StaticBoxScene, 100000));
    ASSERT_NO_FATAL_FAILURE(frame());
    EXPECT_EQ(liveBoxes(), 100000u);
    EXPECT_GE(kRenderablePoolSize - world().getFreeRenderableCount(), 100000u);
}

// A script makes 10,000 ticking, drawn entities in one frame: all construct, all tick (each moves
// its box in its tick, so each is listed for interpolation), and the world goes on.
TEST_F(BoxScenesScaleTest, AScriptMakesTenThousandEntitiesInOneFrame) {
    game.write("templates/mover.json",
               R"({"entity": {"id": "mover", "component": {"type": "spatial"},)"
               R"( "component": {"type": "material", "draw-style": "box", "texture-set": "crate"},)"
               R"( "component": {"type": "mesh-asset", "asset": "crate"},)"
               R"( "component": {"type": "static-mesh", "layers": "world"},)"
               R"( "component": {"type": "script", "class": "BoxBenchMover"}}})");
    // The maker is the view's class with a tick that makes them all, once.
    std::string maker = kBoxViewScript;
    maker += R"(
function BoxBenchView:tick(seconds)
    if self.made then return end
    self.made = true
    local parent = self:getEntity()
    for i = 1, 10000 do
        local e = parent:createChildEntity('mover', 'made' .. i)
        e:construct()
        e:getSpatial():setLocalPosition(Vec3(i % 100 * 1.6 - 80, math.floor(i / 100) * 1.6 - 80, 0))
    end
end
)";
    writeBoxGame(game.path(), StaticBoxScene, 1);
    game.write("LuaBin/BoxBenchView.lb", maker);
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(liveEntities(*world().getRootEntity(), "made"), 10000u);
    ASSERT_NO_FATAL_FAILURE(frame());
    EXPECT_GE(world().getUpdateListSize(), 10000u) << "every made entity ticked and moved";
}

// Once the pools have grown to a scene of 10,000 boxes, its frames allocate nothing on the frame
// thread: the static scene and the scripted one, whose every box moves in every step.
TEST_F(BoxScenesScaleTest, StepsAfterGrowthAllocateNothing) {
    for (int64_t scene : {StaticBoxScene, ScriptedBoxScene}) {
        SCOPED_TRACE(boxSceneName(scene));
        player.reset();
        ASSERT_NO_FATAL_FAILURE(play(scene, 10000));
        // The player's start-up work is done by the fifth frame; it allocates once.
        for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(frame());
        uint64_t allocations = 0;
        for (int i = 0; i < 3; ++i) {
            player->startBackgroundWork();
            ASSERT_TRUE(waitUntil([&] { return player->isBackgroundIdle(); }));
            const uint64_t before = threadAllocationCount();
            ASSERT_TRUE(player->tick(16));
            allocations += threadAllocationCount() - before;
        }
        EXPECT_EQ(allocations, 0u);
    }
}

}  // namespace
}  // namespace vell::test
