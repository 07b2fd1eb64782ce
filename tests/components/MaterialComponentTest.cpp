// The material component on a recording renderer: its two assets in either order of delivery,
// the announcement during registration when both are cached, the shared renderer material and its
// textures, the colours with and without animation, the render-state switches of every blend name,
// render-target entries, and the named uniforms (types, capacity, lookups, and what each material
// of a shared program draws with).

#include "DrawTestSupport.h"

#include "assets/Asset.h"
#include "assets/AssetOrder.h"
#include "core/math/Matrix33.h"
#include "core/math/Matrix44.h"
#include "core/math/Vector2.h"
#include "gpu/RenderLimits.h"
#include "gpu/RendererShader.h"
#include "render/MaterialCache.h"

#include <algorithm>
#include <array>
#include <map>

namespace vell::test {
namespace {

// Drives a MaterialComponent through its life and checks the calls a recording renderer notes
// down. A test makes an entity, sets properties on its material, calls construct() to place the
// asset orders and deliver() to answer them, then draws with an apply and a restore call and
// compares the recorded calls or the filled uniforms. Assets kept in held are cached beforehand,
// so orders for them are answered inside construct(). Recorded calls add up over a test, so counts
// hold from its start or from the last clearCalls(). Two further tests drive MaterialUniformTable
// directly, with a counting shader in place of the renderer.
class MaterialTest : public DrawFixture {
protected:
    // Gets an asset synchronously and keeps it, so that orders of it are delivered at once.
    void cache(const char* type, const char* name) {
        Asset* asset = engine->getCollective()->getAsset(hashName(type), HashId(name));
        // A failed assertion here leaves only cache(), not the calling test, which goes on without
        // the asset. An asset that was found is owned by held until it is released.
        ASSERT_NE(nullptr, asset) << name;
        held.push_back(asset);
    }
    void TearDown() override {
        // The references taken by cache() are given back before the base fixture is torn down.
        for (Asset* asset : held) asset->release();
        DrawFixture::TearDown();
    }
    std::vector<Asset*> held;
};

TEST_F(MaterialTest, WaitsForBothAssetsInEitherOrder) {
    for (const char* first : {"DrawStyle", "TextureSet"}) {
        SCOPED_TRACE(first);
        // Each pass caches one asset and leaves the other to deliver(). The comparison builds a
        // std::string because comparing two char pointers would compare addresses, not text.
        cache(first, first == std::string("DrawStyle") ? "lit" : "checker");
        Entity* e = entity("crate");
        MaterialComponent* m = material(e, "lit", "checker");
        e->construct();
        EXPECT_FALSE(e->isReady()) << "one asset is still on its way";
        EXPECT_EQ(nullptr, m->getRendererMaterial());
        deliver();
        ASSERT_TRUE(e->isReady());
        EXPECT_NE(nullptr, m->getRendererMaterial());
        EXPECT_NE(nullptr, m->getDrawStyleAsset());
        EXPECT_NE(nullptr, m->getTextureSetAsset());
        EXPECT_EQ(1u, count("material addTexture 2")) << "the albedo texture";
        e->detach();
        // The next pass needs a fresh start. If the fixture's references or the cached assets
        // stayed, both assets would be at hand in the second pass, and the entity would be ready
        // before deliver(). Clearing held keeps TearDown from releasing the same assets twice, and
        // clearing the calls lets the texture count start from 0 again.
        for (Asset* asset : held) asset->release();
        held.clear();
        engine->getCollective()->releaseCachedAssets();
        renderer->clearCalls();
    }
}

TEST_F(MaterialTest, BothCachedAnnouncesDuringRegistration) {
    cache("DrawStyle", "lit");
    cache("TextureSet", "checker");
    Entity* e = entity("crate");
    MaterialComponent* m = material(e, "lit", "checker");
    // There is no deliver() in this test: both orders are answered while construct() is still
    // running, so the component must cope with its assets arriving in the middle of its own
    // registration.
    e->construct();
    EXPECT_TRUE(e->isReady());
    EXPECT_NE(nullptr, m->getRendererMaterial());
    e->detach();
}

TEST_F(MaterialTest, WithoutTextureSetReadyOnTheDrawStyle) {
    Entity* e = entity("plain");
    MaterialComponent* m = material(e, "lit");
    e->construct();
    deliver();
    ASSERT_TRUE(e->isReady());
    // Id 0 stands for no texture set, so readiness hangs on the draw style alone and no texture is
    // attached.
    EXPECT_EQ(0u, m->getTextureSetId());
    EXPECT_FALSE(m->hasTextureSet());
    EXPECT_NE(nullptr, m->getRendererShader());
    EXPECT_EQ(0u, count("material addTexture 2"));
    e->detach();
}

TEST_F(MaterialTest, SameStyleAndSetShareOneMaterial) {
    Entity* a = entity("a");
    MaterialComponent* ma = material(a, "lit", "checker");
    Entity* b = entity("b");
    MaterialComponent* mb = material(b, "lit", "checker");
    a->construct();
    b->construct();
    deliver();
    ASSERT_TRUE(a->isReady() && b->isReady());
    EXPECT_EQ(ma->getRendererMaterial(), mb->getRendererMaterial());
    // Both entities wait for the same two assets, yet the second to be served finds the material
    // already made. One material, one program and one texture attachment therefore serve both.
    EXPECT_EQ(1u, count("createMaterial"));
    EXPECT_EQ(1u, count("createShaderProgram DrawLit DrawLit"));
    EXPECT_EQ(1u, count("material addTexture 2")) << "textures attached once, by the first";
    a->detach();
    // The material is counted by its users: the first detach only drops a use, and the second, the
    // last one, deletes it.
    EXPECT_EQ(0u, count("deleteMaterial")) << "kept for the other";
    b->detach();
    EXPECT_EQ(1u, count("deleteMaterial"));
}

TEST_F(MaterialTest, RenderTargetEntryBindsTheTarget) {
    Entity* e = entity("mirror");
    material(e, "lit", "targets");
    e->construct();
    deliver();
    ASSERT_TRUE(e->isReady());
    // A set entry that names a render target is bound through addRenderTarget rather than
    // addTexture, under the same number 2 as the albedo texture in the tests above.
    EXPECT_EQ(1u, count("material addRenderTarget 2 @rt0"));
    e->detach();
}

TEST_F(MaterialTest, ColoursWithAndWithoutAnimation) {
    const Vector4 red{1.0f, 0.0f, 0.0f, 1.0f}, blue{0.0f, 0.0f, 1.0f, 0.5f};
    MaterialUniforms uniforms;
    Entity* still = entity("still");
    MaterialComponent* s = material(still, "lit");
    property(s, MaterialComponent::ColorProperty).vector4 = red;
    still->construct();
    // setColor changes the colour to blend towards, which getColor returns at once. The drawn
    // colour moves only through the animation steps, which this material does not have, so it
    // stays red even after a world tick. resetColor sets the drawn colour directly.
    s->setColor(blue);
    EXPECT_EQ(blue, s->getColor());
    s->fillMaterialUniforms(uniforms);
    EXPECT_EQ(red, uniforms.colour) << "setColor is not drawn without animation";
    ASSERT_TRUE(world->tick(40));
    s->fillMaterialUniforms(uniforms);
    EXPECT_EQ(red, uniforms.colour);
    EXPECT_EQ(0u, uniforms.time);
    s->resetColor(blue);
    s->fillMaterialUniforms(uniforms);
    EXPECT_EQ(blue, uniforms.colour);

    Entity* moving = entity("moving");
    MaterialComponent* m = material(moving, "lit");
    property(m, MaterialComponent::ColorProperty).vector4 = red;
    property(m, MaterialComponent::AnimatedProperty).boolValue = true;
    moving->construct();
    // An animated material is registered for both the fixed tick and the pre-render tick. The test
    // then calls advanceTime and interpolateColor by hand, so that it controls the step and the
    // blend factor exactly.
    ASSERT_NE(nullptr, m->getTickRegistration(TickFixedTick));
    ASSERT_NE(nullptr, m->getTickRegistration(TickPreRender));
    m->setColor(blue);
    m->interpolateColor(0.5f);
    m->fillMaterialUniforms(uniforms);
    // Halfway from red (1, 0, 0, 1) to blue (0, 0, 1, 0.5), alpha included: 1 and 0.5 give 0.75.
    EXPECT_EQ((Vector4{0.5f, 0.0f, 0.5f, 0.75f}), uniforms.colour) << "the midpoint";
    m->advanceTime(16);
    // advanceTime has closed the step, so the blend now starts and ends at blue and the factor no
    // longer matters. Were the start still red, a factor of 0.25 would give (0.75, 0, 0.25,
    // 0.875).
    m->interpolateColor(0.25f);
    m->fillMaterialUniforms(uniforms);
    EXPECT_EQ(blue, uniforms.colour) << "the new colour from the next step on";
    EXPECT_EQ(16u, uniforms.time);
    EXPECT_GE(uniforms.animationPhase, 0.0f);
    EXPECT_LT(uniforms.animationPhase, 1.0f);
    still->detach();
    moving->detach();
}

// A material that drew one colour for many frames and only then changes, whatever change comes
// first: a fade blends from the colour it drew, its time starts at 0, and registering again starts
// it afresh from its property.
TEST_F(MaterialTest, AStillMaterialThatStartsToChangeBlendsFromWhatItDrew) {
    const Vector4 red{1.0f, 0.0f, 0.0f, 1.0f}, green{0.0f, 1.0f, 0.0f, 1.0f}, blue{0.0f, 0.0f, 1.0f, 0.5f};
    struct Case {
        const char* first;
        void (*change)(MaterialComponent&);
    };
    // The first case changes nothing here, so the setColor further down is the first change. In
    // the second case a named uniform comes first, and the fade must still start from the right
    // colour.
    const Case cases[] = {
        {"a fade", [](MaterialComponent&) {}},
        {"a named uniform", [](MaterialComponent& m) { EXPECT_TRUE(m.setUniformFloat("uGlow", 2.0f)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        Entity* e = entity("late");
        MaterialComponent* m = material(e, "lit");
        property(m, MaterialComponent::ColorProperty).vector4 = red;
        e->construct();
        m->resetColor(green);
        // These ticks add up to 320, yet the time read afterwards is 0: frames drawn before the
        // first change do not count towards the material's time.
        for (int i = 0; i < 20; ++i) ASSERT_TRUE(world->tick(16));
        c.change(*m);
        MaterialUniforms uniforms;
        m->fillMaterialUniforms(uniforms);
        EXPECT_EQ(green, uniforms.colour);
        EXPECT_EQ(green, m->getColor());
        EXPECT_EQ(0u, uniforms.time);

        m->setColor(blue);
        EXPECT_EQ(blue, m->getColor());
        m->interpolateColor(0.5f);
        m->fillMaterialUniforms(uniforms);
        // Halfway from green (0, 1, 0, 1) to blue (0, 0, 1, 0.5). Red in the result would mean
        // that the blend started from the property instead of the colour last drawn.
        EXPECT_EQ((Vector4{0.0f, 0.5f, 0.5f, 0.75f}), uniforms.colour);
        m->advanceTime(16);
        m->interpolateColor(0.25f);
        m->fillMaterialUniforms(uniforms);
        EXPECT_EQ(blue, uniforms.colour);
        EXPECT_EQ(16u, uniforms.time);

        // The same component is registered a second time after it has drawn blue at time 16. Both
        // the drawn colour and the one getColor returns must go back to the red of the property.
        e->deconstruct();
        ASSERT_TRUE(e->construct());
        m->fillMaterialUniforms(uniforms);
        EXPECT_EQ(red, uniforms.colour) << "registered again";
        EXPECT_EQ(red, m->getColor());
        EXPECT_EQ(0u, uniforms.time);
        e->detach();
    }
}

// A material the cache has no entry left for holds its program's shader entry alone: it has no
// renderer material, and gives the shader entry back when it goes.
TEST_F(MaterialTest, AMaterialWithoutACacheEntryHoldsItsShaderAloneAndGivesItBack) {
    cache("DrawStyle", "lit");
    cache("TextureSet", "checker");
    Entity* first = entity("first");
    MaterialComponent* made = material(first, "lit");
    ASSERT_TRUE(first->construct());
    ShaderCacheEntry* shader = made->getShaderEntry();
    ASSERT_NE(nullptr, shader);
    ASSERT_NE(nullptr, made->getMaterialEntry());
    EXPECT_EQ(shader, made->getMaterialEntry()->shaderEntry);

    MaterialCache* materials = engine->getMaterialCache();
    std::vector<MaterialCacheEntry*> fillers;
    bool created = false;
    // Fills the material cache to its limit with entries under rising keys, all on the first
    // material's shader. The live count is read again on each turn because the first material
    // already takes up an entry.
    for (int32_t key = 1; materials->liveMaterialCount() < kMaterialCacheMaterialEntries; ++key)
        fillers.push_back(materials->acquireMaterial(key, shader, created));
    // Read after the filling, so that any references the fillers hold on the shader are already in
    // the number. The late material must then add exactly one and take exactly that one away
    // again.
    const int32_t references = shader->references;
    Entity* late = entity("late");
    // With the texture set "checker" this material cannot share the entry of the first, which has
    // the style alone. It needs an entry of its own, and the full cache has none to give.
    MaterialComponent* m = material(late, "lit", "checker");
    late->construct();
    EXPECT_EQ(shader, m->getShaderEntry());
    EXPECT_EQ(nullptr, m->getMaterialEntry());
    EXPECT_EQ(nullptr, m->getRendererMaterial());
    EXPECT_EQ(references + 1, shader->references);
    late->deconstruct();
    EXPECT_EQ(nullptr, m->getShaderEntry());
    EXPECT_EQ(references, shader->references);
    // No component owns the fillers, so the test has to hand them back itself.
    for (MaterialCacheEntry* entry : fillers) materials->releaseMaterial(entry);
    late->detach();
    first->detach();
}

TEST_F(MaterialTest, EveryBlendNameAppliesAndRestoresInPairs) {
    Entity* e = entity("glass");
    MaterialComponent* m = material(e, "lit");
    e->construct();
    deliver();
    const MaterialUniforms uniforms;
    const uint32_t names = m->getProperties().enumValueCount(MaterialComponent::BlendModeProperty);
    ASSERT_EQ(11u, names);
    for (uint32_t index = 0; index < names; ++index) {
        for (bool blend : {false, true}) {
            property(m, MaterialComponent::BlendProperty).boolValue = blend;
            property(m, MaterialComponent::BlendModeProperty).uintValue = index;
            // Cleared for each combination, so that the comparison sees the calls of one apply and
            // restore pair only.
            renderer->clearCalls();
            m->applyRenderState(uniforms);
            m->restoreRenderState();
            std::vector<std::string> expected;
            // The renderer's mode number is the index of the name plus one: index 0 is expected as
            // "setBlendMode 1" and index 10, the last of the 11 names, as "setBlendMode 11". A
            // change in the order of the names or of the renderer's modes breaks this mapping.
            const std::string mode = std::to_string(index + 1);
            // With blending off the mode is still set on the property but must cause no call at
            // all, so only the uniforms are sent. With it on, the restore calls come in the same
            // order as the apply calls, not in reverse.
            if (blend) expected = {"enableState 0", "setBlendMode " + mode};
            expected.push_back("setMaterialUniforms DrawLit");
            if (blend) expected.insert(expected.end(), {"disableState 0", "resetBlendMode " + mode});
            EXPECT_EQ(expected, renderer->calls()) << m->getProperties().enumName(MaterialComponent::BlendModeProperty);
        }
    }
    // "sub" switches the reverse-subtract mode on only for the draw.
    m->getMutableProperties().setEnum(MaterialComponent::BlendModeProperty, "sub");
    EXPECT_EQ(static_cast<uint32_t>(BlendModeSubtractive), m->getRendererBlendMode());
    e->detach();
}

TEST_F(MaterialTest, EverySwitchAppliesAndRestores) {
    Entity* e = entity("decal");
    MaterialComponent* m = material(e, "lit");
    property(m, MaterialComponent::DepthTestProperty).boolValue = false;
    property(m, MaterialComponent::DepthMaskProperty).boolValue = false;
    property(m, MaterialComponent::PolygonOffsetProperty).boolValue = true;
    property(m, MaterialComponent::PolygonOffsetFactorProperty).floatValue = -2.0f;
    property(m, MaterialComponent::PolygonOffsetUnitsProperty).floatValue = -4.0f;
    property(m, MaterialComponent::CullingProperty).boolValue = false;
    e->construct();
    deliver();
    renderer->clearCalls();
    m->applyOwnRenderState();
    m->restoreRenderState();
    // Each switch moved from its default makes one call on apply and the opposite one on restore,
    // again in the same order. The offset's factor and units are not put back: only its state is
    // switched off, so setPolygonOffset has no counterpart.
    const std::vector<std::string> expected = {
        "disableState 2", "disableState 1", "enableState 4", "setPolygonOffset -2 -4", "disableState 3",
        "setMaterialUniforms DrawLit", "enableState 2", "enableState 1", "disableState 4", "enableState 3"};
    EXPECT_EQ(expected, renderer->calls());
    e->detach();
}

// Two materials of one style and set draw alike (one instanced draw may take both) while every
// switch they make is the same; a value a switch leaves unused does not count, and a named
// uniform keeps a material to itself. Their uniform values compare apart from that.
TEST_F(MaterialTest, MaterialsDrawAlikeOnlyWhenTheySwitchAlike) {
    using Change = void (*)(PropertyContainer& a, PropertyContainer& b);
    struct Case {
        const char* what;
        Change change;
        bool alike;
    };
    static const Case cases[] = {
        {"nothing changed", [](PropertyContainer&, PropertyContainer&) {}, true},
        {"one blends", [](PropertyContainer&, PropertyContainer& b) { b.mutableValue(MaterialComponent::BlendProperty).boolValue = true; }, false},
        {"both blend, in two modes",
         [](PropertyContainer& a, PropertyContainer& b) {
             a.mutableValue(MaterialComponent::BlendProperty).boolValue = true;
             b.mutableValue(MaterialComponent::BlendProperty).boolValue = true;
             b.setEnum(MaterialComponent::BlendModeProperty, "add");
         },
         false},
        {"neither blends, two modes",
         [](PropertyContainer&, PropertyContainer& b) { b.setEnum(MaterialComponent::BlendModeProperty, "add"); }, true},
        {"one without depth test",
         [](PropertyContainer&, PropertyContainer& b) { b.mutableValue(MaterialComponent::DepthTestProperty).boolValue = false; },
         false},
        {"one without depth writes",
         [](PropertyContainer&, PropertyContainer& b) { b.mutableValue(MaterialComponent::DepthMaskProperty).boolValue = false; },
         false},
        {"one without culling",
         [](PropertyContainer&, PropertyContainer& b) { b.mutableValue(MaterialComponent::CullingProperty).boolValue = false; },
         false},
        {"both offset, by two factors",
         [](PropertyContainer& a, PropertyContainer& b) {
             a.mutableValue(MaterialComponent::PolygonOffsetProperty).boolValue = true;
             b.mutableValue(MaterialComponent::PolygonOffsetProperty).boolValue = true;
             b.mutableValue(MaterialComponent::PolygonOffsetFactorProperty).floatValue = 3.0f;
         },
         false},
        {"neither offsets, two factors and units",
         [](PropertyContainer&, PropertyContainer& b) {
             b.mutableValue(MaterialComponent::PolygonOffsetFactorProperty).floatValue = 3.0f;
             b.mutableValue(MaterialComponent::PolygonOffsetUnitsProperty).floatValue = 5.0f;
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Entity* a = entity("a");
        MaterialComponent* ma = material(a, "lit", "checker");
        Entity* b = entity("b");
        MaterialComponent* mb = material(b, "lit", "checker");
        a->construct();
        b->construct();
        deliver();
        ASSERT_TRUE(a->isReady() && b->isReady());
        // The properties change after both materials are ready and without notifyChanged, so
        // drawsLike has to compare their current values and not a result kept from registration.
        c.change(ma->getMutableProperties(), mb->getMutableProperties());
        // Asked from both sides, since the answer must not depend on which of the two materials
        // comes first in a draw.
        EXPECT_EQ(c.alike, ma->drawsLike(*mb));
        EXPECT_EQ(c.alike, mb->drawsLike(*ma));
        EXPECT_TRUE(mb->drawsLike(*mb));
        a->detach();
        b->detach();
    }

    Entity* a = entity("a");
    MaterialComponent* ma = material(a, "lit", "checker");
    Entity* b = entity("b");
    MaterialComponent* mb = material(b, "lit", "checker");
    a->construct();
    b->construct();
    deliver();
    ASSERT_TRUE(a->isReady() && b->isReady());
    // Colour, time and phase count only where they are read.
    mb->resetColor(Vector4{1.0f, 0.5f, 0.5f, 1.0f});
    EXPECT_TRUE(ma->drawsLike(*mb));
    // drawsLike leaves the colour out; sameMaterialValues compares only the values named in its
    // mask. A caller that wants to draw two materials together has to ask both, with the mask of
    // what its shader reads.
    EXPECT_FALSE(ma->sameMaterialValues(*mb, MaterialValueColour));
    EXPECT_TRUE(ma->sameMaterialValues(*mb, MaterialValueLights));
    mb->resetColor(ma->getInterpolatedColor());
    // 65536 is 2 to the 16th, so the low 16 bits are 0, the same as the other material's time. A
    // further 16 makes 65552, whose low bits are 16, and the two differ.
    mb->advanceTime(65536);
    EXPECT_TRUE(ma->sameMaterialValues(*mb, MaterialValueColour | MaterialValueTime)) << "the time's low 16 bits";
    mb->advanceTime(16);
    EXPECT_FALSE(ma->sameMaterialValues(*mb, MaterialValueTime));
    // A named uniform: alike only itself.
    ASSERT_TRUE(ma->setUniformFloat("u_a", 1.0f));
    EXPECT_FALSE(ma->drawsLike(*mb));
    EXPECT_FALSE(mb->drawsLike(*ma));
    EXPECT_TRUE(ma->drawsLike(*ma));
    a->detach();
    b->detach();
}

// A program whose uniform lookups are counted; "u_known" is at location 7.
class CountingShader : public RendererShader {
public:
    void bind() override {}
    void setMaterialUniforms(const MaterialUniforms&) override {}
    int32_t getUniformLocation(const char* name) override {
        // Counts every request, absent names included, so a repeated lookup shows up as 2.
        ++lookups[name];
        return std::string(name) == "u_known" ? 7 : -1;
    }
    void setBool(int32_t location, bool value) override { sets.push_back("bool " + std::to_string(location) + " " + std::to_string(value)); }
    void setInt(int32_t location, int32_t value) override { sets.push_back("int " + std::to_string(location) + " " + std::to_string(value)); }
    void setFloat(int32_t location, float value) override { sets.push_back("float " + std::to_string(location) + " " + std::to_string(value)); }
    void setVector2(int32_t, const Vector2&) override {}
    void setVector3(int32_t location, const Vector3& v) override {
        // Only x and z are written down, so a wrong y would go unnoticed here. The setters with
        // empty bodies leave no trace in sets at all.
        sets.push_back("vec3 " + std::to_string(location) + " " + std::to_string(v.x) + "," + std::to_string(v.z));
    }
    void setVector4(int32_t, const Vector4&) override {}
    void setFloat2(int32_t, float, float) override {}
    void setFloat3(int32_t, float, float, float) override {}
    void setFloat4(int32_t, float, float, float, float) override {}
    void setMatrix33(int32_t, const Matrix33&) override {}
    void setMatrix44(int32_t, const Matrix44&) override {}
    void setMatrix2D(const Matrix33&) override {}
    void setObjectMatrices(const Matrix44&, const Matrix33&) override {}
    void setModelMatrix(const Matrix44&) override {}
    std::map<std::string, int> lookups;
    std::vector<std::string> sets;
};

TEST(MaterialUniformTableTest, KeepsTheFirstTypeAndLooksUpOnce) {
    MaterialUniformTable table;
    CountingShader shader;
    EXPECT_TRUE(table.setBool("u_known", true));
    // The name already has type bool, so the call succeeds and replaces the stored bytes but not
    // the type. On a little-endian machine 2.5f is stored as 00 00 20 40, and its first byte, read
    // as a bool, is false.
    EXPECT_TRUE(table.setFloat("u_known", 2.5f)) << "overwrites the value";
    EXPECT_TRUE(table.setVec3("u_missing", Vector3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(2u, table.count());
    EXPECT_EQ(static_cast<uint32_t>(MaterialUniformBool), table.entry(0).type) << "keeps its first type";
    table.apply(shader);
    table.apply(shader);
    EXPECT_EQ(1, shader.lookups["u_known"]);
    EXPECT_EQ(1, shader.lookups["u_missing"]) << "an absent name is remembered, not looked up per draw";
    // 2.5f's first byte read as a bool is 0.
    EXPECT_EQ((std::vector<std::string>{"bool 7 0", "bool 7 0"}), shader.sets);
    // A name written as "#" and its hash in decimal finds the same entry as the plain name.
    EXPECT_EQ(table.find("u_known"), table.find((std::string("#") + std::to_string(hashName("u_known"))).c_str()));
}

TEST(MaterialUniformTableTest, RefusesANinthName) {
    MaterialUniformTable table;
    for (uint32_t i = 0; i < kMaxMaterialUniforms; ++i)
        ASSERT_TRUE(table.setInt(("u_value" + std::to_string(i)).c_str(), static_cast<int32_t>(i)));
    LogCapture logs;
    EXPECT_FALSE(table.setFloat("u_ninth", 1.0f));
    // The refused name leaves the table as it was. Only new names need a free place, which is why
    // a known one can still be set when the table is full.
    EXPECT_EQ(kMaxMaterialUniforms, table.count());
    EXPECT_EQ(nullptr, table.find("u_ninth"));
    EXPECT_TRUE(logs.contains("MaterialComponent", "Too many named uniforms: 'u_ninth' is ignored (at most 8)"));
    EXPECT_TRUE(table.setInt("u_value3", 30)) << "a known name still takes values";
}

// Three materials on one program: one tints, one sets a gain, one sets neither. Each draws with
// its own values and with the program's values at link for what it never set, in any order, and
// a material drawn again unchanged sends nothing.
TEST_F(MaterialTest, EachMaterialDrawsWithItsOwnNamedUniforms) {
    using Value = std::array<float, 4>;
    // Values are compared as four floats with the unused ones at 0: a three-part vector fills the
    // first three and a single float only the first.
    const Value white{1.0f, 1.0f, 1.0f, 0.0f}, red{1.0f, 0.0f, 0.0f, 0.0f}, half{0.5f, 0.0f, 0.0f, 0.0f},
        two{2.0f, 0.0f, 0.0f, 0.0f};
    // Declared before deliver(), so that the program is made with these uniforms and their values
    // at link: a white tint and a gain of 0.5.
    renderer->declareUniform("u_tint", 5, white);
    renderer->declareUniform("u_gain", 6, half);
    Entity* entities[3] = {entity("tinted"), entity("gained"), entity("plain")};
    MaterialComponent* tinted = material(entities[0], "lit");
    MaterialComponent* gained = material(entities[1], "lit");
    MaterialComponent* plain = material(entities[2], "lit");
    for (Entity* e : entities) e->construct();
    deliver();
    ASSERT_TRUE(entities[0]->isReady() && entities[1]->isReady() && entities[2]->isReady());
    RendererShader* program = plain->getRendererShader();
    ASSERT_EQ(program, tinted->getRendererShader()) << "one program";
    ASSERT_TRUE(tinted->setUniformVec3("u_tint", Vector3{1.0f, 0.0f, 0.0f}));
    ASSERT_TRUE(gained->setUniformFloat("u_gain", 2.0f));

    struct Step {
        MaterialComponent* material;
        Value tint;
        Value gain;
    };
    // The order covers all six changes from one of the three materials to another. From gained to
    // tinted, for example, the tint must become red and the gain go back from 2 to 0.5, although
    // tinted never set a gain.
    const Step steps[] = {{plain, white, half},   {tinted, red, half}, {plain, white, half}, {gained, white, two},
                          {tinted, red, half},    {gained, white, two}, {plain, white, half}, {tinted, red, half}};
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        steps[i].material->applyOwnRenderState();
        steps[i].material->restoreRenderState();
        EXPECT_EQ(steps[i].tint, renderer->uniformValue(*program, 5));
        EXPECT_EQ(steps[i].gain, renderer->uniformValue(*program, 6));
    }
    // The last step drew tinted, so the program already holds red and a gain of 0.5, and drawing
    // tinted again has nothing to send.
    renderer->clearCalls();
    tinted->applyOwnRenderState();
    EXPECT_EQ(0u, count("setVector3")) << "the program holds the tint already";
    tinted->setUniformVec3("u_tint", Vector3{0.0f, 1.0f, 0.0f});
    tinted->applyOwnRenderState();
    EXPECT_EQ(1u, count("setVector3 5 0,1,0")) << "a new value is sent";
    EXPECT_EQ(0u, count("setFloat")) << "the gain is at its value at link";
    for (Entity* e : entities) e->detach();
}

// The record of what a program holds lives as long as some material uses the program: a material
// without named uniforms that outlives the one that set them still draws with the values at link,
// and once none is left the program goes.
TEST_F(MaterialTest, AProgramsRecordOfNamedUniformsGoesWithItsLastMaterial) {
    const std::array<float, 4> white{1.0f, 1.0f, 1.0f, 0.0f};
    renderer->declareUniform("u_tint", 5, white);
    Entity* tintedEntity = entity("tinted");
    Entity* plainEntity = entity("plain");
    MaterialComponent* tinted = material(tintedEntity, "lit");
    MaterialComponent* plain = material(plainEntity, "lit");
    tintedEntity->construct();
    plainEntity->construct();
    deliver();
    ASSERT_TRUE(tintedEntity->isReady() && plainEntity->isReady());
    RendererShader* program = plain->getRendererShader();
    // The count is static and covers all programs, so the test compares against its value before
    // the first named uniform is drawn instead of expecting a fixed number.
    const uint32_t before = MaterialUniformTable::recordedProgramCount();
    tinted->setUniformVec3("u_tint", Vector3{1.0f, 0.0f, 0.0f});
    tinted->applyOwnRenderState();
    tinted->restoreRenderState();
    EXPECT_EQ(before + 1, MaterialUniformTable::recordedProgramCount());
    tintedEntity->detach();
    // Dropping the record together with the material that set the tint would lose the fact that
    // the program still holds red, and the plain material would then draw in red.
    EXPECT_EQ(before + 1, MaterialUniformTable::recordedProgramCount()) << "the program still holds the tint";
    plain->applyOwnRenderState();
    plain->restoreRenderState();
    EXPECT_EQ(white, renderer->uniformValue(*program, 5));
    EXPECT_EQ(0u, count("deleteShader DrawLit"));
    plainEntity->detach();
    EXPECT_EQ(before, MaterialUniformTable::recordedProgramCount());
    EXPECT_EQ(1u, count("deleteShader DrawLit")) << "the record let the program go";
}

TEST_F(MaterialTest, MissingDrawStyleOrFailedProgram) {
    Entity* none = entity("none");
    // Added without the material() helper, so that draw-style stays unset. The component reports
    // the error during construct() and the entity does not become ready.
    MaterialComponent* m = add<MaterialComponent>(none);
    LogCapture logs;
    none->construct();
    EXPECT_TRUE(logs.contains("Component",
                              "Entity: 'none' Component: 'MaterialComponent': MaterialComponent requires draw-style to be set"));
    EXPECT_TRUE(m->hasError());
    EXPECT_FALSE(none->isReady());

    renderer->refusePrograms(true);
    Entity* broken = entity("broken");
    MaterialComponent* b = material(broken, "lit");
    broken->construct();
    deliver();
    // A refused program does not hold the entity back: the assets did arrive, so it becomes ready.
    // Code that draws must therefore expect a null material and a null shader even on a ready
    // entity.
    EXPECT_TRUE(broken->isReady()) << "announced without a material";
    EXPECT_EQ(nullptr, b->getRendererMaterial());
    EXPECT_EQ(nullptr, b->getRendererShader());
    none->detach();
    broken->detach();
}

TEST_F(MaterialTest, FailedOrderKeepsTheEntityUnready) {
    Entity* e = entity("lost");
    material(e, "nowhere");
    LogCapture logs;
    e->construct();
    deliver();
    // Unlike a refused program, a draw style that never arrives keeps the entity from becoming
    // ready.
    EXPECT_FALSE(e->isReady());
    // The asset service names the failed asset; the component adds nothing per entity.
    for (const LogRecord& record : logs.records()) EXPECT_NE(record.module, "MaterialComponent") << record.message;
    e->detach();
}

}  // namespace
}  // namespace vell::test
