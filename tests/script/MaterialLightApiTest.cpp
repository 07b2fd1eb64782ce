// The MaterialComponent and LightEmitterComponent script classes on real components in a real
// world: colours and intensities with and without "animated" across fixed steps and frames, the
// named uniforms scripts set, and the calls refused for another component or argument count.

#include "ScriptSceneSupport.h"

#include "components/DirLightComponent.h"
#include "components/LightEmitterComponent.h"
#include "components/MaterialComponent.h"
#include "components/OmniLightComponent.h"
#include "components/RTMaterialComponent.h"
#include "core/math/Vector3.h"
#include "core/math/Vector4.h"

#include <gmock/gmock.h>

#include <array>
#include <cstring>

namespace vell::test {
namespace {

using testing::HasSubstr;

// One world of five named entities serves these tests: scripts change a component through its Lua
// object, and the test then reads the same component through a C++ pointer. Current values and the
// ones drawn between fixed steps are checked separately, because a plain set and a reset treat
// them differently.
class MaterialLightApiTest : public ScriptSceneFixture {
protected:
    MaterialLightApiTest() {
        ComponentManager* components = engine->getComponentManager();
        // Types are registered between reopening and finishing, the base classes ahead of the
        // classes derived from them. The constants are published from the finished manager, and
        // the scene comes last because its JSON names these types.
        components->reopenRegistration();
        MaterialComponent::registerType(*components);
        LightEmitterComponent::registerType(*components);
        DirLightComponent::registerType(*components);
        OmniLightComponent::registerType(*components);
        RTMaterialComponent::registerType(*components);
        components->finishRegistration();
        publishComponentConstants(*scripts, *components);
        // The draw style is ordered and never delivered here (the test does not update the asset
        // service): the materials register with their colours and ticks and stay undrawn.
        addScene(R"({"entity": {"id": "set",
            "entity": {"id": "crate", "component": {"type": "material", "name": "glowing",
                "draw-style": "lit", "color": "1,0,0,1", "animated": true}},
            "entity": {"id": "wall", "component": {"type": "material", "name": "still",
                "draw-style": "lit", "color": "1,0,0,1"}},
            "entity": {"id": "lamp", "component": {"type": "spatial", "position": "0,0,4"},
                "component": {"type": "omni-light", "name": "lamp", "intensity": 2, "animated": true}},
            "entity": {"id": "sun", "component": {"type": "dir-light", "name": "sun", "color": "1,1,0"}},
            "entity": {"id": "screen", "component": {"type": "rt-material", "name": "screen",
                "draw-style": "lit", "color": "0,1,0,1"}}}})");
        // One whole step is run here so that each test starts on a step boundary. The half-step
        // ticks below count on that: a remainder left in the world would change the blend factor
        // they expect.
        step = world->getFixedStepMs();
        EXPECT_TRUE(world->tick(step));
    }

    // Looks the component up by the hash of its name and gives null when what it finds is not a T,
    // so callers assert before use. T may be a base class: "lamp" is an omni light but is asked
    // for as a LightEmitterComponent.
    template <typename T>
    T* find(const char* name) {
        return dynamic_cast<T*>(world->getRootEntity()->findComponentById(hashName(name)));
    }

    uint64_t step = 0;
};

TEST_F(MaterialLightApiTest, MaterialColourIsDrawnBlendedOnlyWhenAnimated) {
    const Vector4 red{1.0f, 0.0f, 0.0f, 1.0f}, blue{0.0f, 0.0f, 1.0f, 0.5f};
    const struct {
        const char* name;
        bool animated;
    } cases[] = {{"glowing", true}, {"still", false}};
    // Each pass ends on a step boundary again, so the second material starts from the same timing
    // as the first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* material = find<MaterialComponent>(c.name);
        ASSERT_NE(material, nullptr);
        ASSERT_TRUE(run(std::string("m = world:findComponent('") + c.name + "') m:setColor(Vec4(0, 0, 1, 0.5))"))
            << lastError();
        EXPECT_EQ(eval("m:getColor()[2] .. ' ' .. m:getColor()[3]"), "1 0.5") << "the new colour at once";
        // Setting the colour leaves the drawn one alone: until a tick runs, even the animated
        // material is still red.
        EXPECT_EQ(material->getInterpolatedColor(), red);

        // Half a step: no fixed step runs, the frame blends from the previous colour.
        const uint64_t half = step / 2;
        ASSERT_TRUE(world->tick(half));
        // The division by two is integral, so alpha is computed from the real half. With a step of
        // 33, half is 16 and alpha 16/33; the later tick of step - half, 17, then completes the
        // step exactly, where a second tick of 16 would fall short.
        const float alpha = static_cast<float>(half) / static_cast<float>(step);
        const Vector4 drawn = material->getInterpolatedColor();
        // Going from red to blue, x falls from 1 to 1 - alpha while z rises from 0 to alpha. The
        // material that is not animated keeps its red here, and after the full step too.
        EXPECT_FLOAT_EQ(drawn.x, c.animated ? 1.0f - alpha : 1.0f);
        EXPECT_FLOAT_EQ(drawn.z, c.animated ? alpha : 0.0f);
        ASSERT_TRUE(world->tick(step - half));
        EXPECT_EQ(material->getInterpolatedColor(), c.animated ? blue : red);

        // A reset writes the current and the drawn colour together, so the half step that follows
        // has nothing to blend from. This is also what moves the drawn colour of "still", which
        // the plain set did not.
        ASSERT_TRUE(run("m:resetColor(Vec4(0, 1, 0, 1))")) << lastError();
        const Vector4 green{0.0f, 1.0f, 0.0f, 1.0f};
        EXPECT_EQ(material->getColor(), green);
        EXPECT_EQ(material->getInterpolatedColor(), green) << "drawn and current agree at once";
        ASSERT_TRUE(world->tick(half));
        EXPECT_EQ(material->getInterpolatedColor(), green);
        ASSERT_TRUE(world->tick(step - half));
    }
}

// Entries are expected in the order their names were first set: u_glow 0, u_on 1, u_lit 2, u_count
// 3, u_tint 4. The six calls give five entries because the second u_glow overwrites the first.
TEST_F(MaterialLightApiTest, UniformSettersKeepOneEntryPerName) {
    auto* material = find<MaterialComponent>("still");
    ASSERT_NE(material, nullptr);
    const std::string byHash = "#" + std::to_string(hashName("u_glow"));
    ASSERT_TRUE(run("m = world:findComponent('still') "
                    "m:setUniformFloat('u_glow', 0.25) m:setUniformFloat('u_glow', 0.75) "
                    "m:setUniformBool('u_on', nil) m:setUniformBool('u_lit', 0) "
                    "m:setUniformInt('u_count', -5) m:setUniformVec3('u_tint', Vec3(1, 2, 3))"))
        << lastError();
    const MaterialUniformTable& table = material->getUniformTable();
    ASSERT_EQ(table.count(), 5u);
    // Copies the entry's raw bytes into a value of the sample's type; the sample supplies just
    // type and size, and its own value is overwritten. The index is not checked, so the count is
    // asserted first.
    auto value = [&](uint32_t index, auto sample) {
        std::memcpy(&sample, table.entry(index).value, sizeof(sample));
        return sample;
    };
    EXPECT_EQ(table.entry(0).type, MaterialUniformFloat);
    EXPECT_STREQ(table.entry(0).name.text, "u_glow");
    EXPECT_FLOAT_EQ(value(0, 0.0f), 0.75f) << "the last value";
    EXPECT_EQ(table.entry(1).value[0], 0) << "nil is false";
    EXPECT_EQ(table.entry(2).value[0], 1) << "any value but nil and false is true";
    EXPECT_EQ(value(3, int32_t{0}), -5);
    const auto tint = value(4, std::array<float, 3>{});
    EXPECT_EQ(tint, (std::array<float, 3>{1.0f, 2.0f, 3.0f}));

    // '#' and the decimal hash address the entry of that name, whose type stays float.
    ASSERT_TRUE(run("m:setUniformFloat('" + byHash + "', 1.5)")) << lastError();
    EXPECT_EQ(table.count(), 5u);
    EXPECT_FLOAT_EQ(value(0, 0.0f), 1.5f);
    EXPECT_EQ(table.entry(0).location, MaterialUniformTable::kUniformUnresolved);

    // A ninth distinct name is logged and ignored; the script goes on.
    ASSERT_TRUE(run("for i = 1, 4 do m:setUniformInt('u_extra' .. i, i) end Probe.record('after')")) << lastError();
    // Five entries plus u_extra1 to u_extra3 fill the table at eight, so u_extra4 is the one
    // dropped. The record "after" shows that the loop ended without a Lua error.
    EXPECT_EQ(table.count(), 8u);
    EXPECT_EQ(takeRecords(), "after");
    EXPECT_THAT(logText(), HasSubstr("'u_extra4' is ignored"));
}

TEST_F(MaterialLightApiTest, DirectionalAndOmniLightsShareOneClass) {
    const struct {
        const char* name;
        bool animated;
    } cases[] = {{"lamp", true}, {"sun", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* light = find<LightEmitterComponent>(c.name);
        ASSERT_NE(light, nullptr);
        // The scene gives the sun no intensity and the lamp no colour, so the starting values are
        // read here and the expectations are built on them.
        const float before = light->getIntensity();
        const Vector3 colourBefore = light->getColor();
        lua_pushnumber(state, before);
        lua_setglobal(state, "before");
        ASSERT_TRUE(run(std::string("l = world:findComponent('") + c.name + "') "
                        "l:setIntensity(before + 4) l:setColor(Vec3(0, 0, 1))"))
            << lastError();
        EXPECT_FLOAT_EQ(static_cast<float>(number("l:getIntensity()")), before + 4.0f);
        EXPECT_EQ(eval("l:getColor()[2]"), "1");
        EXPECT_FLOAT_EQ(light->getInterpolatedIntensity(), before);

        const uint64_t half = step / 2;
        ASSERT_TRUE(world->tick(half));
        const float alpha = static_cast<float>(half) / static_cast<float>(step);
        // For the lamp, 2 is raised to 6; with alpha at one half the drawn intensity is 4, while
        // the sun stays at its starting value.
        EXPECT_FLOAT_EQ(light->getInterpolatedIntensity(), c.animated ? before + 4.0f * alpha : before);
        EXPECT_FLOAT_EQ(light->getInterpolatedColor().x,
                        c.animated ? colourBefore.x * (1.0f - alpha) : colourBefore.x);

        // Unlike the material test, this resets in the middle of a step: the blend under way must
        // be dropped at once, and finishing the step must not bring back before + 4.
        ASSERT_TRUE(run("l:resetIntensity(0.5) l:resetColor(Vec3(0.25, 0.5, 1))")) << lastError();
        EXPECT_FLOAT_EQ(light->getInterpolatedIntensity(), 0.5f);
        EXPECT_EQ(light->getInterpolatedColor(), (Vector3{0.25f, 0.5f, 1.0f}));
        EXPECT_EQ(number("l:getIntensity()"), 0.5);
        ASSERT_TRUE(world->tick(step - half));
        EXPECT_FLOAT_EQ(light->getInterpolatedIntensity(), 0.5f);
    }
}

TEST_F(MaterialLightApiTest, CallsAreRefusedForAnotherComponentOrCount) {
    ASSERT_TRUE(run("m = world:findComponent('still') l = world:findComponent('sun') "
                    "s = world:findEntity('lamp'):getSpatial()"))
        << lastError();
    // A call with a colon passes the object as the first argument, so m:setColor() counts 1 and
    // m.getColor() counts 0. The entries about a wrong component or value have the right count, so
    // it is the argument's type that refuses them.
    const std::pair<const char*, const char*> refused[] = {
        {"MaterialComponent.getColor(l)", "Expected MaterialComponent as arg 1"},
        {"MaterialComponent.setUniformInt(s, 'u', 1)", "Expected MaterialComponent as arg 1"},
        {"LightEmitterComponent.getIntensity(m)", "Expected LightEmitterComponent as arg 1"},
        {"LightEmitterComponent.resetColor(s, Vec3(1, 1, 1))", "Expected LightEmitterComponent as arg 1"},
        {"m.getColor()", "Got 0 arguments expected 1"},
        {"m:setColor()", "Got 1 arguments expected 2"},
        {"m:setUniformFloat('u_glow')", "Got 2 arguments expected 3"},
        {"l:getColor(1)", "Got 2 arguments expected 1"},
        {"l:setIntensity()", "Got 1 arguments expected 2"},
        {"m:setUniformInt('u_count', 'many')", "number expected"},
        {"l:setColor(1)", "Expected vector handle as arg 2"},
    };
    for (const auto& [code, message] : refused) {
        EXPECT_FALSE(run(code)) << code;
        EXPECT_THAT(lastError(), HasSubstr(message)) << code;
    }
}

// Without a renderer the render-target material has no texture to lend: bind is refused by the
// component and nothing is bound; the material functions are inherited.
TEST_F(MaterialLightApiTest, RenderTargetMaterialsBindThroughTheirOwnClass) {
    auto* screen = find<RTMaterialComponent>("screen");
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(run("rt = world:findComponent('screen')")) << lastError();
    EXPECT_EQ(eval("rt:getColor()[1]"), "1");
    EXPECT_TRUE(run("rt:unbind()")) << lastError();
    // The slot is cut to eight bits: 258 - 256 = 2, which is why the log below speaks of target 2.
    // That lies within 1 to 8, so the missing texture is what refuses it, and 255 is the slot read
    // while nothing is bound. The refusal is logged, not raised, so the script succeeds.
    EXPECT_TRUE(run("rt:bind(258)")) << lastError();
    EXPECT_EQ(screen->getBoundSlot(), 255u);
    // Each refusal names the script line that asked.
    EXPECT_TRUE(run("rt:bind(9)")) << lastError();
    EXPECT_TRUE(logs.contains("RTMaterialComponent", "[string \"test\"]:1: bind: Entity 'screen': bind to render "
                                                     "target 2 without a target texture"))
        << logText();
    EXPECT_TRUE(logs.contains("RTMaterialComponent", "[string \"test\"]:1: bind: Entity 'screen': bind to render "
                                                     "target 9 refused (1 to 8)"))
        << logText();

    EXPECT_FALSE(run("rt:bind()"));
    EXPECT_THAT(lastError(), HasSubstr("Got 1 arguments expected 2"));
    // A plain material is not accepted where the derived class is expected, although the reverse
    // works: getColor ran on the screen above.
    EXPECT_FALSE(run("RTMaterialComponent.unbind(world:findComponent('glowing'))"));
    EXPECT_THAT(lastError(), HasSubstr("Expected RTMaterialComponent as arg 1"));
}

}  // namespace
}  // namespace vell::test
