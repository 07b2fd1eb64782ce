// The screen-space components drawn by the GL renderer (Mesa's llvmpipe, headless) and read back
// from a 128 × 128 render target: a text laid out with colour markup on an image, a nine-slice
// panel, a picture rendered into a render-target material's texture, and the profiler's panel.
//
// The reference picture tests/fixtures/gl/text-image.png was written once with
//   VELL_WRITE_GL_REFERENCES=1 build/test/tests/tests_components --gtest_filter='ScreenDrawTest.TextMarkup*'
// and looked at: "Red" in red DejaVu Sans on black, centred.

#include "GLTestContext.h"
#include "ScreenTestSupport.h"

#include "render/RenderTargetConfig.h"
#include "render/gl/GLRenderTargetSet.h"
#include "render/gl/GLRenderer.h"
#include "scene/ViewportManager.h"

namespace vell::test {
namespace {

constexpr int32_t kReadSize = 128;
constexpr uint8_t kReadTarget = 1;  // colour and depth, read back
constexpr uint8_t kLentTarget = 2;  // renders into a lent texture
constexpr int32_t kLentSize = 256;

class ScreenDrawTest : public ScreenFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(useGLTestContext());
        targets = GLRenderTargetSet::create();
        RenderTargetConfig configs[2];
        configs[0].kind = TargetColourDepth;
        configs[0].sizeMode = TargetSizeAbsolute;
        configs[0].width = kReadSize;
        configs[0].height = kReadSize;
        configs[1].kind = TargetCustom;
        configs[1].sizeMode = TargetSizeAbsolute;
        configs[1].width = kLentSize;
        configs[1].height = kLentSize;
        targets->configure(2, configs);
        targets->setScreenSize(kGLTestSurfaceSize, kGLTestSurfaceSize);
        ScreenFixture::SetUp();
        if (HasFatalFailure()) return;
        writeScreenAssets();
        glRenderer->initGL();
        // Viewport 0 draws the sky and hud layers into the read target.
        ViewportManager* viewports = world->getViewportManager();
        viewports->createViewport(0);
        viewports->setViewportSize(0, Vector2{float(kReadSize), float(kReadSize)});
        const uint8_t layers[] = {kSkyLayer, kHudLayer};
        viewports->setViewportLayers(0, layers, 2);
        viewports->setViewportRenderTarget(0, 0, kReadTarget, 0);
        const uint8_t order[] = {0, kEndOfIdList};
        viewports->setViewportRenderingOrder(order);
    }
    void TearDown() override {
        ScreenFixture::TearDown();
        gl().glBindFramebuffer(GL_FRAMEBUFFER, 0);
        gl().glUseProgram(0);
    }
    Renderer* createRenderer() override {
        glRenderer = new GLRenderer(core, targets);
        return glRenderer;
    }
    // The engine context owns the set (as in the game) and deletes it with itself.
    RenderTargetSet* createRenderTargets() override { return targets; }

    void writeScreenAssets() {
        namespace fs = std::filesystem;
        auto write = [&](const std::string& relative, const std::string& content) {
            std::ofstream(game.file(relative), std::ios::binary) << content;
        };
        auto copy = [&](const std::string& from, const std::string& relative) {
            fs::copy_file(from, game.file(relative), fs::copy_options::overwrite_existing);
        };
        write("styles/image.json", R"({"draw-style": {"vertex-shader": "Image", "fragment-shader": "Diffuse0"}})");
        write("styles/image-albedo.json", R"({"draw-style": {"vertex-shader": "Image", "fragment-shader": "Albedo"}})");
        write("sets/nine.json",
              R"({"texture-set": {"inherit-defaults": false, "texture": {"channel": "albedo", "asset": "nine"}}})");
        write("textures/nine.json", R"({"texture": {"filtering": "nearest"}})");
        copy(fixturePath("draw/nine.png"), "bitmaps/nine.png");
        for (const char* shader : {"Image.vert", "Diffuse0.frag", "Albedo.frag"})
            copy(fixturePath(std::string("GLShaders/") + shader), std::string("GLShaders/") + shader);
        // The engine's own debug programs, as the game ships them.
        for (const char* shader : {"Debug2D.vert", "Color.frag"})
            copy(fixturePath(std::string("../../game/GLShaders/") + shader), std::string("GLShaders/") + shader);
    }

    // A background control filling the sky layer with the colour.
    Entity* background(const Vector3& colour) {
        Entity* e = entity("background");
        auto* b = add<BackgroundControlComponent>(e);
        property(b, BackgroundControlComponent::LayerIdProperty).hashId() = HashId("sky");
        property(b, BackgroundControlComponent::ColorProperty).vector3 = colour;
        EXPECT_TRUE(e->construct());
        return e;
    }
    // One game frame: assets and finished tasks, tick, uploads, render.
    void frame() {
        engine->update();
        ASSERT_TRUE(world->tick(16));
        targets->invalidateBinding();
        glRenderer->processPendingUploads();
        world->render(*targets, *glRenderer);
        glRenderer->endFrame();
        targets->endFrame();
    }
    void runUntilReady() {
        ASSERT_TRUE(pollUntil([&] { return world->areAllEntitiesLoaded(); }, [&] { frame(); }))
            << "the scene never became ready";
        frame();
    }
    RGBAImage read() {
        targets->invalidateBinding();
        EXPECT_TRUE(targets->bindTarget(kReadTarget, 0, 0, 0, 0, 0));
        return readPixels(0, 0, kReadSize, kReadSize);
    }
    // The pixel at the screen-frame point (x, y) of the read target.
    static const uint8_t* at(const RGBAImage& image, float x, float y) {
        return image.at(int32_t((x + 1.0f) * 0.5f * kReadSize), int32_t((y + 1.0f) * 0.5f * kReadSize));
    }

    GLRenderTargetSet* targets = nullptr;
    GLRenderer* glRenderer = nullptr;  // owned by the engine context
};

TEST_F(ScreenDrawTest, TextMarkupShowsRedGlyphsAfterTheFirstUpload) {
    background({0.0f, 0.0f, 0.0f});
    ImageComponent* image = textImage("label", "((cFF0000))Red", "image");
    property(image->getEntity()->getComponentByType(TextDataComponent::typeId()), TextDataComponent::FontHeightProperty)
        .floatValue = 32.0f;
    MaterialComponent* m = textMaterialOf(image);
    property(m, MaterialComponent::BlendProperty).boolValue = true;
    ASSERT_TRUE(image->getEntity()->construct());
    TextDataComponent* text = textDataOf(image);
    runUntilReady();
    ASSERT_TRUE(image->hasRenderObject());

    // Until a layout is uploaded the material's texture is transparent: nothing shows.
    auto lit = [](const RGBAImage& picture, auto test) {
        int n = 0;
        for (int32_t y = 0; y < picture.height; ++y)
            for (int32_t x = 0; x < picture.width; ++x) n += test(picture.at(x, y)) ? 1 : 0;
        return n;
    };
    if (!text->isTextReady()) {
        EXPECT_EQ(0, lit(read(), [](const uint8_t* p) { return p[0] + p[1] + p[2] > 0; }));
        ASSERT_TRUE(pollUntil([&] { return text->isTextReady(); }, [&] { frame(); })) << "no layout arrived";
    }
    // The frame that delivered the layout uploaded it at its post-tick and drew it.
    const RGBAImage picture = read();
    EXPECT_GT(lit(picture, [](const uint8_t* p) { return p[0] > 200 && p[1] < 40 && p[2] < 40; }), 40)
        << "red glyphs";
    EXPECT_EQ(0, lit(picture, [](const uint8_t* p) { return p[1] > 40 || p[2] > 40; })) << "nothing but red";
    // Compared as shown: the target's alpha holds the blend's alpha, not a part of the picture.
    RGBAImage opaque = picture;
    for (size_t i = 3; i < opaque.pixels.size(); i += 4) opaque.pixels[i] = 255;
    EXPECT_TRUE(matchesReference(opaque, "text-image"));
    image->getEntity()->detach();
}

TEST_F(ScreenDrawTest, ANineSlicePanelPutsEachCellInItsRectangle) {
    background({0.0f, 0.0f, 0.0f});
    Entity* e = entity("panel");
    material(e, "image-albedo", "nine");
    auto* panel = add<ImageComponent>(e);
    setLayers(panel, {"hud"});
    property(panel, ImageComponent::StretchScalingProperty).boolValue = true;
    // Border 0.5 of 2 screen units: 32 of 128 pixels, so the cells span 0-32, 32-96 and 96-128.
    property(panel, ImageComponent::ImageBorderProperty).vector2 = Vector2{0.5f, 0.5f};
    ASSERT_TRUE(e->construct());
    runUntilReady();
    const RGBAImage picture = read();
    // Rows from the top of the picture, as in the PNG.
    const std::vector<int> colours[3][3] = {
        {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}},
        {{255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}},
        {{255, 255, 255, 255}, {128, 128, 128, 255}, {255, 128, 0, 255}},
    };
    const int32_t starts[3] = {0, 32, 96}, ends[3] = {32, 96, 128};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            SCOPED_TRACE(::testing::Message() << "row " << row << " column " << column);
            // Inner corners of the cell's rectangle (GL rows count from the bottom).
            const int32_t x0 = starts[column] + 1, x1 = ends[column] - 2;
            const int32_t y0 = kReadSize - ends[row] + 1, y1 = kReadSize - starts[row] - 2;
            for (int32_t x : {x0, x1})
                for (int32_t y : {y0, y1}) EXPECT_TRUE(pixelNear(picture, x, y, colours[row][column], 1));
        }
    e->detach();
}

TEST_F(ScreenDrawTest, ASceneRenderedIntoATargetShowsOnARenderTargetMaterial) {
    // Viewport 1 fills the lent target with the sky; viewport 0 then draws the image of the
    // render-target material into the read target.
    ViewportManager* viewports = world->getViewportManager();
    viewports->createViewport(1);
    viewports->setViewportSize(1, Vector2{float(kLentSize), float(kLentSize)});
    const uint8_t sky[] = {kSkyLayer};
    viewports->setViewportLayers(1, sky, 1);
    viewports->setViewportRenderTarget(1, 0, kLentTarget, 0);
    const uint8_t hud[] = {kHudLayer};
    viewports->setViewportLayers(0, hud, 1);
    const uint8_t order[] = {1, 0, kEndOfIdList};
    viewports->setViewportRenderingOrder(order);

    Entity* b = background({0.2f, 0.3f, 0.5f});
    Entity* e = entity("monitor");
    auto* m = add<RTMaterialComponent>(e);
    property(m, MaterialComponent::DrawStyleProperty).hashId() = HashId("image");
    auto* screen = add<ImageComponent>(e);
    setLayers(screen, {"hud"});
    ASSERT_TRUE(e->construct());
    runUntilReady();
    ASSERT_NE(nullptr, m->getTargetTexture());
    m->bind(kLentTarget);
    frame();
    const RGBAImage picture = read();
    EXPECT_TRUE(pixelNear(picture, kReadSize / 2, kReadSize / 2, {51, 77, 128, 255}, 1));
    EXPECT_TRUE(pixelNear(picture, 0, 0, {51, 77, 128, 255}, 1));
    EXPECT_TRUE(pixelNear(picture, kReadSize - 1, kReadSize - 1, {51, 77, 128, 255}, 1));

    // Unregistered, the material takes its texture back: the target is refused, never drawn
    // into a deleted texture.
    e->detach();
    EXPECT_EQ(nullptr, targets->getTargetTexture(kLentTarget));
    targets->invalidateBinding();
    EXPECT_FALSE(targets->bindTarget(kLentTarget, 0, 0, 0, 0, 0));
    frame();
    b->detach();
}

float halfScale(void*) { return 0.5f; }

TEST_F(ScreenDrawTest, TheProfilerPanelDarkensTheLowerLeftAndCarriesTheLine) {
    engine->createDebugPrograms();
    ASSERT_NE(nullptr, engine->getDebug2DProgram());
    background({1.0f, 1.0f, 1.0f});
    Entity* e = entity("profiler");
    auto* p = add<ProfilerComponent>(e);
    ASSERT_TRUE(e->construct());
    p->addChannel("half", nullptr, &halfScale, 1.0f);
    p->start();
    for (int i = 0; i < 625; ++i) p->sample(16);  // ten seconds at 60 frames a second
    runUntilReady();
    const RGBAImage picture = read();
    // The panel spans -0.9 to -0.1 on both axes; half-transparent black over white.
    for (Vector2 inside : {Vector2{-0.85f, -0.85f}, Vector2{-0.15f, -0.15f}, Vector2{-0.5f, -0.8f}}) {
        const uint8_t* pixel = at(picture, inside.x, inside.y);
        EXPECT_NEAR(128, pixel[0], 2) << inside.x << "," << inside.y;
        EXPECT_NEAR(128, pixel[1], 2);
    }
    for (Vector2 outside : {Vector2{-0.95f, -0.5f}, Vector2{-0.05f, -0.5f}, Vector2{0.5f, 0.5f}, Vector2{-0.5f, -0.95f}})
        EXPECT_EQ(255, at(picture, outside.x, outside.y)[1]) << outside.x << "," << outside.y;
    // The red line at y = -0.5 (pixel row 32, or the one below) from x = -0.9 to -0.1.
    for (float x : {-0.85f, -0.5f, -0.15f}) {
        const int32_t column = int32_t((x + 1.0f) * 0.5f * kReadSize);
        const uint8_t* a = picture.at(column, 32);
        const uint8_t* b = picture.at(column, 31);
        const bool red = (a[0] > 200 && a[1] < 40) || (b[0] > 200 && b[1] < 40);
        EXPECT_TRUE(red) << "column " << column << ": " << picture.text(column, 32) << " / " << picture.text(column, 31);
    }
    e->detach();
}

}  // namespace
}  // namespace vell::test
