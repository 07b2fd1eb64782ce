// A uniform a script sets on one material is drawn on that material's objects only: two boxes on
// the left and one on the right, each with a material of its own on one shader program, played
// headless on a copy of the README's first game. A script tints the right box through
// `setUniformVec3`; the left boxes keep the shader's own value of the uniform (white, from its
// initialiser). Played drawn one by one and drawn instanced (an "octree" layer with a texture set
// and the instanced vertex shader): the left boxes are listed first, so one instanced draw takes
// them both, and the tinted one after them must be drawn apart. The program keeps a value from one
// frame to the next, so every order of the three draws is met within the run.

#include "DemoTestSupport.h"

#include "core/ImageFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace vell::test {
namespace {

const char* const kTinter = R"(local Tinter = Component.inheritFrom("ScriptComponent")

function Tinter:init()
    local world = self:getWorld()
    world:createViewport(0)
    world:setViewportLayers(0, {"world"})
    world:setViewportRenderTarget(0, 0, 0)
    local camera = self:getEntity():getChildById("camera")
    world:setViewportCamera(0, camera:getComponentByType(CameraComponent.TYPE))
    world:setViewportRenderingOrder({0})
end

function Tinter:preTick(seconds)
    local size = self:getWorld():getScreenPixelSize()
    if size[0] > 0 and size[1] > 0 and (size[0] ~= self.width or size[1] ~= self.height) then
        self.width, self.height = size[0], size[1]
        self:getWorld():setViewportSize(0, size)
    end
end

function Tinter:tick(seconds)
    if self.tinted then return end
    self.tinted = true
    local right = self:getEntity():getChildById("right")
    right:getComponentByType(MaterialComponent.TYPE):setUniformVec3("u_tint", Vec3(1, 0, 0))
    print("tinted the right box")
end

return Tinter
)";

// Uniform initialisers need GLSL 1.20.
const char* const kFragment = R"(#version 120
uniform vec3 u_tint = vec3(1.0, 1.0, 1.0);
void main(void) {
    gl_FragColor = vec4(u_tint, 1.0);
}
)";

const char* const kSingleVertex = R"(#version 120
attribute vec4 aV;
uniform mat4 u_mvpMatrix;
void main(void) {
    gl_Position = u_mvpMatrix * aV;
}
)";

const char* const kInstancedVertex = R"(#version 120
attribute vec4 aV;
attribute vec4 aM0;
attribute vec4 aM1;
attribute vec4 aM2;
uniform mat4 u_viewProjMatrix;
void main(void) {
    gl_Position = u_viewProjMatrix * vec4(dot(aM0, aV), dot(aM1, aV), dot(aM2, aV), aV.w);
}
)";

std::string box(const char* id, const char* position) {
    return std::string(R"("entity": {"id": ")") + id + R"(", "component": {"type": "spatial", "position": ")" +
           position + R"("},
        "component": {"type": "material", "draw-style": "tint", "texture-set": "white"},
        "component": {"type": "mesh-asset", "asset": "box"},
        "component": {"type": "static-mesh", "layers": "world"}})";
}

void write(const GameCopy& game, const std::string& name, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(game.file(name)).parent_path());
    writeAll(game.file(name), text);
}

struct Case {
    const char* how;
    const char* layer;   // the layer's type and its keys past it
    const char* vertex;  // the draw style's vertex shader
};

GlimmerfenRun playTinted(const DemoHome& home, const Case& c) {
    GameCopy game(VELL_FIRST_GAME_DIR);
    write(game, "layers.json",
          std::string(R"({"layers": {"layer": {"id": 0, "name": "world", "clear-color": true, "clear-depth": true,
              "is-default": true, "type": )") +
              c.layer + "}}}");
    write(game, "GLShaders/Tint.frag", kFragment);
    write(game, "GLShaders/Tint.vert", c.vertex);
    write(game, "draw-styles/tint.json", R"({"draw-style": {"vertex-shader": "Tint", "fragment-shader": "Tint"}})");
    write(game, "textures/white.json", R"({"texture": {"filtering": "nearest"}})");
    write(game, "texture-sets/white.json",
          R"({"texture-set": {"inherit-defaults": false, "texture": {"channel": "albedo", "asset": "white"}}})");
    std::filesystem::create_directories(game.file("images"));
    const std::string image = "convert -size 4x4 xc:white PNG32:'" + game.file("images/white.png") + "'";
    if (std::system(image.c_str()) != 0) return {};
    write(game, "scripts/Tinter.lua", kTinter);
    const std::string compile =
        "cd '" + game.path() + "' && luajit -bg scripts/Tinter.lua LuaBin/Tinter.lb";
    if (std::system(compile.c_str()) != 0) return {};
    write(game, "scripts.json", R"({"includes": {"include": {"id": "Tinter"}}})");
    write(game, "templates/start.json",
          R"({"entity": {"id": "start", "component": {"type": "script", "class": "Tinter"},
        "entity": {"id": "centre", "component": {"type": "spatial"}},
        "entity": {"id": "camera", "component": {"type": "spatial", "position": "0,-9,0"},
            "component": {"type": "camera", "fov": 50, "near": 0.5, "far": 50},
            "component": {"type": "look-at", "target-entity": "^/centre"}},
        )" + box("upper-left", "-2,0,1.2") +
              ",\n" + box("lower-left", "-2,0,-1.2") + ",\n" + box("right", "2,0,0") + "}}");
    return home.run("--headless --frames 6 --size 160x120 --screenshot " + home.file("shot.png"), game.path());
}

// Pixels of each half of the picture: white, red, and any other that is not the black background.
struct HalfCount {
    int white = 0;
    int red = 0;
    int other = 0;
};

TEST(ScriptUniformsDrawTest, AUniformSetOnOneMaterialTintsOnlyItsOwnBox) {
    const Case cases[] = {
        {"one by one", R"("simple")", kSingleVertex},
        {"one by one in an octree", R"("octree", "world-size": 64.0, "min-node-size": 8.0)", kSingleVertex},
        {"instanced", R"("octree", "world-size": 64.0, "min-node-size": 8.0)", kInstancedVertex},
        {"instanced shader in a simple layer", R"("simple")", kInstancedVertex},
    };
    std::vector<std::unique_ptr<DemoHome>> homes;
    for (size_t i = 0; i < std::size(cases); ++i) homes.push_back(std::make_unique<DemoHome>());
    std::vector<size_t> indices;
    for (size_t i = 0; i < std::size(cases); ++i) indices.push_back(i);
    playFewAtATime(
        indices, [&](size_t i) { return playTinted(*homes[i], cases[i]); },
        [&](size_t i, const GlimmerfenRun& run) {
            SCOPED_TRACE(cases[i].how);
            ASSERT_EQ(run.status, 0) << run.log;
            EXPECT_TRUE(errorLines(run.log).empty()) << run.log;
            EXPECT_EQ(occurrences(run.log, "tinted the right box"), 1u) << run.log;
            std::unique_ptr<uint8_t[]> pixels;
            uint32_t width = 0;
            uint32_t height = 0;
            ASSERT_TRUE(loadImageFile(homes[i]->file("shot.png").c_str(), pixels, width, height));
            HalfCount halves[2];
            for (uint32_t y = 0; y < height; ++y) {
                for (uint32_t x = 0; x < width; ++x) {
                    const uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
                    HalfCount& half = halves[x < width / 2 ? 0 : 1];
                    if (p[0] > 200 && p[1] > 200 && p[2] > 200)
                        ++half.white;
                    else if (p[0] > 200 && p[1] < 50 && p[2] < 50)
                        ++half.red;
                    else if (p[0] > 30 || p[1] > 30 || p[2] > 30)
                        ++half.other;
                }
            }
            EXPECT_GT(halves[0].white, 200) << "both left boxes are drawn white";
            EXPECT_EQ(halves[0].red, 0) << "the right box's tint shows on the left ones";
            EXPECT_GT(halves[1].red, 100) << "the right box is drawn red";
            EXPECT_EQ(halves[1].white, 0) << "the right box is not tinted";
            EXPECT_EQ(halves[0].other + halves[1].other, 0);
        });
}

}  // namespace
}  // namespace vell::test
