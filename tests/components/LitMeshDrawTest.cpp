// A static mesh with "dynamic-lighting" drawn by the GL renderer (Mesa's llvmpipe, headless) under
// an omni light and a directional light of light layer 0: the light manager resolves the omni
// light into the material's "u_omniLight0" and "u_omniLightColor0", which the fixture shader
// DrawOmni turns into a fading Lambert term over an ambient floor; the directional light adds
// nothing (its uniforms are left unwritten). At intensity multiplier 0 the mesh is unlit again.
//
// The reference picture tests/fixtures/gl/omni-lit-box.png was written once with
//   VELL_WRITE_GL_REFERENCES=1 build/test/tests/tests_components --gtest_filter='LitMeshDrawTest.*'
// and looked at: the ctmconv box on a blue background, its three visible faces shaded by a warm
// light above and in front of its -y face, brightest where the light is nearest.

#include "GLSceneSupport.h"

#include "components/DirLightComponent.h"
#include "components/OmniLightComponent.h"
#include "render/LightManager.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vell::test {
namespace {

// The background control's fill, and the unlit mesh: albedo 0.8 × ambient 0.25 = 0.2.
const std::vector<int> kBackground = {51, 76, 128, 255};
const std::vector<int> kUnlit = {51, 51, 51, 255};

class LitMeshDrawTest : public GLSceneFixture {
protected:
    void SetUp() override {
        for (const char* shader : {"DrawOmni.vert", "DrawOmni.frag"}) {
            std::filesystem::create_directories(game.file("GLShaders"));
            std::filesystem::copy_file(fixturePath(std::string("GLShaders/") + shader),
                                       game.file(std::string("GLShaders/") + shader));
        }
        std::filesystem::create_directories(game.file("styles"));
        std::ofstream(game.file("styles/omni.json"))
            << R"({"draw-style": {"vertex-shader": "DrawOmni", "fragment-shader": "DrawOmni"}})";
        GLSceneFixture::SetUp();
    }
    void registerExtraTypes(ComponentManager& types) override {
        GLSceneFixture::registerExtraTypes(types);
        LightEmitterComponent::registerType(types);
        DirLightComponent::registerType(types);
        OmniLightComponent::registerType(types);
    }
};

TEST_F(LitMeshDrawTest, AnOmniLightBrightensTheMeshAndMultiplierZeroLeavesItUnlit) {
    camera({6.0f, -9.0f, 6.5f}, {0.0f, 0.0f, 0.5f});

    Entity* background = entity("background");
    auto* fill = add<BackgroundControlComponent>(background);
    property(fill, BackgroundControlComponent::LayerIdProperty).hashId() = HashId("sky");
    property(fill, BackgroundControlComponent::ColorProperty).vector3 = Vector3{0.2f, 0.3f, 0.5f};
    ASSERT_TRUE(background->construct());

    Entity* box = entity("box");
    material(box, "omni");
    mesh(box, "box", false);
    auto* drawn = add<StaticMeshComponent>(box);
    setLayers(drawn, {"world"});
    property(drawn, StaticMeshComponent::DynamicLightingProperty).boolValue = true;
    ASSERT_TRUE(box->construct());

    Entity* lamp = entity("lamp", {3.0f, -5.0f, 4.0f});
    auto* omni = add<OmniLightComponent>(lamp);
    property(omni, LightEmitterComponent::ColorProperty).vector3 = Vector3{1.0f, 0.85f, 0.6f};
    property(omni, LightEmitterComponent::IntensityProperty).floatValue = 1.5f;
    property(omni, OmniLightComponent::DecayDistanceProperty).floatValue = 12.0f;
    ASSERT_TRUE(lamp->construct());

    Entity* sun = entity("sun");
    auto* dir = add<DirLightComponent>(sun);
    property(dir, DirLightComponent::DirectionProperty).vector3 = Vector3{0.0f, 0.0f, -1.0f};
    ASSERT_TRUE(sun->construct());

    ASSERT_TRUE(pollUntil([&] { return world->areAllEntitiesLoaded(); }, [&] { frame(); }))
        << "the scene never became ready";
    frame();
    const RGBAImage lit = readScene();
    EXPECT_TRUE(matchesReference(lit, "omni-lit-box"));

    // Multiplier 0: the light stays resolved with a black colour; every mesh pixel is the ambient
    // floor, and the mesh covers the same pixels.
    LightManager* lights = world->getLightManager();
    lights->setIntensityMultiplier(0.0f);
    frame();
    const RGBAImage unlit = readScene();
    uint32_t meshPixels = 0, brighter = 0;
    for (int32_t y = 0; y < kSceneSize; ++y)
        for (int32_t x = 0; x < kSceneSize; ++x) {
            if (pixelNear(lit, x, y, kBackground, 0)) {
                ASSERT_TRUE(pixelNear(unlit, x, y, kBackground, 0)) << unlit.text(x, y) << " at " << x << "," << y;
                continue;
            }
            ++meshPixels;
            ASSERT_TRUE(pixelNear(unlit, x, y, kUnlit, 1)) << unlit.text(x, y) << " at " << x << "," << y;
            const uint8_t* p = lit.at(x, y);
            if (p[0] >= kUnlit[0] + 20 && p[0] > p[2]) ++brighter;  // lit warmer than the floor
        }
    EXPECT_GT(meshPixels, 5000u) << "the box fills a good part of the picture";
    EXPECT_GT(brighter, meshPixels / 2) << "most of the box faces the light";

    // Back at 1 without the directional light: the same picture, as that light adds nothing.
    lights->setIntensityMultiplier(1.0f);
    sun->detach();
    frame();
    EXPECT_TRUE(matchesReference(readScene(), "omni-lit-box"));

    // The omni light switched off leaves the mesh unlit as well.
    omni->getMutableProperties().mutableValue(LightEmitterComponent::EnabledProperty).boolValue = false;
    const uint8_t enabled = LightEmitterComponent::EnabledProperty;
    omni->getMutableProperties().notifyChanged(&enabled, 1);
    frame();
    const RGBAImage dark = readScene();
    EXPECT_TRUE(pixelNear(dark, kSceneSize / 2, kSceneSize / 2, kUnlit, 1)) << dark.text(kSceneSize / 2, kSceneSize / 2);
}

// Lit boxes of one mesh and material under a program that reads omni light 0 go in one instanced
// draw where their lights are alike: a box whose light differs from its neighbour's (a lit box
// beside one the light does not reach, or an unlit box where a light reaches) starts a draw of
// its own, and without a point light in the world lit and unlit boxes alike share one. Each
// picture is the one single draws give (the same program on a table without instancing).
TEST_F(LitMeshDrawTest, LitBoxesShareAnInstancedDrawWhereTheirLightsAreAlike) {
    // The boxes, nearest first, and what reaches them.
    constexpr int kBoxes = 4;
    struct Case {
        const char* what;
        float lampReach;  // 0: no lamp; else a lamp beside box 0 whose light fades out at this distance
        bool unlitSecond;  // box 1 without "dynamic-lighting"
        bool bothFacesSecond;  // box 1's material draws both faces, so box 1 draws apart from box 0
        size_t instanced;
        size_t single;
    };
    const Case cases[] = {
        {"no lamp", 0.0f, false, false, 1, 0},
        {"no lamp, box 1 unlit", 0.0f, true, false, 1, 0},
        {"a lamp reaching box 0 alone", 3.0f, false, false, 1, 1},
        {"a lamp reaching every box", 40.0f, false, false, 1, 0},
        {"a lamp reaching every box, box 1 unlit", 40.0f, true, false, 1, 2},
        // Box 1 starts a draw on its material, right after lit box 0: it gets no light of box 0's,
        // and the picture is the one before, as a closed box shows no back face.
        {"a lamp reaching every box, box 1 unlit and drawing both faces", 40.0f, true, true, 1, 2},
    };
    camera({0.0f, -12.0f, 6.0f}, {0.0f, 4.0f, 0.0f});
    RGBAImage last;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Entity*> entities;
        for (int i = 0; i < kBoxes; ++i) {
            const std::string name = "box" + std::to_string(i);
            Entity* e = entity(name.c_str(), {3.0f * float(i) - 4.5f, 4.0f * float(i), 0.0f});
            MaterialComponent* look = material(e, "omni");
            if (c.bothFacesSecond && i == 1) property(look, MaterialComponent::CullingProperty).boolValue = false;
            mesh(e, "box", false);
            auto* drawn = add<StaticMeshComponent>(e);
            setLayers(drawn, {"world"});
            property(drawn, StaticMeshComponent::DynamicLightingProperty).boolValue = !(c.unlitSecond && i == 1);
            ASSERT_TRUE(e->construct());
            entities.push_back(e);
        }
        if (c.lampReach > 0.0f) {
            Entity* lamp = entity("lamp", {-4.5f, -4.0f, 1.0f});
            auto* omni = add<OmniLightComponent>(lamp);
            property(omni, LightEmitterComponent::ColorProperty).vector3 = Vector3{1.0f, 0.85f, 0.6f};
            property(omni, LightEmitterComponent::IntensityProperty).floatValue = 1.5f;
            property(omni, OmniLightComponent::DecayDistanceProperty).floatValue = c.lampReach;
            ASSERT_TRUE(lamp->construct());
            entities.push_back(lamp);
        }
        runUntilReady();
        RGBAImage together;
        {
            GLCallRecorder recorder;
            frame();
            EXPECT_EQ(c.instanced, recorder.count("glDrawElementsInstanced"));
            EXPECT_EQ(c.single, recorder.count("glDrawRangeElements"));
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
        if (c.bothFacesSecond) {
            EXPECT_EQ(last.pixels, together.pixels) << "box 1 drawn with another box's light";
        }
        last = together;
        size_t warm = 0;
        for (size_t i = 0; i < apart.pixels.size(); i += 4) warm += apart.pixels[i] > apart.pixels[i + 2] + 20;
        EXPECT_EQ(c.lampReach > 0.0f, warm > 100) << "the lamp shows where it is lit: " << warm;
        for (Entity* e : entities) e->detach();
        frame();
    }
}

}  // namespace
}  // namespace vell::test
