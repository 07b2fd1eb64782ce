// No steady frame waits for the drawing it ordered: the table entries that do are counted by a
// table over the driver's while the box scenes play; a picture taken of a frame does wait, which
// shows the count sees them.

#include "AppTestSupport.h"
#include "BoxScenes.h"
#include "WaitFor.h"

#include "app/VellPlayer.h"
#include "app/VellPlayerImpl.h"
#include "app/linux/ShellGL.h"
#include "render/gl/GLFunctions.h"
#include "scene/World.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vell::test {
namespace {

// The entries of the GL table that wait for the drawing ordered before them to finish: a frame
// that calls one stops the frame thread until the rasteriser has caught up. (The table has no
// query entries: a frame cannot read a query's result before it is there.)
#define VELL_GL_WAITS(X)       \
    X(glFinish)                \
    X(glReadPixels)            \
    X(glGetTexImage)           \
    X(glGetCompressedTexImage) \
    X(glGetBufferSubData)

GLFunctions gDriver;
std::vector<std::string> gWaits;

template <auto Member, const char* Name, typename F>
struct WaitEntry;
template <auto Member, const char* Name, typename R, typename... A>
struct WaitEntry<Member, Name, R (*)(A...)> {
    static R call(A... arguments) {
        gWaits.emplace_back(Name);
        return (gDriver.*Member)(arguments...);
    }
};

#define VELL_WAIT_NAME(name) constexpr char k_##name[] = #name;
VELL_GL_WAITS(VELL_WAIT_NAME)
#undef VELL_WAIT_NAME

// The driver's table with every waiting entry noting its name first.
GLFunctions waitingTable(const GLFunctions& driver) {
    gDriver = driver;
    GLFunctions table = driver;
#define VELL_WAIT_ENTRY(name) table.name = &WaitEntry<&GLFunctions::name, k_##name, decltype(GLFunctions::name)>::call;
    VELL_GL_WAITS(VELL_WAIT_ENTRY)
#undef VELL_WAIT_ENTRY
    return table;
}

class GLWaitsTest : public PlayerFixture {
protected:
    void TearDown() override {
        if (driver_ != nullptr) setGLFunctions(driver_);
    }
    void frame() {
        player->startBackgroundWork();
        ASSERT_TRUE(waitUntil([&] { return player->isBackgroundIdle(); })) << "background work never finished";
        clearScreen(shell.info.pixelWidth, shell.info.pixelHeight);
        ASSERT_TRUE(player->tick(16)) << "the game asked to exit";
    }
    std::unique_ptr<VellPlayer> player;
    const GLFunctions* driver_ = nullptr;
};

TEST_F(GLWaitsTest, SteadyFramesWaitForNoDrawingAndAPictureDoes) {
    driver_ = currentGLFunctions();
    ASSERT_NE(driver_, nullptr);
    const GLFunctions waiting = waitingTable(*driver_);
    for (int64_t scene : {StaticBoxScene, FallingBoxScene, ScriptedBoxScene}) {
        SCOPED_TRACE(boxSceneName(scene));
        player.reset();
        setGLFunctions(driver_);
        writeBoxGame(game.path(), scene, 200);
        player.reset(VellPlayer::create(&shell, game.path().c_str()));
        ASSERT_NE(player, nullptr);
        player->start();
        player->setupRendering();
        for (uint32_t i = 0; i < 3 || !player->impl()->world()->areAllEntitiesLoaded(); ++i) {
            ASSERT_LT(i, 200u) << "the scene never finished loading";
            ASSERT_NO_FATAL_FAILURE(frame());
        }
        setGLFunctions(&waiting);
        for (int i = 0; i < 5; ++i) {
            gWaits.clear();
            ASSERT_NO_FATAL_FAILURE(frame());
            EXPECT_TRUE(gWaits.empty()) << "steady frame " << i << " called " << gWaits.front();
        }
        gWaits.clear();
        const std::string picture = game.path() + "frame.png";
        ASSERT_TRUE(saveScreenshot(shell.info.pixelWidth, shell.info.pixelHeight, picture.c_str()));
        EXPECT_EQ((std::vector<std::string>{"glFinish", "glReadPixels"}), gWaits);
        setGLFunctions(driver_);
        player.reset();
    }
}

}  // namespace
}  // namespace vell::test
