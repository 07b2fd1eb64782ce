// The yard's scenery (game/templates/yard-deco.json with its scripts, meshes and shaders) run by
// glimmerfen in a scene of its own: it loads without an error or warning line, and its bloom makes the west
// lamp's bulb glow when the render targets exist, while without them the scene stays on the
// screen as it was.

#include "TestSupport.h"

#include "core/ImageFiles.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace vell::test {
namespace {

// A camera 3 m south of the west lamp's bulb (the lamp's post stands at (-8, 10), the bulb under
// its arm's end at (-6.92, 10, 2.55)) looking at it, and the scenery.
const char* const kScene = R"({"entity": {"id": "start",
    "component": {"type": "spatial"},
    "component": {"type": "script", "class": "StartScene"},
    "entity": {"id": "bulb-view", "component": {"type": "spatial", "position": "-6.92,10,2.55"}},
    "entity": {"id": "camera",
        "component": {"type": "spatial", "position": "-6.92,7,2.55"},
        "component": {"type": "camera", "fov": 55, "near": 0.5, "far": 200},
        "component": {"type": "look-at", "target-entity": "^/bulb-view"}},
    "entity": {"id": "deco", "template": "yard-deco"}}})";

// The scene's script as source text (the loader takes text as well as compiled chunks): viewport 0
// onto the screen, and bloom asked for as the yard asks for it.
const char* const kSceneScript = R"(local StartScene = Component.inheritFrom("ScriptComponent")
function StartScene:init()
    local world = self:getWorld()
    world:createViewport(0)
    world:setViewportLayers(0, {"background", "world", "interface"})
    world:setViewportRenderTarget(0, 0, 0)
    world:setViewportCamera(0, world:findEntity("camera"):getComponentByType(CameraComponent.TYPE))
    world:setViewportRenderingOrder({0})
end
function StartScene:preTick(seconds)
    local world = self:getWorld()
    world:setViewportSize(0, world:getScreenPixelSize())
    if not self.asked then
        self.asked = true
        Bloom.attach(world, 0)
    end
end
)";

// A copy of the game with the scene above as "start", and its runs.
class SceneryGame {
public:
    // Without targets, the copy's game configuration describes no render target.
    void make(bool withTargets) {
        namespace fs = std::filesystem;
        fs::copy(VELL_GAME_DIR, game.path(), fs::copy_options::recursive);
        std::ofstream(game.file("templates/start.json"), std::ios::trunc) << kScene;
        std::ofstream(game.file("LuaBin/StartScene.lb"), std::ios::trunc) << kSceneScript;
        if (!withTargets) {
            std::string config = readAll(game.file("game-config.json"));
            const std::string count = "\"num-render-targets\":\t3";
            const size_t at = config.find(count);
            ASSERT_NE(at, std::string::npos) << config;
            config.replace(at, count.size(), "\"num-render-targets\":\t0");
            std::ofstream(game.file("game-config.json"), std::ios::trunc) << config;
        }
    }

    // Runs 40 frames headless and answers the exit status; standard error goes to output.
    int run(const std::string& picture) {
        const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY LIBGL_ALWAYS_SOFTWARE=1 LP_NUM_THREADS=2 "
                                    "ALSOFT_DRIVERS=null VELL_DOCUMENTS_DIR=" + home.path() + " XDG_CONFIG_HOME=" +
                                    home.path() + " " VELL_GLIMMERFEN " --resources " + game.path() +
                                    " --headless --frames 40 --screenshot " + picture + " > " +
                                    home.file("stderr.txt") + " 2>&1";
        const int status = std::system(command.c_str());
        output = readAll(home.file("stderr.txt"));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string output;

private:
    TempDir game;
    TempDir home;
};

struct Picture {
    explicit Picture(const std::string& file) { loaded = loadImageFile(file.c_str(), pixels, width, height); }
    // The red, green and blue of a pixel, from the top left.
    int channel(uint32_t x, uint32_t y, uint32_t c) const { return pixels[(size_t(y) * width + x) * 4 + c]; }
    int sum(uint32_t x, uint32_t y) const { return channel(x, y, 0) + channel(x, y, 1) + channel(x, y, 2); }

    std::unique_ptr<uint8_t[]> pixels;
    uint32_t width = 0;
    uint32_t height = 0;
    bool loaded = false;
};

TEST(DecoSceneryTest, TheLampsBulbGlowsWithBloomAndTheSceneIsTheSameWithout) {
    TempDir out;
    std::string pictures[2];
    for (int withTargets = 0; withTargets < 2; ++withTargets) {
        SceneryGame game;
        game.make(withTargets == 1);
        pictures[withTargets] = out.file(withTargets ? "bloom.png" : "plain.png");
        ASSERT_EQ(game.run(pictures[withTargets]), 0) << game.output;
        // No error or warning of the scenery's assets (a missing one is a warning), components or
        // scripts.
        EXPECT_EQ(game.output.find("error"), std::string::npos) << game.output;
        EXPECT_EQ(game.output.find("warning"), std::string::npos) << game.output;
    }
    const Picture plain(pictures[0]), bloom(pictures[1]);
    ASSERT_TRUE(plain.loaded && bloom.loaded);
    ASSERT_EQ(plain.width, 860u);
    // The bulb at the centre is drawn in its glow colour either way.
    EXPECT_GE(plain.channel(430, 320, 0), 240);
    EXPECT_GE(bloom.channel(430, 320, 0), 240);
    // Just below the bulb the glow brightens the dark.
    const uint32_t belowX = 430, belowY = 357;
    EXPECT_GE(bloom.sum(belowX, belowY), plain.sum(belowX, belowY) + 40)
        << "plain " << plain.sum(belowX, belowY) << ", bloom " << bloom.sum(belowX, belowY);
    // Away from the bulb the scene reaches the screen through its target as it was drawn without:
    // at most one pixel in a thousand (on the rocks' mipmapped faces, sampled a little differently
    // in the target) differs by more than 8 in a channel.
    uint32_t differing = 0;
    std::string where;
    for (uint32_t y = 0; y < plain.height; ++y)
        for (uint32_t x = 0; x < plain.width; ++x) {
            const bool nearBulb = x >= 330 && x < 530 && y >= 220 && y < 420;
            if (nearBulb) continue;
            for (uint32_t c = 0; c < 3; ++c)
                if (std::abs(bloom.channel(x, y, c) - plain.channel(x, y, c)) > 8) {
                    if (++differing <= 4)
                        where += " (" + std::to_string(x) + "," + std::to_string(y) + ": " +
                                 std::to_string(plain.sum(x, y)) + " " + std::to_string(bloom.sum(x, y)) + ")";
                    break;
                }
        }
    EXPECT_LE(differing, plain.width * plain.height / 1000) << "at" << where;
}

}  // namespace
}  // namespace vell::test
