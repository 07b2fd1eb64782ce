// What a whole game draws, read from its pictures: blended objects of every kind (meshes,
// billboards, particles) over and behind opaque ones, in "simple" and "octree" layers, in a first
// scene, after a scene change and with the blend turned on by a script; a billboard on its own;
// and alike boxes drawn in one call in both layer types. Each game is the README's first game
// with its scene replaced; its script ends the run a few steps after everything has loaded, so
// the last picture shows the finished scene whatever the machine's speed.
//
// The scene's reference picture is written by running this test once with VELL_RENEW_REFERENCE=1
// (tests_game --gtest_filter='DrawOrderGameTest.*'); look at it before committing it.

#include "DemoTestSupport.h"

#include "core/ImageFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vell::test {
namespace {

namespace fs = std::filesystem;

const char* const kReference = VELL_SOURCE_DIR "/tests/game/reference/draw-order.png";
constexpr double kMaxDifferingShare = 0.005;
constexpr int kChannelTolerance = 8;
// A probed pixel may differ this much per channel from the colour worked out by hand.
constexpr int kProbeTolerance = 6;

// The scene's script: shows the scene through its camera; a title gives way to the level three
// steps after everything has loaded; the level turns on the blend of the materials BLEND_LATER
// names, prints the batches drawn and ends the run.
const char* const kShow = R"(
local Show = Component.inheritFrom("ScriptComponent")

function Show:init()
    local world = self:getWorld()
    if not SHOWING then
        world:createViewport(0)
        world:setViewportLayers(0, {"world"})
        world:setViewportRenderTarget(0, 0, 0)
        world:setViewportRenderingOrder({0})
        SHOWING = true
    end
    local camera = self:getEntity():getChildById("camera")
    world:setViewportCamera(0, camera:getComponentByType(CameraComponent.TYPE))
    self.steps = 0
end

function Show:preTick(seconds)
    local size = self:getWorld():getScreenPixelSize()
    if size[0] > 0 and size[1] > 0 and (size[0] ~= self.width or size[1] ~= self.height) then
        self.width, self.height = size[0], size[1]
        self:getWorld():setViewportSize(0, size)
    end
end

function Show:tick(seconds)
    local world = self:getWorld()
    if not world:areAllEntitiesLoaded() then return end
    self.steps = self.steps + 1
    local entity = self:getEntity()
    if entity:getChildById("title-sparks") ~= nil then
        if self.steps == 3 then
            entity:getParent():createChildEntity("level", "level"):construct()
            entity:markForDeletion()
        end
        return
    end
    if self.steps == 2 then
        for _, name in ipairs(BLEND_LATER) do
            entity:getChildById(name):getMaterialComponent():setPropertyByName("blend", true)
        end
    end
    if self.steps == 10 then
        print("batches drawn " .. world:getNumBatchesRendered())
        world:requestExit()
    end
end
)";

const char* const kFlatFragment = "uniform vec4 u_color;\nvoid main(void) {\n    gl_FragColor = u_color;\n}\n";
// Billboards and particles: view-space corners through the projection.
const char* const kSpriteVertex = R"(attribute vec3 aV;
attribute vec2 aUV0;
attribute vec4 aC;
uniform mat4 u_projMatrix;
varying vec2 vUV;
varying vec4 vColor;
void main(void) {
    vUV = aUV0;
    vColor = aC;
    gl_Position = u_projMatrix * vec4(aV, 1.0);
}
)";
const char* const kSpriteFragment = R"(uniform sampler2D tA;
varying vec2 vUV;
varying vec4 vColor;
void main(void) {
    gl_FragColor = texture2D(tA, vUV) * vColor;
}
)";
// A newcomer's sprite: the texture times the material colour, "u_color", which a billboard's
// batch draws as white.
const char* const kTintedSpriteFragment = R"(uniform sampler2D tA;
uniform vec4 u_color;
varying vec2 vUV;
void main(void) {
    gl_FragColor = texture2D(tA, vUV) * u_color;
}
)";
// The box drawn instanced: the model matrix's rows from the attributes.
const char* const kInstancedVertex = R"(attribute vec4 aV;
attribute vec4 aM0;
attribute vec4 aM1;
attribute vec4 aM2;
uniform mat4 u_viewProjMatrix;
void main(void) {
    gl_Position = u_viewProjMatrix * vec4(dot(aM0, aV), dot(aM1, aV), dot(aM2, aV), aV.w);
}
)";

const char* const kCamera = R"("entity": {"id": "camera", "component": {"type": "spatial", "position": "0,-10,0"},
    "component": {"type": "camera", "fov": 60, "near": 0.5, "far": 50},
    "component": {"type": "look-at", "target-entity": "^/centre"}},
    "entity": {"id": "centre", "component": {"type": "spatial"}})";

std::string box(const std::string& id, const char* position, const char* scale, const char* colour, bool blend,
                const char* style = "flat") {
    return R"("entity": {"id": ")" + id + R"(", "component": {"type": "spatial", "position": ")" + position +
           R"(", "scale": ")" + scale + R"("}, "component": {"type": "material", "draw-style": ")" + style +
           R"(", "color": ")" + colour + "\"" + (blend ? ", \"blend\": true" : "") +
           R"(}, "component": {"type": "mesh-asset", "asset": "box"}, "component": {"type": "static-mesh", "layers": "world"}})";
}

std::string star(const std::string& id, const char* position, const char* colour, const char* scale = "1.2,1.2",
                 const std::string& style = "sprite") {
    return R"("entity": {"id": ")" + id + R"(", "component": {"type": "spatial", "position": ")" + position +
           R"("}, "component": {"type": "material", "draw-style": ")" + style +
           R"(", "texture-set": "white", "alias": "white", "color": ")" +
           colour + R"("}, "component": {"type": "billboard", "layers": "world", "billboard-scale": ")" + scale + "\"}}";
}

// Three white particles of one burst that stay where they are made, fully covering, alpha-blended.
std::string sparks(const std::string& id, const char* position) {
    return R"("entity": {"id": ")" + id + R"(", "component": {"type": "spatial", "position": ")" + position +
           R"("}, "component": {"type": "material", "draw-style": "sprite", "texture-set": "white",
           "blend": true, "depth-mask": false},
           "component": {"type": "particle-system", "layers": "world", "max-particles": 4, "particle-min-start-size": 1,
           "particle-max-start-size": 1, "particle-growth-speed": 0, "particle-min-life-time": 1000,
           "particle-max-life-time": 1000, "deletion-policy": "with-entity"},
           "component": {"type": "particle-emitter", "is-one-shot": true, "particles-to-emit": 3, "particles-per-second": 1000, "emit": true,
           "particle-min-start-speed": 0, "particle-max-start-speed": 0}})";
}

// The level, seen from (0, -10, 0) along +y: a grey wall at y = 6; a red box with blue water in
// front (x = -3); the red player with green glass behind it (x = 0); yellow glass in front of
// cyan glass (x = 3); above, a green billboard behind magenta glass and a billboard behind a blue
// opaque post; below, white particles behind cyan glass. nearAndFarBlend false leaves the two
// glasses at x = 3 opaque in the template.
std::string level(const std::string& id, bool nearAndFarBlend) {
    const std::vector<std::string> entities = {
        box("wall", "0,6,0", "30,0.2,20", "0.5,0.5,0.5,1", false),
        box("player", "0,0,0", "1,1,1", "1,0,0,1", false),
        box("red-left", "-3,0,0", "1,1,1", "1,0,0,1", false),
        box("water", "-3,-3,0", "2.5,0.2,2.5", "0,0,1,0.5", true),
        box("glass", "0,2,0", "2.4,0.2,2.4", "0,1,0,0.5", true),
        box("near", "3,-2,0", "1.5,0.2,1.5", "1,1,0,0.5", nearAndFarBlend),
        box("far", "3,1,0", "1.5,0.2,1.5", "0,1,1,0.5", nearAndFarBlend),
        star("star-behind", "-3,-1,2.6", "0,0.5,0,1"),
        box("pane", "-3,-3,2.6", "1.6,0.2,1.6", "1,0,1,0.5", true),
        box("post", "1.5,-1,2.6", "1,1,1", "0,0,1,1", false),
        star("star-hidden", "2,2,3.4667", "1,1,1,1", "0.6,0.6"),
        sparks("sparks", "1.5,0,-2.5"),
        box("screen", "0.75,-5,-1.25", "1.2,0.2,1.2", "0,1,1,0.5", true),
    };
    std::string text = R"({"entity": {"id": ")" + id + R"(", "component": {"type": "script", "class": "Show"}, )" +
                       std::string(kCamera);
    for (const std::string& entity : entities) text += ", " + entity;
    return text + "}}";
}

// A title with blended boxes, billboards and particles of its own, whose records the level takes
// over once the title is gone.
std::string title() {
    std::string text = R"({"entity": {"id": "title", "component": {"type": "script", "class": "Show"}, )" +
                       std::string(kCamera);
    for (int i = 0; i < 12; ++i) {
        const std::string x = std::to_string(-4 + (i % 6) * 1.5), z = std::to_string(-2 + (i / 6) * 3);
        const std::string place = x + "," + std::to_string(i % 4) + "," + z;
        text += ", " + box("title-box-" + std::to_string(i), place.c_str(), "1,0.2,1", "0.2,0.4,0.8,0.5", i % 2 == 0);
        text += ", " + star("title-star-" + std::to_string(i), place.c_str(), "0.3,0.3,0.3,1");
    }
    text += ", " + sparks("title-sparks", "0,0,0");
    return text + "}}";
}

enum class Start { Level, Title, BlendByScript };

struct Variant {
    const char* name;
    const char* layerType;
    Start start;
};

// A first game with the scene's files: shaders, draw styles, a white texture made by ImageMagick,
// the script and the layer type.
class SceneGame {
public:
    SceneGame(const DemoHome& home, const char* layerType, const char* blendLater = "") {
        game_.write("GLShaders/Flat.frag", kFlatFragment);
        game_.write("GLShaders/Sprite.vert", kSpriteVertex);
        game_.write("GLShaders/Sprite.frag", kSpriteFragment);
        game_.write("GLShaders/TintedSprite.frag", kTintedSpriteFragment);
        game_.write("GLShaders/Instanced.vert", kInstancedVertex);
        game_.write("draw-styles/flat.json", R"({"draw-style": {"vertex-shader": "Box", "fragment-shader": "Flat"}})");
        game_.write("draw-styles/sprite.json",
                    R"({"draw-style": {"vertex-shader": "Sprite", "fragment-shader": "Sprite"}})");
        game_.write("draw-styles/tinted-sprite.json",
                    R"({"draw-style": {"vertex-shader": "Sprite", "fragment-shader": "TintedSprite"}})");
        game_.write("draw-styles/instanced.json",
                    R"({"draw-style": {"vertex-shader": "Instanced", "fragment-shader": "Flat"}})");
        game_.write("textures/white.json", R"({"texture": {"filtering": "nearest"}})");
        game_.write("texture-sets/white.json",
                    R"({"texture-set": {"inherit-defaults": false, "texture": {"channel": "albedo", "asset": "white"}}})");
        const std::string image = home.file("white.png");
        EXPECT_EQ(std::system(("convert -size 4x4 xc:white PNG32:'" + image + "'").c_str()), 0);
        game_.write("images/white.png", readAll(image));
        game_.write("layers.json", std::string(R"({"layers": {"layer": {"id": 0, "type": ")") + layerType +
                                       R"(", "name": "world", "clear-color": true, "clear-depth": true, "is-default": true}}})");
        game_.addClass("Show", std::string("BLEND_LATER = {") + blendLater + "}\n" + kShow);
    }

    void write(const std::string& name, const std::string& text) const { game_.write(name, text); }
    GlimmerfenRun play(const DemoHome& home) const { return game_.play(home, 5000); }

private:
    SmallGame game_;
};

// A picture's pixels, and where a point in front of the camera at (0, -10, 0) lands on it (the
// camera's 60° are the picture's height).
class Picture {
public:
    explicit Picture(const std::string& file) { loaded_ = loadImageFile(file.c_str(), pixels_, width_, height_); }
    bool loaded() const { return loaded_ && width_ > 0 && height_ > 0; }

    // The colour at the point's image, as "r,g,b".
    std::string at(float x, float y, float z) const {
        const float focal = 0.5f * float(height_) / std::tan(30.0f * 3.14159265f / 180.0f);
        const float d = y + 10.0f;
        const int px = int(std::lround(0.5f * float(width_) + focal * x / d));
        const int py = int(std::lround(0.5f * float(height_) - focal * z / d));
        if (px < 0 || py < 0 || px >= int(width_) || py >= int(height_)) return "outside";
        const uint8_t* p = &pixels_[(size_t(py) * width_ + size_t(px)) * 4];
        return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
    }

private:
    std::unique_ptr<uint8_t[]> pixels_;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    bool loaded_ = false;
};

// Whether "r,g,b" lies within the probe tolerance of the expected colour.
::testing::AssertionResult near(const std::string& actual, int r, int g, int b) {
    int channel[3] = {-1000, -1000, -1000};
    std::sscanf(actual.c_str(), "%d,%d,%d", &channel[0], &channel[1], &channel[2]);
    const int expected[3] = {r, g, b};
    for (int c = 0; c < 3; ++c)
        if (std::abs(channel[c] - expected[c]) > kProbeTolerance)
            return ::testing::AssertionFailure() << actual << " where " << r << "," << g << "," << b << " was expected";
    return ::testing::AssertionSuccess();
}

// Leaves a failed run's picture in the build tree and says where.
std::string keep(const std::string& picture, const std::string& name) {
    const fs::path output = VELL_GAME_TEST_OUTPUT_DIR;
    fs::create_directories(output);
    const fs::path kept = output / (name + "-actual.png");
    std::error_code ignored;
    fs::copy_file(picture, kept, fs::copy_options::overwrite_existing, ignored);
    return "see " + kept.string();
}

// The colour at the point's image within the probe tolerance of r, g, b; else the picture is kept.
void expectProbe(const Picture& picture, const std::string& file, const std::string& name, const char* what,
                 Vector3 point, int r, int g, int b) {
    const ::testing::AssertionResult result = near(picture.at(point.x, point.y, point.z), r, g, b);
    if (!result) ADD_FAILURE() << what << ": " << result.message() << "; " << keep(file, name);
}

void expectCleanRun(const GlimmerfenRun& run) {
    EXPECT_EQ(run.status, 0) << run.log;
    EXPECT_EQ(errorLines(run.log), std::vector<std::string>{}) << run.log;
    EXPECT_EQ(occurrences(run.log, "batches drawn "), 1u) << run.log;
}

// The picture against the reference; on failure the picture and the difference stay in the build
// tree.
void expectMatchesReference(const std::string& picture, const std::string& name) {
    if (std::getenv("VELL_RENEW_REFERENCE") != nullptr) {
        fs::create_directories(fs::path(kReference).parent_path());
        fs::copy_file(picture, kReference, fs::copy_options::overwrite_existing);
        return;
    }
    const PictureDifference difference = comparePictures(picture, kReference, kChannelTolerance);
    ASSERT_TRUE(difference.comparable) << "the picture or the reference " << kReference
                                       << " is missing or of another size";
    if (difference.share <= kMaxDifferingShare) return;
    const fs::path output = VELL_GAME_TEST_OUTPUT_DIR;
    const std::string where = keep(picture, name);
    savePNGFile(difference.mask.data(), difference.width, difference.height, 4,
                (output / (name + "-difference.png")).c_str());
    ADD_FAILURE() << difference.share * 100.0 << " % of the pixels differ by more than " << kChannelTolerance
                  << "/255; " << where << " and " << (output / (name + "-difference.png"));
}

// Every way to reach the level draws the same picture, and each probe shows the order rule: a
// blended object in front tints what lies behind it, an opaque one hides a blended one behind it,
// and blended meshes, billboards and particles are drawn farthest first among each other.
TEST(DrawOrderGameTest, BlendedObjectsOfEveryKindAreDrawnFarthestFirstAfterTheOpaqueOnes) {
    if (std::getenv("VELL_RENEW_REFERENCE") != nullptr) GTEST_SKIP() << "the reference is being renewed";
    const Variant variants[] = {
        {"simple", "simple", Start::Level},
        {"octree", "octree", Start::Level},
        {"simple-after-title", "simple", Start::Title},
        {"octree-after-title", "octree", Start::Title},
        {"simple-blend-by-script", "simple", Start::BlendByScript},
        {"octree-blend-by-script", "octree", Start::BlendByScript},
    };
    struct Case {
        Variant variant;
        std::shared_ptr<DemoHome> home;
    };
    std::vector<Case> cases;
    for (const Variant& v : variants) cases.push_back({v, std::make_shared<DemoHome>()});
    playFewAtATime(
        cases,
        [](const Case& c) {
            const bool byScript = c.variant.start == Start::BlendByScript;
            SceneGame game(*c.home, c.variant.layerType, byScript ? R"("near", "far")" : "");
            if (c.variant.start == Start::Title) {
                game.write("templates/start.json", title());
                game.write("templates/level.json", level("level", true));
            } else {
                game.write("templates/start.json", level("level", !byScript));
            }
            return game.play(*c.home);
        },
        [](const Case& c, const GlimmerfenRun& run) {
            SCOPED_TRACE(c.variant.name);
            expectCleanRun(run);
            const std::string file = c.home->file("shot.png");
            const std::string name = std::string("draw-order-") + c.variant.name;
            const Picture picture(file);
            ASSERT_TRUE(picture.loaded()) << run.log;
            expectProbe(picture, file, name, "the water over the red box", {-3, 0, 0}, 128, 0, 128);
            expectProbe(picture, file, name, "the player hides the glass", {0, 0, 0}, 255, 0, 0);
            expectProbe(picture, file, name, "the glass over the wall", {0.9f, 2, 0}, 64, 191, 64);
            expectProbe(picture, file, name, "yellow glass in front of cyan", {2.45f, -2, 0}, 159, 223, 96);
            expectProbe(picture, file, name, "the pane over the billboard", {-3, -1, 2.6f}, 191, 128, 191);
            expectProbe(picture, file, name, "the post hides the billboard", {1.5f, -1, 2.6f}, 0, 0, 255);
            expectProbe(picture, file, name, "the screen over the particles", {1.5f, 0, -2.5f}, 128, 255, 255);
            expectMatchesReference(file, name);
        });
}

// The reference is written from the first variant alone.
TEST(DrawOrderGameTest, RenewsTheReferenceWhenAsked) {
    if (std::getenv("VELL_RENEW_REFERENCE") == nullptr) GTEST_SKIP() << "VELL_RENEW_REFERENCE is not set";
    DemoHome home;
    SceneGame game(home, "simple");
    game.write("templates/start.json", level("level", true));
    expectCleanRun(game.play(home));
    expectMatchesReference(home.file("shot.png"), "draw-order");
}

// A billboard with its texture set and alias is drawn though no particle system has emitted (whose
// draw would have set the program's material uniforms), also by a shader that reads u_color.
TEST(DrawOrderGameTest, ALoneBillboardIsDrawn) {
    for (const char* style : {"sprite", "tinted-sprite"})
    for (const char* layerType : {"simple", "octree"}) {
        SCOPED_TRACE(std::string(style) + " " + layerType);
        DemoHome home;
        SceneGame game(home, layerType);
        game.write("templates/start.json", R"({"entity": {"id": "level", "component": {"type": "script", "class": "Show"}, )" +
                                               std::string(kCamera) + ", " + star("star", "0,0,0", "1,1,1,1", "3,3", style) +
                                               "}}");
        const GlimmerfenRun run = game.play(home);
        expectCleanRun(run);
        const Picture picture(home.file("shot.png"));
        ASSERT_TRUE(picture.loaded()) << run.log;
        const std::string name = std::string("lone-billboard-") + style + "-" + layerType;
        expectProbe(picture, home.file("shot.png"), name, "the billboard", {0, 0, 0}, 255, 255, 255);
        expectProbe(picture, home.file("shot.png"), name, "beside the billboard", {0, 0, 2}, 0, 0, 0);
    }
}

// Fifty alike boxes of a shader that reads the model matrix from its attributes take one draw in
// either layer type, and the render statistics a script reads say so.
TEST(DrawOrderGameTest, AlikeBoxesTakeOneDrawInEveryLayerType) {
    for (const char* layerType : {"simple", "octree"}) {
        SCOPED_TRACE(layerType);
        DemoHome home;
        SceneGame game(home, layerType);
        std::string text = R"({"entity": {"id": "level", "component": {"type": "script", "class": "Show"}, )" +
                           std::string(kCamera);
        for (int i = 0; i < 50; ++i) {
            const std::string place = std::to_string(-3.0 + 0.6 * (i % 10)) + ",0," + std::to_string(-2.0 + (i / 10));
            text += ", " + box("box-" + std::to_string(i), place.c_str(), "0.4,0.4,0.4", "0.9,0.6,0.2,1", false,
                               "instanced");
        }
        game.write("templates/start.json", text + "}}");
        const GlimmerfenRun run = game.play(home);
        expectCleanRun(run);
        EXPECT_EQ(occurrences(run.log, "batches drawn 1\n"), 1u) << run.log;
        const Picture picture(home.file("shot.png"));
        ASSERT_TRUE(picture.loaded()) << run.log;
        expectProbe(picture, home.file("shot.png"), std::string("alike-boxes-") + layerType, "the first box",
                    {-3, 0, -2}, 230, 153, 51);
    }
}

}  // namespace
}  // namespace vell::test
