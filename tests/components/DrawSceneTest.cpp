// The drawing components in a whole scene on the GL renderer (Mesa's llvmpipe, headless): a sky
// layer with a background control and a skybox, an octree layer with two static meshes of the
// ctmconv box sharing a draw style and a texture set (one blended "add"), and a camera, run frame
// by frame as the game runs them until every entity is ready, and read back from a 256 × 256
// render target.
//
// The reference picture tests/fixtures/draw/scene.png was written once with
//   VELL_WRITE_GL_REFERENCES=1 build/test/tests/tests_components --gtest_filter='DrawSceneTest.*'
// and looked at: the sky's gradient, the checkered box with three face shades, the added box
// brighter where it overlaps the first. The skinned bar's picture tests/fixtures/draw/skinned-bar.png
// was written by the same command and looked at: the checkered bar of make_skinned_bar.py, its
// outer half turned 90 degrees about z at x = 2 into an L, the joint's faces stretched smoothly.
// The generated rock's picture tests/fixtures/draw/rock.png, by the same command with
// --gtest_filter='RockDrawTest.*', was looked at too, as was tests/fixtures/draw/chain.png (an arch
// of the checker ribbon facing the camera).

#include "GLSceneSupport.h"

#include "assets/formats/PRSAnimationAsset.h"
#include "components/BoneSpatialComponent.h"
#include "components/SkeletalAnimationComponent.h"
#include "components/SkinnedMeshComponent.h"
#include "components/SpatialAnimationComponent.h"
#include "core/ImageFiles.h"
#include "core/TaskManager.h"
#include "core/math/Rotation.h"
#include "render/MaterialCache.h"
#include "render/RenderTargetConfig.h"
#include "gpu/RendererShader.h"
#include "render/gl/GLRenderTargetSet.h"
#include "render/gl/GLRenderer.h"
#include "scene/CameraComponent.h"
#include "scene/ViewportManager.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

namespace vell::test {
namespace {


// Compares with tests/fixtures/draw/<name>.png: at most 0.5 % of the pixels may differ by more
// than 2 in a channel, and the mean absolute difference must stay below 0.5. On failure the
// actual image lands in gl-image-failures/. VELL_WRITE_GL_REFERENCES=1 writes the reference.
::testing::AssertionResult closeToReference(const RGBAImage& actual, const std::string& name) {
    const std::string path = fixturePath("draw/" + name + ".png");
    if (const char* write = std::getenv("VELL_WRITE_GL_REFERENCES"); write != nullptr && *write == '1') {
        if (!saveImage(actual, path)) return ::testing::AssertionFailure() << "cannot write " << path;
        return ::testing::AssertionSuccess();
    }
    std::unique_ptr<uint8_t[]> pixels;
    uint32_t width = 0, height = 0;
    if (!loadImageFile(path.c_str(), pixels, width, height) || int32_t(width) != actual.width ||
        int32_t(height) != actual.height)
        return ::testing::AssertionFailure() << "reference " << path << " missing or of another size";
    uint64_t off = 0, total = 0;
    for (int32_t y = 0; y < actual.height; ++y)
        for (int32_t x = 0; x < actual.width; ++x) {
            const uint8_t* want = &pixels[(size_t(actual.height - 1 - y) * width + x) * 4];
            const uint8_t* got = actual.at(x, y);
            bool far = false;
            for (int c = 0; c < 3; ++c) {
                const int d = std::abs(int(want[c]) - int(got[c]));
                total += uint64_t(d);
                far = far || d > 2;
            }
            off += far ? 1 : 0;
        }
    const double pixelCount = double(actual.width) * actual.height;
    const double mean = double(total) / (pixelCount * 3.0);
    if (double(off) <= pixelCount * 0.005 && mean < 0.5) return ::testing::AssertionSuccess();
    mkdir("gl-image-failures", 0755);
    saveImage(actual, "gl-image-failures/" + name + "-actual.png");
    return ::testing::AssertionFailure() << off << " pixels off by more than 2, mean difference " << mean
                                         << "; wrote gl-image-failures/" << name << "-actual.png";
}

class DrawSceneTest : public GLSceneFixture {
protected:
    // A box entity of the lit style and checker set on the world layer.
    Entity* box(const char* name, const Vector3& position, bool add) {
        Entity* e = entity(name, position);
        MaterialComponent* m = material(e, "lit", "checker");
        if (add) {
            property(m, MaterialComponent::BlendProperty).boolValue = true;
            property(m, MaterialComponent::ColorProperty).vector4 = Vector4{1.0f, 0.6f, 0.3f, 1.0f};
            m->getMutableProperties().setEnum(MaterialComponent::BlendModeProperty, "add");
        }
        mesh(e, "box", false);
        auto* s = this->add<StaticMeshComponent>(e);
        setLayers(s, {"world"});
        property(s, RenderableComponent::ZOrderProperty).intValue = add ? 1 : 0;
        return e;
    }
    Entity* sky(const char* layer) {
        Entity* e = entity("sky");
        auto* b = add<BackgroundControlComponent>(e);
        property(b, BackgroundControlComponent::LayerIdProperty).hashId() = HashId(layer);
        property(b, BackgroundControlComponent::ColorProperty).vector3 = Vector3{0.2f, 0.3f, 0.5f};
        property(b, BackgroundControlComponent::SkyColorProperty).vector3 = Vector3{0.6f, 0.8f, 1.0f};
        material(e, "sky");
        auto* s = add<SkyboxComponent>(e);
        setLayers(s, {layer});
        property(s, RenderableComponent::ZOrderProperty).intValue = -1;
        return e;
    }
    void drawLayers(std::initializer_list<uint8_t> layers) {
        const std::vector<uint8_t> ids(layers);
        world->getViewportManager()->setViewportLayers(0, ids.data(), static_cast<uint8_t>(ids.size()));
    }
};

TEST_F(DrawSceneTest, TheSceneMatchesItsReference) {
    GLCallRecorder recorder;
    camera({6.0f, -9.0f, 6.5f}, {0.5f, 0.0f, 0.5f});
    sky("sky")->construct();
    box("first", {0.0f, 0.0f, 0.0f}, false)->construct();
    box("added", {2.0f, 0.0f, 1.0f}, true)->construct();
    runUntilReady();
    const RGBAImage image = readScene();
    EXPECT_TRUE(closeToReference(image, "scene"));
    // Two pixels of the first box's face y = -2 (shade 0.75), on a dark (102) and a light (153)
    // texel of the checker: the shader's texel × shade × colour.
    EXPECT_TRUE(pixelNear(image, 90, kSceneSize - 1 - 110, {77, 77, 77, 255}, 2));
    EXPECT_TRUE(pixelNear(image, 100, kSceneSize - 1 - 150, {115, 115, 115, 255}, 2));
    // Shared: one lit program and one material for both boxes (the sky has its own), one texture.
    EXPECT_EQ(2u, recorder.count("glLinkProgram"));
    EXPECT_EQ(2u, engine->getMaterialCache()->liveShaderCount());
    EXPECT_EQ(2u, engine->getMaterialCache()->liveMaterialCount());
    EXPECT_EQ(1u, recorder.count("glTexImage2D")) << "the checker texture, uploaded once";
}

// Boxes of one mesh and one material: all go in one instanced draw, one of another colour too (a
// shader reading the rows takes each box's colour from its row), and the picture is the one
// single draws give (the same program drawn on a table without instancing).
TEST_F(DrawSceneTest, BoxesOfOneMeshAndMaterialDrawAsOneInstancedDraw) {
    camera({6.0f, -9.0f, 6.5f}, {1.5f, 0.0f, 0.5f});
    for (int i = 0; i < 4; ++i) {
        const std::string name = "box" + std::to_string(i);
        Entity* e = entity(name.c_str(), {float(i) * 1.2f - 1.0f, float(i % 2) * 2.5f, 0.0f});
        MaterialComponent* m = material(e, "lit-instanced", "checker");
        if (i == 2) property(m, MaterialComponent::ColorProperty).vector4 = Vector4{1.0f, 0.3f, 0.3f, 1.0f};
        mesh(e, "box", false);
        setLayers(add<StaticMeshComponent>(e), {"world"});
        ASSERT_TRUE(e->construct());
    }
    runUntilReady();
    RGBAImage together;
    {
        GLCallRecorder recorder;
        frame();
        EXPECT_EQ(1u, recorder.count("glDrawElementsInstanced"));
        EXPECT_EQ(0u, recorder.count("glDrawRangeElements"));
        together = readScene();
    }
    GLFunctions single = realGLFunctions();
    single.glDrawElementsInstanced = nullptr;
    single.glVertexAttribDivisor = nullptr;
    setGLFunctions(&single);
    frame();
    const RGBAImage apart = readScene();
    setGLFunctions(&realGLFunctions());
    EXPECT_EQ(apart.pixels, together.pixels);
    int red = 0;
    for (size_t i = 0; i < apart.pixels.size(); i += 4) red += apart.pixels[i] > apart.pixels[i + 1] + 20;
    EXPECT_GT(red, 200) << "the red box shows";
}

// The sky shader's colour for a view direction: fog (0.2, 0.3, 0.5) to sky (0.6, 0.8, 1.0).
std::vector<int> skyColour(const Vector3& direction) {
    const float up = std::clamp(normalise(direction).z * 0.4f + 0.6f, 0.0f, 1.0f);
    const float fog[3] = {0.2f, 0.3f, 0.5f}, sky[3] = {0.6f, 0.8f, 1.0f};
    std::vector<int> rgba;
    for (int c = 0; c < 3; ++c) rgba.push_back(int(std::lround((fog[c] + (sky[c] - fog[c]) * up) * 255.0f)));
    rgba.push_back(255);
    return rgba;
}

TEST_F(DrawSceneTest, TheSkyboxShowsInEveryDirectionAndWritesNoDepth) {
    camera({0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    const Vector3 directions[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const int centre = kSceneSize / 2;
    for (const char* layer : {"sky", "world"}) {
        SCOPED_TRACE(layer);
        drawLayers({layer == std::string("sky") ? kSkyLayer : kWorldLayer});
        Entity* e = sky(layer);
        e->construct();
        runUntilReady();
        for (const Vector3& d : directions) {
            aim(cameraEntity, d);
            frame();
            const RGBAImage image = readScene();
            EXPECT_TRUE(pixelNear(image, centre, centre, skyColour(d), 2)) << d.x << "," << d.y << "," << d.z;
            float depth = 0.0f;
            gl().glReadPixels(centre, centre, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
            EXPECT_EQ(1.0f, depth) << "the sky writes no depth";
        }
        // A box far beyond the cube's corners, drawn after the sky on the same layer, covers it.
        aim(cameraEntity, {0.0f, 1.0f, 0.0f});
        Entity* far = box("far", {0.0f, 20.0f, 0.0f}, false);
        auto* farMesh = static_cast<StaticMeshComponent*>(far->getComponentByType(StaticMeshComponent::typeId()));
        farMesh->getMutableProperties().mutableValue(RenderableComponent::LayersProperty).stringList() = {layer};
        property(farMesh, RenderableComponent::ZOrderProperty).intValue = 1;
        far->construct();
        runUntilReady();
        RGBAImage image = readScene();
        const uint8_t* p = image.at(centre, centre);
        EXPECT_EQ(p[0], p[1]) << "grey box, not sky: " << image.text(centre, centre);
        far->detach();
        // Hidden, the sky is drawn nowhere: the target keeps the background fill.
        auto* skybox = static_cast<SkyboxComponent*>(e->getComponentByType(SkyboxComponent::typeId()));
        change(skybox, RenderableComponent::VisibleProperty, [](PropertyValue& v) { v.boolValue = false; });
        frame();
        image = readScene();
        EXPECT_TRUE(pixelNear(image, centre, centre, {51, 77, 128, 255}, 2));
        e->detach();
    }
}

TEST_F(DrawSceneTest, IntensityZeroFillsTheLayerBlack) {
    camera({0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    drawLayers({kSkyLayer});
    Entity* e = entity("night");
    auto* b = add<BackgroundControlComponent>(e);
    property(b, BackgroundControlComponent::LayerIdProperty).hashId() = HashId("sky");
    property(b, BackgroundControlComponent::IntensityProperty).floatValue = 0.0f;
    e->construct();
    frame();
    const RGBAImage image = readScene();
    EXPECT_TRUE(pixelNear(image, 0, 0, {0, 0, 0, 255}, 0));
    EXPECT_TRUE(pixelNear(image, kSceneSize - 1, kSceneSize - 1, {0, 0, 0, 255}, 0));
    e->detach();
}

TEST_F(DrawSceneTest, SubReverseSubtractsOnlyDuringTheDraw) {
    Entity* e = entity("shadow");
    MaterialComponent* m = material(e, "lit");
    property(m, MaterialComponent::BlendProperty).boolValue = true;
    m->getMutableProperties().setEnum(MaterialComponent::BlendModeProperty, "sub");
    e->construct();
    runUntilReady();
    ASSERT_NE(nullptr, m->getRendererShader());
    m->getRendererShader()->bind();
    auto equation = [] {
        GLint value = 0;
        gl().glGetIntegerv(GL_BLEND_EQUATION_RGB, &value);
        return value;
    };
    EXPECT_EQ(GL_FUNC_ADD, equation());
    m->applyOwnRenderState();
    EXPECT_EQ(GL_FUNC_REVERSE_SUBTRACT, equation());
    EXPECT_TRUE(gl().glIsEnabled(GL_BLEND));
    m->restoreRenderState();
    EXPECT_EQ(GL_FUNC_ADD, equation());
    EXPECT_FALSE(gl().glIsEnabled(GL_BLEND));
    e->detach();
}

// The two-bone bar bends as its skeleton plays: "lower" turns from 0 to 90 degrees about z over
// one second ("bend", frames 0-30 at 30 per second, not looping).
TEST_F(DrawSceneTest, ASkinnedBarBendsAsItsSkeletonPlays) {
    namespace fs = std::filesystem;
    const fs::path folder(game.path());
    fs::create_directories(folder / "animations");
    fs::copy_file(fixturePath("animation/bend.json"), folder / "animations/bend.json");
    fs::copy_file(fixturePath("draw/bar.ctm"), folder / "meshes/bar.ctm");
    fs::copy_file(fixturePath("GLShaders/DrawSkinned.vert"), folder / "GLShaders/DrawSkinned.vert");
    std::ofstream(folder / "styles/skinned.json")
        << R"({"draw-style": {"vertex-shader": "DrawSkinned", "fragment-shader": "DrawLit"}})";
    std::ofstream(folder / "animation-config.json") << R"({"types": [{"id": "PRSAnimation", "paths": [{"path":
        "animations", "extensions": [".json"], "type": "text", "flags": ["source"]}]}]})";
    engine->getCollective()->loadAssetsConfig({}, FilePath("animation-config.json"));
    PRSAnimationAssetCreator::registerAssetCreator(core);
    ComponentManager& types = *engine->getComponentManager();
    SpatialAnimationComponent::registerType(types);
    BoneSpatialComponent::registerType(types);
    SkeletalAnimationComponent::registerType(types);
    SkinnedMeshComponent::registerType(types);

    camera({4.0f, -3.0f, 4.5f}, {2.0f, 1.0f, 0.0f});
    sky("sky")->construct();
    Entity* character = entity("character");
    auto* skeletal = add<SkeletalAnimationComponent>(character);
    property(skeletal, SkeletalAnimationComponent::SkeletonRootProperty).hashId() = HashId("skeleton");
    property(skeletal, SkeletalAnimationComponent::AnimationIdsProperty).hashIdList() = {HashId("bend")};
    property(skeletal, SkeletalAnimationComponent::AnimationFramesProperty).vector2List() = {Vector2{0.0f, 30.0f}};
    property(skeletal, SkeletalAnimationComponent::AnimationFreqProperty).floatValue = 30.0f;
    auto child = [&](Entity* parent, const char* name, const Vector3& position) {
        Entity* e = engine->getEntityContext()->createEntity(name);
        static_cast<SpatialComponent*>(add(e, SpatialComponent::typeId()))->resetLocalPosition(position);
        e->attachTo(parent);
        return e;
    };
    auto bone = [&](Entity* parent, const char* name, const Vector3& position) {
        Entity* e = child(parent, name, position);
        // Bound where it stands: the offset undoes the bind position.
        property(add<BoneSpatialComponent>(e), BoneSpatialComponent::OffsetPositionProperty).vector3 = -position;
        auto* animation = add<SpatialAnimationComponent>(e);
        property(animation, SpatialAnimationComponent::AnimationAssetProperty).hashId() = HashId("bend");
        property(animation, SpatialAnimationComponent::ChannelNameProperty).hashId() = HashId(name);
        return e;
    };
    Entity* skeleton = child(character, "skeleton", {});
    bone(bone(skeleton, "upper", {}), "lower", {2.0f, 0.0f, 0.0f});
    Entity* bar = child(character, "mesh", {});
    material(bar, "skinned", "checker");
    mesh(bar, "bar", false);
    auto* skinned = add<SkinnedMeshComponent>(bar);
    setLayers(skinned, {"world"});
    property(skinned, SkinnedMeshComponent::SkeletonRootProperty).hashId() = HashId("skeleton");
    property(skinned, SkinnedMeshComponent::BonesListProperty).hashIdList() = {HashId("upper"), HashId("lower")};
    property(skinned, SkinnedMeshComponent::BoundsMinProperty).vector3 = {-1.0f, -1.0f, -1.0f};
    property(skinned, SkinnedMeshComponent::BoundsMaxProperty).vector3 = {5.0f, 3.0f, 1.0f};
    ASSERT_TRUE(character->construct());
    runUntilReady();
    ASSERT_NE(skinned->getRenderObject(), nullptr);
    const RGBAImage straight = readScene();

    skeletal->changeAnimation(HashId("bend"), false, 0.0f, 0.0f);
    ASSERT_TRUE(pollUntil([&] { return skeletal->isAtEnd(); }, [&] { frame(); })) << "the bend never ended";
    frame();
    frame();
    const RGBAImage bent = readScene();
    EXPECT_TRUE(closeToReference(bent, "skinned-bar"));
    // The outer half moved: many pixels changed between the straight and the bent bar.
    uint32_t changed = 0;
    for (int32_t y = 0; y < kSceneSize; ++y)
        for (int32_t x = 0; x < kSceneSize; ++x) {
            const uint8_t* a = straight.at(x, y);
            const uint8_t* b = bent.at(x, y);
            changed += (std::abs(int(a[0]) - int(b[0])) > 10 || std::abs(int(a[2]) - int(b[2])) > 10) ? 1 : 0;
        }
    EXPECT_GT(changed, 1000u);
    character->detach();
}

// The generated rock drawn by a static mesh of the lit style: its rock made on the core task
// manager's worker, then drawn as any mesh.
class RockDrawTest : public DrawSceneTest {
protected:
    uint32_t coreContextFlags() const override { return CoreContextWithTaskManager; }
};

TEST_F(RockDrawTest, AGeneratedRockDrawsThroughAStaticMesh) {
    camera({0.0f, -4.0f, 2.0f}, {0.0f, 0.0f, 0.0f});
    Entity* e = entity("rock");
    auto* rock = add<GenRockMeshComponent>(e, "rock");
    property(rock, GenRockMeshComponent::NumIterationsProperty).uintValue = 4;
    material(e, "lit", "checker");
    auto* s = add<StaticMeshComponent>(e);
    setLayers(s, {"world"});
    ASSERT_TRUE(e->construct());
    TaskManager* tasks = core->coreTaskManager();
    ASSERT_TRUE(pollUntil([&] { return world->areAllEntitiesLoaded(); }, [&] {
        tasks->update();
        frame();
    })) << "the rock never became ready";
    frame();
    frame();
    EXPECT_TRUE(closeToReference(readScene(), "rock"));
}

// A chain ribbon along a rising arc, of a style whose vertices come in eye space, textured with
// the checker.
TEST_F(DrawSceneTest, AChainRibbonFollowsItsRoute) {
    namespace fs = std::filesystem;
    const fs::path folder(game.path());
    for (const char* shader : {"EyeSpace.vert", "TexturedColor.frag"})
        fs::copy_file(fixturePath(std::string("GLShaders/") + shader), folder / "GLShaders" / shader);
    std::ofstream(folder / "styles/ribbon.json")
        << R"({"draw-style": {"vertex-shader": "EyeSpace", "fragment-shader": "TexturedColor"}})";
    camera({0.0f, -6.0f, 1.5f}, {0.0f, 0.0f, 1.0f});
    Entity* e = entity("ribbon");
    material(e, "ribbon", "checker");
    auto* chain = add<ChainComponent>(e, "ribbon");
    setLayers(chain, {"world"});
    ASSERT_TRUE(e->construct());
    runUntilReady();
    chain->resetRoute();
    for (int i = 0; i <= 12; ++i) {
        const float a = float(i) / 12.0f * 3.1415927f;
        chain->addRoutePoint(Vector3{-2.0f * std::cos(a), 0.0f, 0.2f + 1.6f * std::sin(a)});
    }
    for (int i = 0; i < 8; ++i) frame();
    EXPECT_TRUE(closeToReference(readScene(), "chain"));
}

}  // namespace
}  // namespace vell::test
