// What makes two draws differ, changed between two views and read from the pixels, in a "simple"
// layer ("sky") and an "octree" layer ("world") alike, on the GL renderer (Mesa's llvmpipe,
// headless, 128 × 128): a sort key set by a script or brought by a record another drawable let go,
// a renderer material of its own (text labels), a named uniform set on one material of a shared
// draw style (particles beside a billboard), and a blend turned on for a material whose drawables
// are more than its listener slots. Skinned meshes (the two-bone bar of tests/fixtures/draw) the
// same: a colour, a blend, a named uniform and a sort key changed between two views. And what may
// differ within one draw: 36 alike boxes of one instanced lit style in two colours or under lamps
// stay in a few draws, each box in its own colour and light. And a still scene, seen by one view
// or two a frame, writes and uploads no row again until what a row holds changes, and kept runs
// taking turns at the renderer's row buffers draw their own rows. On a failure
// the picture is left in gl-image-failures/.

#include "GLTestContext.h"
#include "ScreenTestSupport.h"

#include "components/BoneSpatialComponent.h"
#include "components/LightEmitterComponent.h"
#include "components/OmniLightComponent.h"
#include "components/SkinnedMeshComponent.h"
#include "core/Hash.h"
#include "core/math/Rotation.h"
#include "render/RenderTargetConfig.h"
#include "render/gl/GLRenderTargetSet.h"
#include "render/gl/GLRenderer.h"
#include "scene/CameraComponent.h"
#include "scene/ViewportManager.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace vell::test {
namespace {

constexpr int32_t kSize = 128;
constexpr uint8_t kTarget = 1;

// Billboards and particles: view-space corners through the projection; the texture times the
// vertex colour, darkened by the named uniform "u_tint" (0 unless a material sets it).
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
const char* const kTintFragment = R"(uniform sampler2D tA;
uniform vec3 u_tint;
varying vec2 vUV;
varying vec4 vColor;
void main(void) {
    gl_FragColor = vec4(texture2D(tA, vUV).rgb * vColor.rgb * (vec3(1.0) - u_tint), 1.0);
}
)";
// Instanced boxes: the model rows from the attributes; the material colour lit by an ambient floor
// and the two omni lights, each fading to nothing at its decay distance.
const char* const kLitRowsVertex = R"(attribute vec4 aV;
attribute vec4 aM0;
attribute vec4 aM1;
attribute vec4 aM2;
uniform mat4 u_viewMatrix;
uniform mat4 u_viewProjMatrix;
varying vec3 vViewPosition;
void main(void) {
    vec4 world = vec4(dot(aM0, aV), dot(aM1, aV), dot(aM2, aV), 1.0);
    vViewPosition = (u_viewMatrix * world).xyz;
    gl_Position = u_viewProjMatrix * world;
}
)";
const char* const kLitRowsFragment = R"(uniform vec4 u_color;
uniform vec4 u_omniLight0;
uniform vec3 u_omniLightColor0;
uniform vec4 u_omniLight1;
uniform vec3 u_omniLightColor1;
varying vec3 vViewPosition;
void main(void) {
    float fade0 = clamp(1.0 - length(u_omniLight0.xyz - vViewPosition) / max(u_omniLight0.w, 0.001), 0.0, 1.0);
    float fade1 = clamp(1.0 - length(u_omniLight1.xyz - vViewPosition) / max(u_omniLight1.w, 0.001), 0.0, 1.0);
    vec3 light = vec3(0.25) + u_omniLightColor0 * fade0 + u_omniLightColor1 * fade1;
    gl_FragColor = vec4(u_color.rgb * light, 1.0);
}
)";
// Skinned meshes in the material colour, darkened by the named uniform "u_tint".
const char* const kSkinTintFragment = R"(uniform vec4 u_color;
uniform vec3 u_tint;
varying vec3 vP;
varying vec3 vN;
void main(void) {
    gl_FragColor = vec4(u_color.rgb * (vec3(1.0) - u_tint), u_color.a);
}
)";
// Instanced boxes in the material colour, brightening and darkening over the material's time.
const char* const kTimedRowsFragment = R"(uniform vec4 u_color;
uniform float u_radianTimeCycle;
void main(void) {
    gl_FragColor = vec4(u_color.rgb * (0.5 + 0.5 * sin(u_radianTimeCycle)), 1.0);
}
)";
// Meshes in the material colour.
const char* const kMeshVertex = R"(attribute vec4 aV;
uniform mat4 u_mvpMatrix;
void main(void) {
    gl_Position = u_mvpMatrix * aV;
}
)";

class DrawKeysTest : public ScreenFixture, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        ASSERT_TRUE(useGLTestContext());
        targets = GLRenderTargetSet::create();
        RenderTargetConfig config;
        config.kind = TargetColourDepth;
        config.sizeMode = TargetSizeAbsolute;
        config.width = kSize;
        config.height = kSize;
        targets->configure(1, &config);
        targets->setScreenSize(kGLTestSurfaceSize, kGLTestSurfaceSize);
        cameraOf = &CameraComponent::cameraOf;
        ScreenFixture::SetUp();
        if (HasFatalFailure()) return;
        writeAssets();
        glRenderer->initGL();
        ViewportManager* viewports = world->getViewportManager();
        viewports->createViewport(0);
        viewports->setViewportSize(0, Vector2{float(kSize), float(kSize)});
        // The sky layer clears colour and depth, the world layer then draws over it.
        const uint8_t layers[] = {kSkyLayer, kWorldLayer};
        viewports->setViewportLayers(0, layers, 2);
        viewports->setViewportRenderTarget(0, 0, kTarget, 0);
        const uint8_t order[] = {0, kEndOfIdList};
        viewports->setViewportRenderingOrder(order);
        // A camera at (0, -10, 0) looking along +y, z up.
        Entity* e = entity("camera", Vector3{0.0f, -10.0f, 0.0f});
        e->getSpatial()->resetLocalRotation(
            quaternionFromBasisVectors(Vector3{1.0f, 0.0f, 0.0f}, Vector3{0.0f, 1.0f, 0.0f}, Vector3{0.0f, 0.0f, 1.0f}));
        auto* c = add<CameraComponent>(e);
        ASSERT_TRUE(e->construct());
        viewports->setViewportCamera(0, c->getCamera());
        ComponentManager& types = *engine->getComponentManager();
        BoneSpatialComponent::registerType(types);
        SkinnedMeshComponent::registerType(types);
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
    RenderTargetSet* createRenderTargets() override { return targets; }
    void registerExtraTypes(ComponentManager& types) override {
        CameraComponent::registerType(types);
        LightEmitterComponent::registerType(types);
        OmniLightComponent::registerType(types);
    }

    void writeAssets() {
        auto write = [&](const std::string& relative, const std::string& content) {
            std::ofstream(game.file(relative), std::ios::binary) << content;
        };
        write("GLShaders/KeySprite.vert", kSpriteVertex);
        write("GLShaders/KeyTint.frag", kTintFragment);
        write("GLShaders/KeyMesh.vert", kMeshVertex);
        write("GLShaders/KeyLitRows.vert", kLitRowsVertex);
        write("GLShaders/KeyLitRows.frag", kLitRowsFragment);
        write("GLShaders/KeyTimedRows.frag", kTimedRowsFragment);
        write("styles/timed-rows.json", R"({"draw-style": {"vertex-shader": "KeyLitRows", "fragment-shader": "KeyTimedRows"}})");
        write("styles/lit-rows.json", R"({"draw-style": {"vertex-shader": "KeyLitRows", "fragment-shader": "KeyLitRows"}})");
        write("styles/tint.json", R"({"draw-style": {"vertex-shader": "KeySprite", "fragment-shader": "KeyTint"}})");
        write("styles/flat.json", R"({"draw-style": {"vertex-shader": "KeyMesh", "fragment-shader": "ColorOnly"}})");
        write("styles/image-colour.json", R"({"draw-style": {"vertex-shader": "Image", "fragment-shader": "ColorOnly"}})");
        write("GLShaders/KeySkinTint.frag", kSkinTintFragment);
        write("styles/skin-tint.json", R"({"draw-style": {"vertex-shader": "DrawSkinned", "fragment-shader": "KeySkinTint"}})");
        std::filesystem::copy_file(fixturePath("draw/bar.ctm"), game.file("meshes/bar.ctm"),
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::copy_file(fixturePath("GLShaders/DrawSkinned.vert"), game.file("GLShaders/DrawSkinned.vert"),
                                   std::filesystem::copy_options::overwrite_existing);
        write("styles/text.json", R"({"draw-style": {"vertex-shader": "Image", "fragment-shader": "Diffuse0"}})");
        for (const char* shader : {"Image.vert", "Diffuse0.frag", "ColorOnly.frag"})
            std::filesystem::copy_file(fixturePath(std::string("GLShaders/") + shader),
                                       game.file(std::string("GLShaders/") + shader),
                                       std::filesystem::copy_options::overwrite_existing);
    }

    const char* layer() const { return GetParam(); }
    PropertyValue& named(Component* c, const char* name) {
        PropertyContainer& properties = c->getMutableProperties();
        const uint32_t index = properties.findIndex(hashName(name));
        EXPECT_NE(index, properties.count()) << name;
        return properties.mutableValue(index);
    }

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
        EXPECT_TRUE(targets->bindTarget(kTarget, 0, 0, 0, 0, 0));
        return readPixels(0, 0, kSize, kSize);
    }
    // Leaves the picture in gl-image-failures/ when the test has failed since failuresBefore.
    void keepOnFailure(const RGBAImage& picture, const std::string& name, int failuresBefore = 0) {
        if (failures() == failuresBefore) return;
        mkdir("gl-image-failures", 0755);
        std::string file = "gl-image-failures/draw-keys-" + name + "-" + layer() + ".png";
        saveImage(picture, file);
        ADD_FAILURE() << "see " << file;
    }
    // Pixels of the rectangle (GL rows from the bottom) that pass the test.
    static int count(const RGBAImage& picture, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                     const std::function<bool(const uint8_t*)>& test) {
        int n = 0;
        for (int32_t y = y0; y < y1; ++y)
            for (int32_t x = x0; x < x1; ++x) n += test(picture.at(x, y)) ? 1 : 0;
        return n;
    }

    // A full-screen image in the layer, in one colour, at the z-order.
    Entity* colourImage(const char* name, const Vector4& colour, int32_t zOrder) {
        Entity* e = entity(name);
        MaterialComponent* m = material(e, "image-colour");
        property(m, MaterialComponent::ColorProperty).vector4 = colour;
        auto* image = add<ImageComponent>(e);
        setLayers(image, {layer()});
        property(image, RenderableComponent::ZOrderProperty).intValue = zOrder;
        EXPECT_TRUE(e->construct());
        return e;
    }
    // A box of the flat style at the place, scale and colour; depth test off with the flag.
    Entity* box(const char* name, const Vector3& place, const Vector3& scale, const Vector4& colour, int32_t zOrder,
                bool depthTest = true) {
        Entity* e = entity(name, place);
        e->getSpatial()->resetLocalScale(scale);
        MaterialComponent* m = material(e, "flat");
        property(m, MaterialComponent::ColorProperty).vector4 = colour;
        property(m, MaterialComponent::DepthTestProperty).boolValue = depthTest;
        mesh(e, "box", true);
        auto* s = add<StaticMeshComponent>(e);
        setLayers(s, {layer()});
        property(s, RenderableComponent::ZOrderProperty).intValue = zOrder;
        EXPECT_TRUE(e->construct());
        return e;
    }

    // A character whose skinned bar (x 0 to 4, 1 × 1 across, in its bind pose) is scaled by 1.5
    // and centred on the place along x: 6 wide and 1.5 high. Its material of the tint style in
    // the colour; depth test and mask off with the flag.
    Entity* skinnedBar(const char* name, const Vector3& place, const Vector4& colour, int32_t zOrder,
                       bool depthTest = true) {
        constexpr float kScale = 1.5f;
        Entity* root = entity(name, place - Vector3{2.0f * kScale, 0.0f, 0.0f});
        root->getSpatial()->resetLocalScale(Vector3{kScale, kScale, kScale});
        auto child = [&](Entity* parent, const char* childName, const Vector3& position) {
            Entity* e = engine->getEntityContext()->createEntity(childName);
            static_cast<SpatialComponent*>(add(e, SpatialComponent::typeId()))->resetLocalPosition(position);
            e->attachTo(parent);
            return e;
        };
        Entity* skeleton = child(root, "skeleton", {});
        Entity* upper = child(skeleton, "upper", {});
        add<BoneSpatialComponent>(upper);
        Entity* lower = child(upper, "lower", {2.0f, 0.0f, 0.0f});
        property(add<BoneSpatialComponent>(lower), BoneSpatialComponent::OffsetPositionProperty).vector3 = {-2, 0, 0};
        Entity* bar = child(root, "mesh", {});
        MaterialComponent* m = material(bar, "skin-tint");
        property(m, MaterialComponent::ColorProperty).vector4 = colour;
        property(m, MaterialComponent::DepthTestProperty).boolValue = depthTest;
        property(m, MaterialComponent::DepthMaskProperty).boolValue = depthTest;
        mesh(bar, "bar", true);
        auto* skinned = add<SkinnedMeshComponent>(bar);
        setLayers(skinned, {layer()});
        property(skinned, RenderableComponent::ZOrderProperty).intValue = zOrder;
        property(skinned, SkinnedMeshComponent::SkeletonRootProperty).hashId() = HashId("skeleton");
        property(skinned, SkinnedMeshComponent::BonesListProperty).hashIdList() = {HashId("upper"), HashId("lower")};
        property(skinned, SkinnedMeshComponent::BoundsMinProperty).vector3 = {-1, -1, -1};
        property(skinned, SkinnedMeshComponent::BoundsMaxProperty).vector3 = {5, 1, 1};
        EXPECT_TRUE(root->construct());
        return root;
    }
    static MaterialComponent* barMaterial(Entity* character) {
        Entity* bar = character->getChildById(hashName("mesh"));
        return static_cast<MaterialComponent*>(bar->getComponentByType(MaterialComponent::typeId()));
    }

    static int failures() {
        const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
        int n = 0;
        for (int i = 0; i < result->total_part_count(); ++i) n += result->GetTestPartResult(i).failed() ? 1 : 0;
        return n;
    }

    GLRenderTargetSet* targets = nullptr;
    GLRenderer* glRenderer = nullptr;  // owned by the engine context
};

const uint8_t* centre(const RGBAImage& picture) { return picture.at(kSize / 2, kSize / 2); }

::testing::AssertionResult isColour(const uint8_t* p, int r, int g, int b, int tolerance = 4) {
    if (std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << int(p[0]) << "," << int(p[1]) << "," << int(p[2]) << " where " << r << ","
                                         << g << "," << b << " was expected";
}

// Red (z 2) over green (z 1) over blue (z 0), all filling the screen; then each way a sort key
// changes between two views: a script's setZOrder, or the red one let go and another made at
// z 0 (which takes the record red let go). The next view shows green on top.
TEST_P(DrawKeysTest, ASortKeyChangedBetweenTwoViewsShowsInTheNext) {
    enum class Change { ImageSetZOrder, ImageRemade, BoxRemade };
    for (Change change : {Change::ImageSetZOrder, Change::ImageRemade, Change::BoxRemade}) {
        SCOPED_TRACE(int(change));
        const int failuresBefore = failures();
        const bool boxes = change == Change::BoxRemade;
        // Boxes without depth test, one behind another, each covering the centre.
        auto make = [&](const char* name, const Vector4& colour, int32_t z) {
            return boxes ? box(name, Vector3{0.0f, float(z), 0.0f}, Vector3{2.0f, 2.0f, 2.0f}, colour, z, false)
                         : colourImage(name, colour, z);
        };
        Entity* red = make("red", {1, 0, 0, 1}, 2);
        Entity* green = make("green", {0, 1, 0, 1}, 1);
        Entity* blue = make("blue", {0, 0, 1, 1}, 0);
        runUntilReady();
        EXPECT_TRUE(isColour(centre(read()), 255, 0, 0));
        if (change == Change::ImageSetZOrder) {
            auto* image = static_cast<ImageComponent*>(red->getComponentByType(ImageComponent::typeId()));
            auto* other = static_cast<ImageComponent*>(green->getComponentByType(ImageComponent::typeId()));
            image->setZOrder(1);
            other->setZOrder(2);
        } else {
            red->detach();
            red = make("red-again", {1, 0, 0, 1}, 0);
            runUntilReady();
        }
        frame();
        const RGBAImage picture = read();
        EXPECT_TRUE(isColour(centre(picture), 0, 255, 0));
        keepOnFailure(picture, "sort-key-" + std::to_string(int(change)), failuresBefore);
        for (Entity* e : {red, green, blue}) e->detach();
        frame();
    }
}

// Two labels of one layer whose text materials name a texture set: red text above, green text
// below. Each draws its own text.
TEST_P(DrawKeysTest, EachLabelDrawsItsOwnText) {
    auto label = [&](const char* name, const char* text, float y) {
        ImageComponent* image = textImage(name, text, "text");
        setLayers(image, {layer()});
        property(textDataOf(image), TextDataComponent::FontHeightProperty).floatValue = 24.0f;
        MaterialComponent* m = textMaterialOf(image);
        property(m, MaterialComponent::TextureSetProperty).hashId() = HashId("checker");
        property(m, MaterialComponent::BlendProperty).boolValue = true;
        property(image, ImageComponent::OverridePositionProperty).boolValue = true;
        property(image, ImageComponent::PositionProperty).vector2 = Vector2{0.0f, y};
        EXPECT_TRUE(image->getEntity()->construct());
        return image;
    };
    ImageComponent* upper = label("upper", "((cFF0000))MMMM", 0.5f);
    ImageComponent* lower = label("lower", "((c00FF00))MMMM", -0.5f);
    runUntilReady();
    ASSERT_TRUE(pollUntil([&] { return textDataOf(upper)->isTextReady() && textDataOf(lower)->isTextReady(); },
                          [&] { frame(); }))
        << "no layout arrived";
    frame();
    frame();
    const RGBAImage picture = read();
    auto red = [](const uint8_t* p) { return p[0] > 150 && p[1] < 60; };
    auto green = [](const uint8_t* p) { return p[1] > 150 && p[0] < 60; };
    // GL rows count from the bottom: the upper label lies in the upper half.
    EXPECT_GT(count(picture, 0, kSize / 2, kSize, kSize, red), 20) << "the upper label's red text";
    EXPECT_EQ(count(picture, 0, kSize / 2, kSize, kSize, green), 0) << "nothing green above";
    EXPECT_GT(count(picture, 0, 0, kSize, kSize / 2, green), 20) << "the lower label's green text";
    EXPECT_EQ(count(picture, 0, 0, kSize, kSize / 2, red), 0) << "nothing red below";
    keepOnFailure(picture, "labels");
    upper->getEntity()->detach();
    lower->getEntity()->detach();
}

// A billboard (left) and particles (right) of one draw style; a script sets "u_tint" on the
// particles' material alone. The particles go dark; the billboard keeps its colour.
TEST_P(DrawKeysTest, ANamedUniformShowsOnItsOwnMaterialsObjectsOnly) {
    Entity* star = entity("star", Vector3{-2.0f, 0.0f, 0.0f});
    MaterialComponent* starMaterial = material(star, "tint", "checker");
    property(starMaterial, MaterialComponent::AliasProperty).hashId() = HashId("checker");
    auto* billboard = add<BillboardComponent>(star);
    setLayers(billboard, {layer()});
    property(billboard, BillboardComponent::BillboardScaleProperty).vector2 = Vector2{2.0f, 2.0f};
    ASSERT_TRUE(star->construct());

    Entity* sparks = entity("sparks", Vector3{2.0f, 0.0f, 0.0f});
    MaterialComponent* sparkMaterial = material(sparks, "tint", "checker");
    property(sparkMaterial, MaterialComponent::BlendProperty).boolValue = true;
    property(sparkMaterial, MaterialComponent::DepthMaskProperty).boolValue = false;
    auto* system = add<ParticleSystemComponent>(sparks);
    setLayers(system, {layer()});
    named(system, "max-particles").uintValue = 4;
    named(system, "particle-min-start-size").floatValue = 2.0f;
    named(system, "particle-max-start-size").floatValue = 2.0f;
    named(system, "particle-growth-speed").floatValue = 0.0f;
    named(system, "particle-min-life-time").floatValue = 1000.0f;
    named(system, "particle-max-life-time").floatValue = 1000.0f;
    auto* emitter = add<ParticleEmitterComponent>(sparks);
    named(emitter, "is-one-shot").boolValue = true;
    named(emitter, "particles-to-emit").uintValue = 3;
    named(emitter, "particles-per-second").floatValue = 1000.0f;
    named(emitter, "emit").boolValue = true;
    named(emitter, "particle-min-start-speed").floatValue = 0.0f;
    named(emitter, "particle-max-start-speed").floatValue = 0.0f;
    ASSERT_TRUE(sparks->construct());
    runUntilReady();
    frame();

    auto lit = [](const uint8_t* p) { return p[0] + p[1] + p[2] > 90; };
    const RGBAImage before = read();
    const int starBefore = count(before, 0, 0, kSize / 2, kSize, lit);
    EXPECT_GT(starBefore, 50) << "the billboard";
    EXPECT_GT(count(before, kSize / 2, 0, kSize, kSize, lit), 50) << "the particles";
    keepOnFailure(before, "uniform-before");

    sparkMaterial->setUniformVec3("u_tint", Vector3{1.0f, 1.0f, 1.0f});
    for (int i = 0; i < 2; ++i) {
        frame();
        const RGBAImage after = read();
        EXPECT_EQ(count(after, kSize / 2, 0, kSize, kSize, lit), 0) << "the particles go dark";
        EXPECT_EQ(count(after, 0, 0, kSize / 2, kSize, lit), starBefore) << "the billboard keeps its colour";
        keepOnFailure(after, "uniform-after");
    }
    star->detach();
    sparks->detach();
}

// One material with more drawables than a material has listener slots: five boxes, of which only
// the last is shown, in front of a farther blended pane. A script turns the material's blend on:
// the box is then drawn after the pane, blended over it.
TEST_P(DrawKeysTest, ABlendTurnedOnMovesEveryDrawableOfTheMaterial) {
    Entity* pane = entity("pane", Vector3{0.0f, 3.0f, 0.0f});
    pane->getSpatial()->resetLocalScale(Vector3{3.0f, 0.2f, 3.0f});
    MaterialComponent* paneMaterial = material(pane, "flat");
    property(paneMaterial, MaterialComponent::ColorProperty).vector4 = Vector4{0.0f, 0.0f, 1.0f, 0.5f};
    property(paneMaterial, MaterialComponent::BlendProperty).boolValue = true;
    property(paneMaterial, MaterialComponent::DepthMaskProperty).boolValue = false;
    mesh(pane, "box", true);
    setLayers(add<StaticMeshComponent>(pane), {layer()});
    ASSERT_TRUE(pane->construct());

    Entity* boxes = entity("boxes", Vector3{0.0f, 0.0f, 0.0f});
    MaterialComponent* m = material(boxes, "flat");
    property(m, MaterialComponent::ColorProperty).vector4 = Vector4{1.0f, 0.0f, 0.0f, 0.5f};
    property(m, MaterialComponent::DepthMaskProperty).boolValue = false;
    mesh(boxes, "box", true);
    for (int i = 0; i < 5; ++i) {
        auto* s = add<StaticMeshComponent>(boxes);
        setLayers(s, {layer()});
        property(s, RenderableComponent::VisibleProperty).boolValue = i == 4;
    }
    ASSERT_TRUE(boxes->construct());
    runUntilReady();
    // The box, opaque, writes no depth: the farther pane blends over it.
    EXPECT_TRUE(isColour(centre(read()), 128, 0, 128, 6));

    change(m, MaterialComponent::BlendProperty, [](PropertyValue& v) { v.boolValue = true; });
    frame();
    const RGBAImage picture = read();
    // The pane over the black background, then the box over the pane.
    EXPECT_TRUE(isColour(centre(picture), 128, 0, 64, 6));
    keepOnFailure(picture, "blend");
    pane->detach();
    boxes->detach();
}

// 36 boxes of one mesh and the instanced lit style in a 6 × 6 grid facing the camera: without a
// lamp, with one lamp over a corner of them, with two lamps over all of them (each box lit by its
// own blend of the two), in two colours in a checkerboard, and all red but one blue in the front
// row (its colour found to differ after many alike, or soon after the first). Each case takes at
// most 3 draws, and each box shows its own colour and light.
TEST_P(DrawKeysTest, AlikeBoxesInTwoColoursOrUnderLampsStayInAFewDraws) {
    enum class Case { NoLamp, OneLampOverPart, TwoLampsOverAll, Checkerboard, OneBlue };
    const uint8_t layerId = std::string(layer()) == "sky" ? kSkyLayer : kWorldLayer;
    int unlitBoxes = 0;  // the boxes' pixels without a lamp
    for (Case c : {Case::NoLamp, Case::OneLampOverPart, Case::TwoLampsOverAll, Case::Checkerboard, Case::OneBlue}) {
        SCOPED_TRACE(int(c));
        const int failuresBefore = failures();
        std::vector<Entity*> made;
        for (int i = 0; i < 36; ++i) {
            const std::string name = "box" + std::to_string(i);
            Entity* e = entity(name.c_str(), Vector3{-2.5f + float(i % 6), 0.0f, -2.5f + float(i / 6)});
            e->getSpatial()->resetLocalScale(Vector3{0.4f, 0.4f, 0.4f});
            MaterialComponent* m = material(e, "lit-rows");
            const bool blue = (c == Case::Checkerboard && (i % 6 + i / 6) % 2 == 1) || (c == Case::OneBlue && i == 33);
            property(m, MaterialComponent::ColorProperty).vector4 =
                blue ? Vector4{0.0f, 0.0f, 1.0f, 1.0f} : Vector4{1.0f, 0.0f, 0.0f, 1.0f};
            mesh(e, "box", true);
            auto* s = add<StaticMeshComponent>(e);
            setLayers(s, {layer()});
            property(s, StaticMeshComponent::DynamicLightingProperty).boolValue = true;
            ASSERT_TRUE(e->construct());
            made.push_back(e);
        }
        auto lamp = [&](const char* name, const Vector3& place, float decay) {
            Entity* e = entity(name, place);
            auto* omni = add<OmniLightComponent>(e);
            property(omni, LightEmitterComponent::ColorProperty).vector3 = Vector3{1.0f, 1.0f, 1.0f};
            property(omni, LightEmitterComponent::IntensityProperty).floatValue = 1.0f;
            property(omni, OmniLightComponent::DecayDistanceProperty).floatValue = decay;
            EXPECT_TRUE(e->construct());
            made.push_back(e);
        };
        if (c == Case::OneLampOverPart) lamp("lamp", Vector3{-2.5f, -1.0f, -2.5f}, 2.5f);
        if (c == Case::TwoLampsOverAll) {
            lamp("lamp-left", Vector3{-3.0f, -2.0f, 0.0f}, 20.0f);
            lamp("lamp-right", Vector3{3.0f, -2.0f, 1.0f}, 20.0f);
        }
        runUntilReady();
        frame();
        const RGBAImage picture = read();
        const uint32_t draws = world->getLayerSystem()->getRenderManager(layerId)->drawCounts().draws;
        EXPECT_LE(draws, 3u);
        EXPECT_GE(draws, 1u);
        // Unlit: 0.25 of the colour. The pixels of the boxes by what lights them.
        auto share = [&](const std::function<bool(const uint8_t*)>& test) { return count(picture, 0, 0, kSize, kSize, test); };
        auto near = [](const uint8_t* p, int r, int g, int b) {
            return std::abs(p[0] - r) <= 3 && std::abs(p[1] - g) <= 3 && std::abs(p[2] - b) <= 3;
        };
        const int boxes = share([](const uint8_t* p) { return p[0] + p[1] + p[2] > 10; });
        const int unlitRed = share([&](const uint8_t* p) { return near(p, 64, 0, 0); });
        EXPECT_GT(boxes, 1000);
        switch (c) {
            case Case::NoLamp:
                EXPECT_EQ(unlitRed, boxes);
                unlitBoxes = boxes;
                break;
            case Case::Checkerboard:
                EXPECT_GT(unlitRed, boxes / 3);
                EXPECT_GT(share([&](const uint8_t* p) { return near(p, 0, 0, 64); }), boxes / 3);
                break;
            case Case::OneBlue: {
                const int unlitBlue = share([&](const uint8_t* p) { return near(p, 0, 0, 64); });
                EXPECT_GT(unlitBlue, 0);
                EXPECT_LT(unlitBlue, boxes / 10);
                EXPECT_EQ(unlitRed + unlitBlue, boxes);
                EXPECT_EQ(boxes, unlitBoxes);
                break;
            }
            case Case::OneLampOverPart:
                EXPECT_GT(unlitRed, boxes / 2) << "most boxes are far from the lamp";
                EXPECT_GT(share([](const uint8_t* p) { return p[0] > 120; }), 50) << "those by it are lit";
                break;
            case Case::TwoLampsOverAll: {
                EXPECT_LT(unlitRed, boxes / 20) << "every box is lit";
                // Each box by its own blend of the two lamps: the light varies over the grid.
                int lowest = 255, highest = 0;
                for (int32_t y = 0; y < kSize; ++y)
                    for (int32_t x = 0; x < kSize; ++x) {
                        const uint8_t* p = picture.at(x, y);
                        if (p[0] + p[1] + p[2] <= 10) continue;
                        lowest = std::min(lowest, int(p[0]));
                        highest = std::max(highest, int(p[0]));
                    }
                EXPECT_GT(highest - lowest, 8);
                break;
            }
        }
        keepOnFailure(picture, "alike-" + std::to_string(int(c)), failuresBefore);
        for (Entity* e : made) e->detach();
        frame();
    }
}

// Skinned bars, each change between two views: the colour of one of two bars of one style (upper
// and lower), a named uniform set on one of them, a blend turned on for a bar that writes no depth
// in front of a blended pane, and a sort key brought by a record another bar let go (red z 2 over
// green z 1, both without depth test; red let go and made again at z 0).
TEST_P(DrawKeysTest, SkinnedMeshesShowTheirColourBlendUniformAndSortKeyChanges) {
    enum class Change { Colour, NamedUniform, Blend, SortKey };
    const int32_t upperRow = kSize / 2 + 20, lowerRow = kSize / 2 - 20;
    for (Change kind : {Change::Colour, Change::NamedUniform, Change::Blend, Change::SortKey}) {
        SCOPED_TRACE(int(kind));
        const int failuresBefore = failures();
        std::vector<Entity*> made;
        const uint8_t* (*at)(const RGBAImage&, int32_t) = [](const RGBAImage& p, int32_t row) {
            return p.at(kSize / 2, row);
        };
        RGBAImage picture;
        if (kind == Change::Colour || kind == Change::NamedUniform) {
            Entity* upper = skinnedBar("upper", Vector3{0.0f, 0.0f, 1.2f}, {1, 0, 0, 1}, 0);
            Entity* lower = skinnedBar("lower", Vector3{0.0f, 0.0f, -1.2f}, {1, 0, 0, 1}, 0);
            made = {upper, lower};
            runUntilReady();
            picture = read();
            EXPECT_TRUE(isColour(at(picture, upperRow), 255, 0, 0));
            EXPECT_TRUE(isColour(at(picture, lowerRow), 255, 0, 0));
            if (kind == Change::Colour)
                barMaterial(lower)->resetColor(Vector4{0.0f, 1.0f, 0.0f, 1.0f});
            else
                barMaterial(lower)->setUniformVec3("u_tint", Vector3{1.0f, 1.0f, 1.0f});
            for (int i = 0; i < 2; ++i) {
                frame();
                picture = read();
                EXPECT_TRUE(isColour(at(picture, upperRow), 255, 0, 0)) << "the upper bar keeps its own";
                if (kind == Change::Colour)
                    EXPECT_TRUE(isColour(at(picture, lowerRow), 0, 255, 0));
                else
                    EXPECT_TRUE(isColour(at(picture, lowerRow), 0, 0, 0));
            }
        } else if (kind == Change::Blend) {
            Entity* pane = entity("pane", Vector3{0.0f, 3.0f, 0.0f});
            pane->getSpatial()->resetLocalScale(Vector3{3.0f, 0.2f, 3.0f});
            MaterialComponent* paneMaterial = material(pane, "flat");
            property(paneMaterial, MaterialComponent::ColorProperty).vector4 = Vector4{0.0f, 0.0f, 1.0f, 0.5f};
            property(paneMaterial, MaterialComponent::BlendProperty).boolValue = true;
            property(paneMaterial, MaterialComponent::DepthMaskProperty).boolValue = false;
            mesh(pane, "box", true);
            setLayers(add<StaticMeshComponent>(pane), {layer()});
            ASSERT_TRUE(pane->construct());
            Entity* bar = skinnedBar("bar", Vector3{0.0f, 0.0f, 0.0f}, {1, 0, 0, 0.5f}, 0);
            made = {pane, bar};
            property(barMaterial(bar), MaterialComponent::DepthMaskProperty).boolValue = false;
            runUntilReady();
            // The bar, opaque, writes no depth: the farther pane blends over it.
            EXPECT_TRUE(isColour(centre(read()), 128, 0, 128, 6));
            change(barMaterial(bar), MaterialComponent::BlendProperty, [](PropertyValue& v) { v.boolValue = true; });
            frame();
            picture = read();
            // The pane over the black background, then the bar over the pane.
            EXPECT_TRUE(isColour(centre(picture), 128, 0, 64, 6));
        } else {
            Entity* red = skinnedBar("red", Vector3{0.0f, 0.0f, 0.0f}, {1, 0, 0, 1}, 2, false);
            Entity* green = skinnedBar("green", Vector3{0.0f, 0.0f, 0.0f}, {0, 1, 0, 1}, 1, false);
            runUntilReady();
            EXPECT_TRUE(isColour(centre(read()), 255, 0, 0));
            red->detach();
            red = skinnedBar("red-again", Vector3{0.0f, 0.0f, 0.0f}, {1, 0, 0, 1}, 0, false);
            made = {red, green};
            runUntilReady();
            frame();
            picture = read();
            EXPECT_TRUE(isColour(centre(picture), 0, 255, 0));
        }
        keepOnFailure(picture, "skinned-" + std::to_string(int(kind)), failuresBefore);
        for (Entity* e : made) e->detach();
        frame();
    }
}

// A scene where nothing moved uploads no instance rows again: the layer keeps its list and the
// renderer the rows it holds. A box moved uploads them once more and shows in its new place.
TEST_P(DrawKeysTest, AStillSceneUploadsNoRowsAgain) {
    std::vector<Entity*> made;
    for (int i = 0; i < 12; ++i) {
        const std::string name = "box" + std::to_string(i);
        Entity* e = entity(name.c_str(), Vector3{-2.5f + float(i % 6), 0.0f, -1.0f + float(i / 6)});
        e->getSpatial()->resetLocalScale(Vector3{0.4f, 0.4f, 0.4f});
        property(material(e, "lit-rows"), MaterialComponent::ColorProperty).vector4 = Vector4{1.0f, 0.0f, 0.0f, 1.0f};
        mesh(e, "box", true);
        setLayers(add<StaticMeshComponent>(e), {layer()});
        ASSERT_TRUE(e->construct());
        made.push_back(e);
    }
    runUntilReady();
    frame();
    const uint64_t uploads = glRenderer->instanceRowUploads();
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(uploads, glRenderer->instanceRowUploads()) << "nothing moved";
    const uint8_t before = centre(read())[0];
    made[0]->getSpatial()->resetLocalPosition(Vector3{0.0f, 0.0f, 0.0f});
    frame();
    EXPECT_GT(glRenderer->instanceRowUploads(), uploads) << "a box moved";
    EXPECT_LT(before, 30);
    EXPECT_GT(centre(read())[0], 30) << "the moved box shows at the centre";
    for (Entity* e : made) e->detach();
}

// A still scene seen by two viewports a frame (a second camera to the right drawn first, into the
// same target) writes no instance row and uploads nothing from its second frame on: each view
// keeps its own list and each run its rows. What the rows hold, changed, is written again and
// shows: a box moved to the centre, then its material's colour.
TEST_P(DrawKeysTest, AStillSceneInTwoViewsWritesNoRowsAgain) {
    ViewportManager* viewports = world->getViewportManager();
    Entity* eye = entity("camera-right", Vector3{3.0f, -10.0f, 1.0f});
    eye->getSpatial()->resetLocalRotation(
        quaternionFromBasisVectors(Vector3{1.0f, 0.0f, 0.0f}, Vector3{0.0f, 1.0f, 0.0f}, Vector3{0.0f, 0.0f, 1.0f}));
    auto* camera = add<CameraComponent>(eye);
    ASSERT_TRUE(eye->construct());
    viewports->createViewport(1);
    viewports->setViewportSize(1, Vector2{float(kSize), float(kSize)});
    const uint8_t layers[] = {kSkyLayer, kWorldLayer};
    viewports->setViewportLayers(1, layers, 2);
    viewports->setViewportRenderTarget(1, 0, kTarget, 0);
    viewports->setViewportCamera(1, camera->getCamera());
    const uint8_t order[] = {1, 0, kEndOfIdList};
    viewports->setViewportRenderingOrder(order);

    std::vector<Entity*> made;
    for (int i = 0; i < 12; ++i) {
        const std::string name = "box" + std::to_string(i);
        Entity* e = entity(name.c_str(), Vector3{-2.5f + float(i % 6), 0.0f, -1.0f + float(i / 6)});
        e->getSpatial()->resetLocalScale(Vector3{0.4f, 0.4f, 0.4f});
        property(material(e, "lit-rows"), MaterialComponent::ColorProperty).vector4 = Vector4{1.0f, 0.0f, 0.0f, 1.0f};
        mesh(e, "box", true);
        setLayers(add<StaticMeshComponent>(e), {layer()});
        ASSERT_TRUE(e->construct());
        made.push_back(e);
    }
    runUntilReady();
    frame();
    uint64_t written = StaticMeshComponent::instanceRowsWritten();
    uint64_t uploads = glRenderer->instanceRowUploads();
    auto stillFrames = [&](const char* after) {
        for (int i = 0; i < 3; ++i) frame();
        EXPECT_EQ(written, StaticMeshComponent::instanceRowsWritten()) << "rows written after " << after;
        EXPECT_EQ(uploads, glRenderer->instanceRowUploads()) << "rows uploaded after " << after;
    };
    stillFrames("the first frames");
    EXPECT_LT(centre(read())[0], 30) << "no box at the centre yet";

    made[0]->getSpatial()->resetLocalPosition(Vector3{0.0f, 0.0f, 0.0f});
    frame();
    EXPECT_GT(StaticMeshComponent::instanceRowsWritten(), written) << "a box moved";
    EXPECT_GT(glRenderer->instanceRowUploads(), uploads);
    // Unlit, the boxes show a quarter of their colour.
    EXPECT_TRUE(isColour(centre(read()), 64, 0, 0));
    written = StaticMeshComponent::instanceRowsWritten();
    uploads = glRenderer->instanceRowUploads();
    stillFrames("the move");

    auto* boxMaterial = static_cast<MaterialComponent*>(made[0]->getComponentByType(MaterialComponent::typeId()));
    boxMaterial->resetColor(Vector4{0.0f, 1.0f, 0.0f, 1.0f});
    frame();
    EXPECT_GT(StaticMeshComponent::instanceRowsWritten(), written) << "a colour changed";
    const RGBAImage picture = read();
    EXPECT_TRUE(isColour(centre(picture), 0, 64, 0));
    keepOnFailure(picture, "still-two-views");
    written = StaticMeshComponent::instanceRowsWritten();
    uploads = glRenderer->instanceRowUploads();
    stillFrames("the colour change");
    for (Entity* e : made) e->detach();
    eye->detach();
}

// A still scene under a lamp writes and uploads no instance row again from its second frame on.
// Each thing the rows' lights are made of, changed between two frames, is written again and shows
// on the white box at the centre: the lamp moved away and back, its colour, the box no longer
// lit, the lamp gone.
TEST_P(DrawKeysTest, AStillSceneUnderALampWritesNoRowsAgain) {
    std::vector<Entity*> made;
    StaticMeshComponent* centreMesh = nullptr;
    for (int i = 0; i < 12; ++i) {
        const std::string name = "box" + std::to_string(i);
        const Vector3 place = i == 0 ? Vector3{0.0f, 0.0f, 0.0f}
                                     : Vector3{-2.5f + float(i % 6), 0.0f, -1.5f - float(i / 6)};
        Entity* e = entity(name.c_str(), place);
        e->getSpatial()->resetLocalScale(Vector3{0.4f, 0.4f, 0.4f});
        property(material(e, "lit-rows"), MaterialComponent::ColorProperty).vector4 = Vector4{1.0f, 1.0f, 1.0f, 1.0f};
        mesh(e, "box", true);
        auto* s = add<StaticMeshComponent>(e);
        setLayers(s, {layer()});
        property(s, StaticMeshComponent::DynamicLightingProperty).boolValue = true;
        if (i == 0) centreMesh = s;
        ASSERT_TRUE(e->construct());
        made.push_back(e);
    }
    Entity* lampEntity = entity("lamp", Vector3{0.0f, -1.5f, 0.0f});
    auto* lamp = add<OmniLightComponent>(lampEntity);
    property(lamp, LightEmitterComponent::ColorProperty).vector3 = Vector3{1.0f, 1.0f, 1.0f};
    property(lamp, LightEmitterComponent::IntensityProperty).floatValue = 1.0f;
    property(lamp, OmniLightComponent::DecayDistanceProperty).floatValue = 3.0f;
    ASSERT_TRUE(lampEntity->construct());
    runUntilReady();
    frame();
    uint64_t written = StaticMeshComponent::instanceRowsWritten();
    uint64_t uploads = glRenderer->instanceRowUploads();
    auto stillFrames = [&](const char* after) {
        for (int i = 0; i < 3; ++i) frame();
        EXPECT_EQ(written, StaticMeshComponent::instanceRowsWritten()) << "rows written after " << after;
        EXPECT_EQ(uploads, glRenderer->instanceRowUploads()) << "rows uploaded after " << after;
    };
    // Each change: the next frame writes rows and shows it; the frames after it write none.
    auto changed = [&](const char* what, const std::function<bool(const uint8_t*)>& shows) {
        frame();
        EXPECT_GT(StaticMeshComponent::instanceRowsWritten(), written) << what;
        const RGBAImage picture = read();
        const uint8_t* p = centre(picture);
        EXPECT_TRUE(shows(p)) << what << ": " << int(p[0]) << " " << int(p[1]) << " " << int(p[2]);
        keepOnFailure(picture, std::string("still-lamp-") + what);
        written = StaticMeshComponent::instanceRowsWritten();
        uploads = glRenderer->instanceRowUploads();
        stillFrames(what);
    };
    // Unlit, a box shows a quarter of its colour.
    auto unlit = [](const uint8_t* p) { return isColour(p, 64, 64, 64); };
    auto litWhite = [](const uint8_t* p) { return p[0] > 120 && p[1] > 120 && p[2] > 120; };
    stillFrames("the first frames");
    EXPECT_TRUE(litWhite(centre(read()))) << "the lamp lights the box at the centre";

    lampEntity->getSpatial()->resetLocalPosition(Vector3{0.0f, -1.5f, 10.0f});
    changed("the lamp moved away", unlit);
    lampEntity->getSpatial()->resetLocalPosition(Vector3{0.0f, -1.5f, 0.0f});
    changed("the lamp moved back", litWhite);
    lamp->resetColor(Vector3{0.0f, 1.0f, 0.0f});
    changed("the lamp turned green", [](const uint8_t* p) { return p[0] < 70 && p[1] > 120 && p[2] < 70; });
    property(centreMesh, StaticMeshComponent::DynamicLightingProperty).boolValue = false;
    const uint8_t lighting = StaticMeshComponent::DynamicLightingProperty;
    centreMesh->getMutableProperties().notifyChanged(&lighting, 1);
    changed("the box no longer lit", unlit);
    property(centreMesh, StaticMeshComponent::DynamicLightingProperty).boolValue = true;
    centreMesh->getMutableProperties().notifyChanged(&lighting, 1);
    changed("the box lit again", [](const uint8_t* p) { return p[0] < 70 && p[1] > 120; });
    lampEntity->detach();
    changed("the lamp gone", unlit);
    for (Entity* e : made) e->detach();
}

// Two runs of different meshes, one in each layer, taking turns at the renderer's row buffers:
// the layers drawn in one order, then in the other, so that each run's kept draw finds the other
// run's rows in its buffer and writes its own again from its boxes; the same order again writes
// none. Three red boxes of "box" at the left in the test's layer, three green of "box-again" at
// the right in the other. The sky layer clears the picture: drawn second, it leaves only its own
// boxes. A red box moved to the centre shows there in the kept draws after it too.
TEST_P(DrawKeysTest, KeptRunsTakingTurnsAtTheRowBuffersDrawTheirOwnRows) {
    const bool redInSky = std::string(layer()) == "sky";
    std::filesystem::copy_file(fixturePath("draw/box.ctm"), game.file("meshes/box-again.ctm"),
                               std::filesystem::copy_options::overwrite_existing);
    std::vector<Entity*> made;
    for (int i = 0; i < 6; ++i) {
        const bool red = i < 3;
        const std::string name = "box" + std::to_string(i);
        Entity* e = entity(name.c_str(), Vector3{red ? -2.0f : 2.0f, 0.0f, -1.0f + float(i % 3)});
        e->getSpatial()->resetLocalScale(Vector3{0.4f, 0.4f, 0.4f});
        property(material(e, "lit-rows"), MaterialComponent::ColorProperty).vector4 =
            red ? Vector4{1.0f, 0.0f, 0.0f, 1.0f} : Vector4{0.0f, 1.0f, 0.0f, 1.0f};
        mesh(e, red ? "box" : "box-again", true);
        setLayers(add<StaticMeshComponent>(e), {red == redInSky ? "sky" : "world"});
        ASSERT_TRUE(e->construct());
        made.push_back(e);
    }
    ViewportManager* viewports = world->getViewportManager();
    auto drawSkyFirst = [&](bool skyFirst) {
        const uint8_t layers[] = {skyFirst ? kSkyLayer : kWorldLayer, skyFirst ? kWorldLayer : kSkyLayer};
        viewports->setViewportLayers(0, layers, 2);
    };
    runUntilReady();
    frame();
    uint64_t written = StaticMeshComponent::instanceRowsWritten();
    uint64_t uploads = glRenderer->instanceRowUploads();
    // Unlit, a box shows a quarter of its colour.
    auto red = [](const uint8_t* p) { return bool(isColour(p, 64, 0, 0)); };
    auto green = [](const uint8_t* p) { return bool(isColour(p, 0, 64, 0)); };
    const struct {
        const char* what;
        bool skyFirst;
        bool move;    // the first red box to the centre
        bool writes;  // rows written and uploaded
    } steps[] = {
        {"the same order", true, false, false},
        {"the other order", false, false, true},
        {"the other order again", false, false, false},
        {"the first order again", true, false, true},
        {"a red box moved", true, true, true},
        {"the other order after the move", false, false, true},
        {"the first order after the move", true, false, true},
        {"the same order after the move", true, false, false},
    };
    bool moved = false;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        const int failuresBefore = failures();
        drawSkyFirst(step.skyFirst);
        if (step.move) made[0]->getSpatial()->resetLocalPosition(Vector3{0.0f, 0.0f, 0.0f});
        moved |= step.move;
        frame();
        EXPECT_EQ(StaticMeshComponent::instanceRowsWritten() > written, step.writes);
        EXPECT_EQ(glRenderer->instanceRowUploads() > uploads, step.writes);
        written = StaticMeshComponent::instanceRowsWritten();
        uploads = glRenderer->instanceRowUploads();
        for (uint8_t id : {kSkyLayer, kWorldLayer})
            EXPECT_EQ(world->getLayerSystem()->getRenderManager(id)->drawCounts().draws, 1u) << "layer " << int(id);
        const RGBAImage picture = read();
        const bool redShown = step.skyFirst || redInSky;
        const bool greenShown = step.skyFirst || !redInSky;
        const int half = kSize / 2 - 8;
        EXPECT_EQ(count(picture, 0, 0, half, kSize, red) > 100, redShown);
        EXPECT_EQ(count(picture, kSize - half, 0, kSize, kSize, green) > 100, greenShown);
        EXPECT_EQ(count(picture, 0, 0, half, kSize, green), 0);
        EXPECT_EQ(count(picture, kSize - half, 0, kSize, kSize, red), 0);
        EXPECT_EQ(red(centre(picture)), moved && redShown);
        keepOnFailure(picture, "turns-" + std::to_string(&step - steps), failuresBefore);
    }
    for (Entity* e : made) e->detach();
}

// A still scene whose style reads the material time writes and uploads no instance row again,
// and each frame shows the time as it is now: twelve boxes drawn together, the first six made
// animated (their time moves on each step, the others' stays at 0). From the first step on the
// times differ, and the animated boxes, the one at the centre among them, draw apart from the
// others and change.
TEST_P(DrawKeysTest, AStillSceneWhoseStyleReadsTheTimeWritesNoRowsAgain) {
    const uint8_t layerId = std::string(layer()) == "sky" ? kSkyLayer : kWorldLayer;
    std::vector<Entity*> made;
    for (int i = 0; i < 12; ++i) {
        const std::string name = "box" + std::to_string(i);
        const Vector3 place = i == 0 ? Vector3{0.0f, 0.0f, 0.0f}
                                     : Vector3{-2.5f + float(i % 6), 0.0f, -1.5f - float(i / 6)};
        Entity* e = entity(name.c_str(), place);
        e->getSpatial()->resetLocalScale(Vector3{0.4f, 0.4f, 0.4f});
        MaterialComponent* m = material(e, "timed-rows");
        property(m, MaterialComponent::ColorProperty).vector4 = Vector4{1.0f, 1.0f, 1.0f, 1.0f};
        property(m, MaterialComponent::AnimatedProperty).boolValue = i < 6;
        mesh(e, "box", true);
        setLayers(add<StaticMeshComponent>(e), {layer()});
        ASSERT_TRUE(e->construct());
        made.push_back(e);
    }
    // A frame whose step is a sixteenth of the time's cycle (65,536 ms).
    auto step = [&] {
        engine->update();
        ASSERT_TRUE(world->tick(4096));
        targets->invalidateBinding();
        glRenderer->processPendingUploads();
        world->render(*targets, *glRenderer);
        glRenderer->endFrame();
        targets->endFrame();
    };
    runUntilReady();
    step();
    const uint32_t draws = world->getLayerSystem()->getRenderManager(layerId)->drawCounts().draws;
    EXPECT_GE(draws, 2u) << "two times";
    uint64_t written = StaticMeshComponent::instanceRowsWritten();
    const uint64_t uploads = glRenderer->instanceRowUploads();
    uint8_t last = centre(read())[0];
    for (int i = 0; i < 3; ++i) {
        step();
        const RGBAImage picture = read();
        EXPECT_NE(last, centre(picture)[0]) << "the time moved on, step " << i;
        keepOnFailure(picture, "still-time-" + std::to_string(i));
        last = centre(picture)[0];
    }
    EXPECT_EQ(written, StaticMeshComponent::instanceRowsWritten());
    EXPECT_EQ(uploads, glRenderer->instanceRowUploads());
    EXPECT_EQ(draws, world->getLayerSystem()->getRenderManager(layerId)->drawCounts().draws);
    // A time moved on without the materials saying so (a step of one unanimated box's material):
    // that box no longer draws with the others at time 0 (grey, half the colour) but at its own.
    auto grey = [](const RGBAImage& picture) {
        return count(picture, 0, 0, kSize, kSize, [](const uint8_t* p) { return std::abs(p[0] - 128) <= 3; });
    };
    const int greyBefore = grey(read());
    EXPECT_GT(greyBefore, 100);
    static_cast<MaterialComponent*>(made[7]->getComponentByType(MaterialComponent::typeId()))->advanceTime(16384);
    step();
    const RGBAImage picture = read();
    // One box of the six: fewer grey pixels, but not a half fewer.
    EXPECT_LT(grey(picture), greyBefore - 20) << "the box's own time shows";
    EXPECT_GT(grey(picture), greyBefore / 2) << "the others keep theirs";
    keepOnFailure(picture, "still-time-moved");
    for (Entity* e : made) e->detach();
}

INSTANTIATE_TEST_SUITE_P(LayerTypes, DrawKeysTest, ::testing::Values("sky", "world"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "sky" ? "Simple" : "Octree";
                         });

}  // namespace
}  // namespace vell::test
