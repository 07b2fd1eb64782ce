// The game application's frame: input queued by the listeners reaches the input manager at the
// next tick, in order, normalised; the tick runs the world, renders, and ends on an exit request.

#include "AppTestSupport.h"

#include "app/AppLimits.h"
#include "app/VellPlayerImpl.h"
#include "gpu/PendingUpload.h"
#include "render/gl/GLRenderTargetSet.h"
#include "render/gl/GLRenderer.h"
#include "WaitFor.h"
#include "core/Hash.h"
#include "scene/Component.h"
#include "scene/Entity.h"
#include "scene/InputManager.h"
#include "scene/KeyCodes.h"
#include "scene/VellContext.h"
#include "scene/World.h"
#include "script/LuaScriptContext.h"
#include "script/LuaScriptObject.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>
#include <vector>

namespace vell::test {
namespace {

// Runs a whole player against the fake shell: a test calls the listeners that the player
// registered there, steps frames with tick(16) and reads the outcome from the input manager, the
// engine's GL state or the files on disk. The constructor creates, starts and sets up rendering in
// that order, so a test begins before its first frame. Queued input becomes visible only through a
// tick. Where a test checks saved files it destroys the player first, because destruction is what
// finishes the pending writes. The shell's info can be changed between ticks, and the next tick
// picks it up.
class VellPlayerFrameTest : public PlayerFixture {
protected:
    VellPlayerFrameTest() {
        player = create();
        player->start();
        player->setupRendering();
    }
    InputManager& input() { return *player->impl()->engineContext()->getInput(); }

    // Being a member of the derived fixture, it is destroyed before the shell, the game folder and
    // the temporary folders of the base, which it works with until its end.
    std::unique_ptr<VellPlayer> player;
};

TEST_F(VellPlayerFrameTest, PositionsAreNormalisedOverTheViewAtAnyDensity) {
    struct Case {
        float x, y;  // window points
        float nx, ny;
    };
    // Listeners speak in window points while the shell reports pixels, so the window is
    // 860/density by 640/density points. At density 2 the far corner is (430, 320) and must still
    // become (1, 1).
    for (float density : {1.0f, 2.0f}) {
        SCOPED_TRACE(density);
        shell.info.pixelDensity = density;
        const float w = 860.0f / density;
        const float h = 640.0f / density;
        const Case cases[] = {{0, 0, -1, -1}, {w, h, 1, 1}, {w / 2, h / 2, 0, 0}};
        for (const Case& c : cases) {
            const float position[2] = {c.x, c.y};
            shell.mouse->onMouseMoved(position);
            const DunmarkTouchEvent touch{0, 5, c.x, c.y};
            // Both halves of the tap are queued before the tick, so a single frame sees them
            // together and counts exactly one click.
            shell.touch->onTouchBegan(&touch);
            shell.touch->onTouchEnded(&touch);
            ASSERT_TRUE(player->tick(16));
            EXPECT_FLOAT_EQ(input().getMousePosition().x, c.nx);
            EXPECT_FLOAT_EQ(input().getMousePosition().y, c.ny);
            ASSERT_EQ(input().getNumClicks(), 1u);
            EXPECT_FLOAT_EQ(input().getClick(0)->current.x, c.nx);
            EXPECT_FLOAT_EQ(input().getClick(0)->current.y, c.ny);
        }
    }
    // A view of no pixels puts everything at the centre.
    shell.info.pixelWidth = 0;
    // Only the width is zero here, yet both coordinates must fall to 0. With density 2 left from
    // the loop, y alone would have been 100 / 320 * 2 - 1 = -0.375.
    const float corner[2] = {100, 100};
    shell.mouse->onMouseMoved(corner);
    ASSERT_TRUE(player->tick(16));
    EXPECT_EQ(input().getMousePosition().x, 0.0f);
    EXPECT_EQ(input().getMousePosition().y, 0.0f);
}

TEST_F(VellPlayerFrameTest, WheelDeltasAddUpWithinATick) {
    const float step[3] = {0, 1, 0};
    shell.mouse->onMouseWheel(step);
    shell.mouse->onMouseWheel(step);
    ASSERT_TRUE(player->tick(16));
    EXPECT_EQ(input().getWheelDelta().y, 2.0f);
    // A tick with no wheel event reads 0: the sum of 2 belongs to the one frame that received the
    // two steps.
    ASSERT_TRUE(player->tick(16));
    EXPECT_EQ(input().getWheelDelta().y, 0.0f);
}

TEST_F(VellPlayerFrameTest, KeysArriveInOrderAndNoKeyIsDropped) {
    shell.keyboard->onKeyDown(KeyA);
    shell.keyboard->onKeyDown(kKeyNone);
    shell.keyboard->onKeyUp(KeyA);
    // Three calls leave two entries, so kKeyNone is turned away when it is queued, not later in
    // the tick.
    EXPECT_EQ(player->impl()->queuedKeyCount(), 2u);
    ASSERT_TRUE(player->tick(16));
    ASSERT_EQ(input().getNumChangedKeys(), 2u);
    EXPECT_EQ(input().getChangedKeys()[0], KeyA);
    EXPECT_EQ(input().getChangedKeys()[1], KeyA);
    // Down and up within one frame leave the key released but still reported as pressed, so a tap
    // shorter than a frame is not lost on the game.
    EXPECT_FALSE(input().isKeyDown(KeyA));
    EXPECT_TRUE(input().isKeyPressed(KeyA));
}

TEST_F(VellPlayerFrameTest, FullQueuesDropTheNewestEvents) {
    std::vector<uint32_t> traced;
    InputTraceSink sink;
    sink.user = &traced;
    // The callback captures nothing and reaches the vector through the user pointer, so the vector
    // has to outlive the ticks that trace into it.
    sink.key = [](void* user, uint32_t key, bool) { static_cast<std::vector<uint32_t>*>(user)->push_back(key); };
    player->setInputTrace(sink);
    // The keys alternate, so the last one accepted, at the odd index 1023, is KeyA + 1. That value
    // tells below whether the newest event was dropped or an older one.
    for (uint32_t i = 0; i < kInputQueueCapacity; ++i) shell.keyboard->onKeyDown(i % 2 == 0 ? KeyA : KeyA + 1u);
    shell.keyboard->onKeyDown(KeyA + 2);  // the 1025th
    const DunmarkTouchEvent touch{0, 1, 10, 10};
    // The bound is inclusive on purpose: one event more than the queue holds.
    for (uint32_t i = 0; i <= kInputQueueCapacity; ++i) shell.touch->onTouchMoved(&touch);
    EXPECT_EQ(player->impl()->queuedKeyCount(), kInputQueueCapacity);
    EXPECT_EQ(player->impl()->queuedTouchCount(), kInputQueueCapacity);
    ASSERT_TRUE(player->tick(16));
    ASSERT_EQ(traced.size(), kInputQueueCapacity);
    EXPECT_EQ(traced.back(), KeyA + 1);
    EXPECT_FALSE(input().isKeyDown(KeyA + 2));
    EXPECT_EQ(player->impl()->queuedKeyCount(), 0u);
}

TEST_F(VellPlayerFrameTest, AnExitRequestEndsTheRunAfterThatFramesRender) {
    const uint32_t before = player->impl()->world()->getCurrentFrameNumber();
    ASSERT_TRUE(player->tick(16));
    player->impl()->engineContext()->requestExit();
    // The ending tick returns false but still counts as a frame, which is why the number has grown
    // by 2 and not by 1.
    EXPECT_FALSE(player->tick(16));
    EXPECT_EQ(player->impl()->world()->getCurrentFrameNumber(), before + 2);
}

// A save and an achievement asked for in the frame that ends the run, after the frame's poll of
// the container manager (as every script of a frame runs), are on disk once the player is gone.
TEST_F(VellPlayerFrameTest, WhatTheLastFrameAsksForIsWrittenBeforeThePlayerGoes) {
    lua_State* state = static_cast<LuaScriptContext*>(player->impl()->world()->getScriptContext())->getState();
    Entity* scene = player->impl()->world()->getRootEntity()->getChildByIndex(0);
    Component* script = scene->getComponentByType(NamedId("script").id);
    ASSERT_NE(script, nullptr);
    // pushTable leaves the script's own table on the Lua stack and lua_setglobal takes it off
    // again, so later chunks can call its methods through the global "scene".
    static_cast<LuaScriptObject*>(script->getScriptObject())->pushTable(state);
    lua_setglobal(state, "scene");
    // A chunk that fails leaves its error message on the stack; popping it after the report keeps
    // the stack level for the next call.
    auto run = [&](const char* code) {
        const bool ran = luaL_dostring(state, code) == 0;
        EXPECT_TRUE(ran) << lua_tostring(state, -1);
        if (!ran) lua_pop(state, 1);
    };
    // Evaluates a Lua expression by storing it in a global and reading that back as a boolean.
    auto answer = [&](const char* code) {
        run((std::string("answer = ") + code).c_str());
        lua_getglobal(state, "answer");
        const bool value = lua_toboolean(state, -1) != 0;
        lua_pop(state, 1);
        return value;
    };
    // The lookup is answered over later frames, so the player ticks until the handle says that
    // nothing was found. The save below therefore starts from a name without a file.
    run("last = scene:getContainerManager():get('last-frame')");
    ASSERT_TRUE(pollUntil([&] { return answer("last:notFound()"); }, [&] { ASSERT_TRUE(player->tick(16)); }));
    run(R"(last:setInt(last:getRootSlot(), 'score', 7)
           last:saveAs('last-frame')
           scene:getWorld():reportAchievement('earned-last')
           scene:getWorld():requestExit())");
    // No tick runs between the requests and this line, so what is read below was written while the
    // player was being destroyed.
    player.reset();
    EXPECT_NE(readAll(home_.file("last-frame.json")).find("\"score\""), std::string::npos);
    for (const char* file : {"gc-data.json", "gc-data-bk.json"})
        EXPECT_NE(readAll(home_.file(file)).find("\"earned-last\""), std::string::npos) << file;
}

// File writes asked for in the frame that ends the run, of the handle a file manager holds and
// of one it has replaced since, are on disk whole once the player is gone.
TEST_F(VellPlayerFrameTest, TheLastFramesFileWritesAreMadeBeforeThePlayerGoes) {
    lua_State* state = static_cast<LuaScriptContext*>(player->impl()->world()->getScriptContext())->getState();
    // Opening another file straight after the write makes "replaced" let go of the handle that is
    // still writing, while "held" keeps its own. Both managers are globals, so Lua does not
    // collect them before the player ends.
    const char* code = R"(
        local c = Container()
        local items = c:createArray(c:getRootSlot(), 'items')
        for i = 1, 20000 do c:addArrayInt(items, i) end
        held = FileManager(world)
        held:create()
        held:saveContainer(c)
        held:write('held.dat')
        replaced = FileManager(world)
        replaced:create()
        replaced:saveContainer(c)
        replaced:write('replaced.dat')
        replaced:open('missing.dat')
        world:requestExit())";
    Entity* scene = player->impl()->world()->getRootEntity()->getChildByIndex(0);
    Component* script = scene->getComponentByType(NamedId("script").id);
    ASSERT_NE(script, nullptr);
    static_cast<LuaScriptObject*>(script->getScriptObject())->pushTable(state);
    lua_setglobal(state, "scene");
    // The chunk below uses the global "world", so it has to be set first.
    ASSERT_EQ(luaL_dostring(state, "world = scene:getWorld()"), 0) << lua_tostring(state, -1);
    ASSERT_EQ(luaL_dostring(state, code), 0) << lua_tostring(state, -1);
    player.reset();
    for (const char* file : {"held.dat", "replaced.dat"}) {
        // jq has to parse the whole file before it can count, so a file cut short gives a failing
        // status, and a complete one prints 20000 and a newline.
        const ProcessResult count = runProcess({"jq", ".items | length", home_.file(file)});
        EXPECT_EQ(count.status, 0) << file << ": " << count.output;
        EXPECT_EQ(count.output, "20000\n") << file;
    }
}

TEST_F(VellPlayerFrameTest, WithTheFatalFlagInputStaysQueuedAndTheFrameEndsTheRun) {
    player->impl()->engineContext()->setFatalError();
    shell.keyboard->onKeyDown(KeyA);
    // The world's tick sees the engine's flag and the frame ends the run.
    EXPECT_FATAL(player->tick(16), "The game stopped on a fatal error");
    EXPECT_TRUE(player->impl()->hasFatalError());
    shell.keyboard->onKeyDown(KeyA + 1);
    EXPECT_FATAL(player->tick(16), "The game stopped on a fatal error");
    // Two keys were queued and one is left: the first tick still took KeyA, and the second, with
    // the player already in its fatal state, left KeyA + 1 alone.
    EXPECT_EQ(player->impl()->queuedKeyCount(), 1u);
}

TEST_F(VellPlayerFrameTest, TheTickHandsTouchEmulationAndScreenMetricsOn) {
    player->impl()->engineContext()->disableTouchEmulation();
    shell.info.pixelDensity = 2.0f;
    ASSERT_TRUE(player->tick(16));
    // The fake shell starts with touch emulation on, so false can only have come from the player.
    EXPECT_FALSE(shell.touchEmulation);
    const VellContext& engine = *player->impl()->engineContext();
    // The density changed after creation, so these values show a refresh in the tick: 860 / 2 =
    // 430, 640 / 2 = 320, and 72 pixels per inch doubled to 144.
    EXPECT_FLOAT_EQ(engine.getScreenPointSize().x, 430.0f);
    EXPECT_FLOAT_EQ(engine.getScreenPointSize().y, 320.0f);
    EXPECT_FLOAT_EQ(engine.getSystemInfo().pixelsPerInch, 144.0f);
}

// Records what the target set had bound when the frame ran its pending work.
struct UploadProbe {
    const GLRenderTargetSet* targets = nullptr;
    uint32_t runs = 0;
    uint32_t boundAtRun = 0;
    static void run(void* user) {
        auto* probe = static_cast<UploadProbe*>(user);
        ++probe->runs;
        probe->boundAtRun = probe->targets->boundTarget();
    }
};

TEST_F(VellPlayerFrameTest, EachFrameSizesTheScreenAndRunsQueuedWorkBetweenTheInvalidationAndTheRender) {
    const VellContext& engine = *player->impl()->engineContext();
    auto& renderer = static_cast<GLRenderer&>(*engine.getRenderer());
    auto& targets = static_cast<GLRenderTargetSet&>(*engine.getRenderTargets());
    ASSERT_TRUE(player->tick(16));
    ASSERT_EQ(targets.boundTarget(), 0u);  // the start scene renders to the screen
    EXPECT_EQ(targets.getTargetInfo(0).width, 860u);

    // A frame buffer bound behind the set's back: only an invalidated cache binds the screen again.
    GLuint stray = 0;
    gl().glGenFramebuffers(1, &stray);
    gl().glBindFramebuffer(GL_FRAMEBUFFER, stray);
    // Only the target set is given; the counters start at 0. The queued node holds a bare pointer
    // to this probe, so the probe must live until the tick has run it.
    UploadProbe probe{&targets};
    PendingUpload node{&probe, &UploadProbe::run, nullptr};
    renderer.queueTextureUpload(node);
    shell.info.pixelWidth = 300;
    shell.info.pixelHeight = 200;
    ASSERT_TRUE(player->tick(16));
    // The binding is read before the next line resets it, since that reset would make the expected
    // 0 appear in any case.
    GLint bound = -1;
    gl().glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    gl().glBindFramebuffer(GL_FRAMEBUFFER, 0);
    gl().glDeleteFramebuffers(1, &stray);
    EXPECT_EQ(probe.runs, 1u);
    EXPECT_EQ(probe.boundAtRun, 255u);  // after the invalidation, before the render bound anything
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(targets.getTargetInfo(0).width, 300u);
    EXPECT_EQ(targets.getTargetInfo(0).height, 200u);
    // One more frame must not run the work again: a node leaves the queue once it has been run.
    ASSERT_TRUE(player->tick(16));
    EXPECT_EQ(probe.runs, 1u);
}

}  // namespace
}  // namespace vell::test
