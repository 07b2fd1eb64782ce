// The light components in a real world with its light manager: the emitter's copies and its
// place in the manager, the omni and directional lights' answers, the blend of two lights, and
// the light animator.

#include "AllocationCounter.h"
#include "LightTestSupport.h"

#include "render/LightOcclusionResolver.h"
#include "gpu/RendererShader.h"

#include <cfloat>
#include <cmath>
#include <string>

namespace vell::test {

namespace {

// Loads light entities from JSON text into a running world and checks what the lights answer and
// what the light manager makes of them. An enabled light enters the manager's list for its layer
// at registration and leaves it when disabled or deconstructed; directional lights are counted
// apart from the others. A tick brings render positions and blended values up to date, after which
// resolveAt() yields the uniforms that a drawable at that point would get. The animator works one
// step further back: it writes intensity and position into the light and the spatial of its own
// entity.
TEST_F(LightWorld, TheWorldOwnsADefaultLightManager) {
    ASSERT_NE(nullptr, manager);
    EXPECT_EQ(1.0f, manager->getIntensityMultiplier());
    EXPECT_EQ(manager, static_cast<const EntityWorld*>(world)->getLightManager());
}

TEST_F(LightWorld, EnabledTogglesEnterAndLeaveTheManagerOnce) {
    Entity* e = lamp("lamp", "0,0,0", "omni-light", "");
    auto* light = component<OmniLightComponent>(e);
    EXPECT_TRUE(light->isInLightManager());
    EXPECT_EQ(1u, manager->getLightCount(0));
    // Two rounds show that leaving does not spoil a later return. The second disable inside each
    // round must be harmless, because the light is already out of the list.
    for (int round = 0; round < 2; ++round) {
        setEnabled(light, false);
        EXPECT_FALSE(light->isInLightManager());
        EXPECT_EQ(0u, manager->getLightCount(0));
        setEnabled(light, false);
        EXPECT_EQ(0u, manager->getLightCount(0));
        setEnabled(light, true);
        EXPECT_TRUE(light->isInLightManager());
        EXPECT_EQ(1u, manager->getLightCount(0));
    }
    // Lit drawables stop receiving a disabled light from the next resolve.
    world->tick(world->getFixedStepMs());
    EXPECT_TRUE(resolveAt({0.5f, 0, 0}).light0.present);
    setEnabled(light, false);
    // No tick lies between the toggle and this resolve, so leaving the manager takes effect at
    // once.
    EXPECT_FALSE(resolveAt({0.5f, 0, 0}).light0.present);

    // Unregistered, a toggle does nothing until the next registration.
    e->deconstruct();
    EXPECT_EQ(0u, manager->getLightCount(0));
    // The property is stored even while the light is unregistered. The light was disabled before
    // deconstruct(), so its entry at the next construct() comes from this write.
    setEnabled(light, true);
    EXPECT_EQ(0u, manager->getLightCount(0));
    EXPECT_TRUE(e->construct());
    EXPECT_EQ(1u, manager->getLightCount(0));
    e->deconstruct();
    EXPECT_EQ(0u, manager->getLightCount(0));
}

TEST_F(LightWorld, DisabledAtRegistrationStaysOutAndUnregistrationLeaves) {
    Entity* off = lamp("off", "0,0,0", "omni-light", R"("enabled": false)");
    EXPECT_FALSE(component<OmniLightComponent>(off)->isInLightManager());
    // A directional light has its own count per layer, which is why both ordinary counts stay at
    // zero while layer 1 holds one directional light.
    Entity* sun = lamp("sun", "0,0,0", "dir-light", R"("light-layer": 1)");
    EXPECT_EQ(0u, manager->getLightCount(0) + manager->getLightCount(1));
    EXPECT_EQ(1u, manager->getDirectionalLightCount(1));
    sun->detach();
    EXPECT_EQ(0u, manager->getDirectionalLightCount(1));
    off->detach();

    // Unregistering a light that never registered leaves the manager alone.
    Entity* unbuilt = importText(R"({"entity": {"id": "unbuilt", "component": {"type": "omni-light"},
        "component": {"type": "light-animator"}}})");
    ASSERT_NE(nullptr, unbuilt);
    unbuilt->attachTo(world->getRootEntity());
    // The test gives up its own reference only after the entity hangs under the root, which keeps
    // it alive for the calls below.
    unbuilt->release();
    // Called directly, without construct() before it, so both components must cope with having
    // nothing to undo.
    component<OmniLightComponent>(unbuilt)->onUnregister();
    component<LightAnimatorComponent>(unbuilt)->onUnregister();
    EXPECT_EQ(0u, manager->getLightCount(0));
    unbuilt->detach();
}

TEST_F(LightWorld, ALightLayerPastTheTwoKeepsTheLightOutWithAWarning) {
    // The capture has to exist before the entity is loaded, since the warning comes while the
    // light registers.
    LogCapture capture;
    Entity* e = lamp("far", "0,0,0", "omni-light", R"("light-layer": 2)");
    auto* light = component<OmniLightComponent>(e);
    EXPECT_FALSE(light->isInLightManager());
    // The layer is reported as configured, neither clamped nor reset, although the light takes no
    // part in the manager.
    EXPECT_EQ(2u, light->getLightLayer());
    EXPECT_TRUE(capture.contains("Component", "Entity: 'far' Component: 'omni-light': light-layer 2 is not a light "
                                              "layer (0 or 1); the light stays out of the light manager"));
    setEnabled(light, false);
    // Enabling has to repeat the layer check; otherwise this toggle would let the light in by
    // another way.
    setEnabled(light, true);
    EXPECT_FALSE(light->isInLightManager());
    EXPECT_EQ(0u, manager->getLightCount(0) + manager->getLightCount(1));
}

// Influence is intensity times the linear falloff to the nearest point of the box: 2 · (10 - 4)/10
// = 1.2. It reaches 0 at a distance of 10 and stays there beyond, and a box around the light gets
// the full 2. The colour has no part in it, unlike with the directional light.
TEST_F(LightWorld, OmniLightInfluenceAndContribution) {
    Entity* e = lamp("lamp", "0,0,0", "omni-light", R"("decay-distance": 10, "intensity": 2, "color": "1,0.5,0")");
    auto* light = component<OmniLightComponent>(e);
    const BoundingBox around = BoundingBox::fromMinMax({-1, -1, -1}, {1, 1, 1});
    // Boxes whose nearest point is 4, 10 and 11 away, and one holding the light.
    const struct {
        BoundingBox box;
        float influence;
    } cases[] = {
        {BoundingBox::fromMinMax({4, 0, 0}, {5, 1, 1}), 1.2f},
        {BoundingBox::fromMinMax({0, 10, 0}, {1, 11, 1}), 0.0f},
        {BoundingBox::fromMinMax({0, 0, -12}, {1, 1, -11}), 0.0f},
        {around, 2.0f},
    };
    world->tick(world->getFixedStepMs());
    for (const auto& c : cases) {
        EXPECT_NEAR(c.influence, light->getInfluence(c.box, {}), 1e-5f);
        EXPECT_NEAR(c.influence, light->getRenderInfluence(c.box, {}), 1e-5f);
    }
    // A surface 4 below, facing up at the light: colour × intensity × cos × (10 − 4)/10.
    expectNear(Vector3{1, 0.5f, 0} * 1.2f, light->getContribution({0, 0, -4}, {0, 0, 1}));
    // At 45°.
    const float h = std::sqrt(0.5f);
    // The direction to the light is straight up, so the cosine with a normal of (h, 0, h) is h
    // itself.
    expectNear(Vector3{1, 0.5f, 0} * (2.0f * h * 0.6f), light->getContribution({0, 0, -4}, {h, 0, h}));
    // Facing away, and beyond the reach.
    expectNear({0, 0, 0}, light->getContribution({0, 0, -4}, {0, 0, -1}));
    // At a distance of 11 the plain formula would give (10 - 11)/10, a negative light, so the
    // result must stop at zero.
    expectNear({0, 0, 0}, light->getContribution({0, 0, -11}, {0, 0, 1}));
    // Uniform: render position, colour × intensity, the decay distance as range.
    OmniLightUniform u;
    light->fillUniform(u);
    // fillUniform() describes the light but does not mark the slot as used; present stays false.
    EXPECT_FALSE(u.present);
    expectNear({0, 0, 0}, u.position);
    expectNear({2, 1, 0}, u.colour);
    EXPECT_EQ(10.0f, u.radius);
    EXPECT_EQ(LightKindPoint, light->getKind());
}

TEST_F(LightWorld, OmniLightWithoutReachOrOfConstantIntensity) {
    Entity* none = lamp("none", "0,0,0", "omni-light", R"("decay-distance": 0)");
    auto* zero = component<OmniLightComponent>(none);
    // The box holds the light, which would otherwise mean full influence. A reach of zero has to
    // be handled before the falloff, which divides by it.
    EXPECT_EQ(0.0f, zero->getInfluence(BoundingBox::fromMinMax({-1, -1, -1}, {1, 1, 1}), {}));
    expectNear({0, 0, 0}, zero->getContribution({0, 0, -0.5f}, {0, 0, 1}));
    none->detach();

    Entity* e = lamp("flat", "0,0,0", "omni-light", R"("decay-distance": 10, "constant-intensity": true)");
    auto* light = component<OmniLightComponent>(e);
    // Distances 1 and 9 give the same light, where the linear falloff would give 0.9 and 0.1.
    expectNear(light->getContribution({0, 0, -1}, {0, 0, 1}), light->getContribution({0, 0, -9}, {0, 0, 1}));
    expectNear({1, 1, 1}, light->getContribution({0, 0, -9}, {0, 0, 1}));
    OmniLightUniform u;
    light->fillUniform(u);
    // The uniform carries a huge range instead of the decay distance of 10, so that a falloff
    // computed from it is close to flat.
    EXPECT_EQ(10000000.0f, u.radius);
}

// Records what it was asked and blocks by a fixed fraction.
class RecordingOcclusion : public LightOcclusionResolver {
public:
    // Keeps the last query and counts the calls, so a test can tell an answer from the resolver
    // from one that the light gave by itself. The returned 0.25 differs from both 0 and 1, the
    // plain answers for open and blocked.
    float getLightOcclusion(const Vector3& point, const Vector3&, const Vector3& light, float size) override {
        lastPoint = point;
        lastLight = light;
        lastSize = size;
        ++calls;
        return 0.25f;
    }
    Vector3 lastPoint, lastLight;
    float lastSize = 0.0f;
    int calls = 0;
};

TEST_F(LightWorld, OcclusionQueriesReachTheResolverOnlyWithinReach) {
    // The reach for occlusion is the decay distance plus the emitter radius, 2 + 0.5 = 2.5,
    // measured from the light at height 3.
    Entity* e = lamp("lamp", "0,0,3", "omni-light", R"("decay-distance": 2, "emitter-radius": 0.5)");
    auto* omni = component<OmniLightComponent>(e);
    RecordingOcclusion occlusion;
    EXPECT_EQ(0.25f, omni->getOcclusion({0, 0, 1}, {0, 0, 1}, occlusion));  // 2 < 2 + 0.5
    expectNear({0, 0, 3}, occlusion.lastLight);
    EXPECT_EQ(0.5f, occlusion.lastSize);
    EXPECT_EQ(1.0f, omni->getOcclusion({0, 0, 0.4f}, {0, 0, 1}, occlusion));  // 2.6 away: fully blocked
    // Still one call: the point out of reach was answered without asking the resolver.
    EXPECT_EQ(1, occlusion.calls);

    Entity* s = lamp("sun", "0,0,0", "dir-light", R"("direction": "0,1,0", "emitter-radius": 3)");
    auto* sun = component<DirLightComponent>(s);
    EXPECT_EQ(0.25f, sun->getOcclusion({1, 2, 3}, {0, 0, 1}, occlusion));
    // A directional light has no position, so it hands over a point 1024 units along its
    // direction: 2 + 1024 = 1026 in y, with x and z those of the queried point.
    expectNear({1, 1026, 3}, occlusion.lastLight);
    EXPECT_EQ(3.0f, occlusion.lastSize);
}

// Colour times intensity is (0.5, 1, 0) · 2 = (1, 2, 0). Its length, the square root of 5, is what
// the influence divides by the distance to the box.
TEST_F(LightWorld, DirectionalLightAnswers) {
    Entity* e = lamp("sun", "5,5,5", "dir-light", R"("intensity": 2, "color": "0.5,1,0")");
    auto* sun = component<DirLightComponent>(e);
    EXPECT_EQ(LightKindDirectional, sun->getKind());
    EXPECT_EQ(1u, manager->getDirectionalLightCount(0));
    // The default direction lights an upward surface fully and a sideways one not at all.
    expectNear({1, 2, 0}, sun->getContribution({}, {0, 0, 1}));
    expectNear({0, 0, 0}, sun->getContribution({}, {1, 0, 0}));
    // A box holding the entity's position: the largest float; else |colour × intensity| / distance.
    world->tick(world->getFixedStepMs());
    const BoundingBox holding = BoundingBox::fromMinMax({4, 4, 4}, {6, 6, 6});
    // With the entity inside the box the distance is zero; the largest float stands in for the
    // quotient and puts this light ahead of others.
    EXPECT_EQ(FLT_MAX, sun->getInfluence(holding, {}));
    EXPECT_EQ(FLT_MAX, sun->getRenderInfluence(holding, {}));
    const BoundingBox away = BoundingBox::fromMinMax({5, 5, 9}, {6, 6, 10});
    // The nearest point of the box is (5, 5, 9), 4 above the entity.
    EXPECT_NEAR(std::sqrt(5.0f) / 4.0f, sun->getInfluence(away, {}), 1e-6f);
    EXPECT_NEAR(std::sqrt(5.0f) / 4.0f, sun->getRenderInfluence(away, {}), 1e-6f);

    Entity* s = lamp("slant", "0,0,0", "dir-light", R"("direction": "0,3,4")");
    OmniLightUniform u;
    component<DirLightComponent>(s)->fillUniform(u);
    // The position field of the uniform carries the direction here, brought to unit length: (0, 3,
    // 4) / 5. The contribution below uses the same vector, so an upward surface gets a cosine of
    // 0.8.
    expectNear({0, 0.6f, 0.8f}, u.position);
    expectNear({0.8f, 0.8f, 0.8f}, component<DirLightComponent>(s)->getContribution({}, {0, 0, 1}));
}

TEST_F(LightWorld, TwoLightsAboveTheBoxBlendIntoOneBetweenThem) {
    // Equal influences: falloff 0.5 × intensity 2 for both.
    Entity* a = lamp("a", "0,0,2", "omni-light", R"("decay-distance": 4, "intensity": 2, "color": "1,0,0")");
    Entity* b = lamp("b", "0,0,4", "omni-light", R"("decay-distance": 8, "intensity": 2, "color": "0,0,1")");
    world->tick(world->getFixedStepMs());
    // Light a is 2 away with a reach of 4, light b is 4 away with a reach of 8, so each has
    // influence 0.5 · 2 = 1. Equal weights put the blend halfway: height (2 + 4)/2 = 3, range (4 +
    // 8)/2 = 6, and half of each doubled colour.
    MaterialUniforms out = resolveAt({0, 0, 0});
    ASSERT_TRUE(out.light0.present);
    EXPECT_FALSE(out.light1.present);
    expectNear({0, 0, 3}, out.light0.position);
    expectNear({1, 0, 1}, out.light0.colour);
    EXPECT_NEAR(6.0f, out.light0.radius, 1e-5f);
    // Equal influences in ascending address order.
    auto* la = static_cast<LightObject*>(component<OmniLightComponent>(a));
    auto* lb = static_cast<LightObject*>(component<OmniLightComponent>(b));
    ASSERT_EQ(2u, manager->getListSize(0));
    // The expected light is worked out at run time because the addresses differ between runs.
    // std::less orders unrelated pointers reliably, which the built-in comparison does not
    // promise.
    EXPECT_EQ(std::less<LightObject*>()(la, lb) ? la : lb, manager->getListLight(0, 0));

    // Multiplier 0 darkens without removing.
    manager->setIntensityMultiplier(0.0f);
    out = resolveAt({0, 0, 0});
    // A light with zero influence could drop out of the slot; the multiplier must scale the colour
    // alone.
    EXPECT_TRUE(out.light0.present);
    expectNear({0, 0, 0}, out.light0.colour);
    manager->setIntensityMultiplier(1.0f);

    // Resolving allocates nothing.
    const uint64_t before = allocationCount();
    // The point moves up to 0.99 towards the lights, so the influences change from call to call
    // and the blend is worked out anew.
    for (int i = 0; i < 100; ++i) out = resolveAt({0, 0, static_cast<float>(i) * 0.01f});
    EXPECT_EQ(before, allocationCount());
}

TEST_F(LightWorld, OnlyAnimatedLightsDrawWhatIsSet) {
    Entity* still = lamp("still", "0,0,0", "omni-light", R"("decay-distance": 4)");
    auto* light = component<OmniLightComponent>(still);
    world->tick(world->getFixedStepMs());
    // On a light that is not animated the setters change what the getters return, while the drawn
    // values stay those of registration. The reset calls below change what is drawn as well,
    // without waiting for a tick.
    light->setIntensity(3.0f);
    light->setColor({0, 1, 0});
    EXPECT_EQ(3.0f, light->getIntensity());
    expectNear({0, 1, 0}, light->getColor());
    world->tick(world->getFixedStepMs());
    expectNear({1, 1, 1}, resolveAt({0, 0, 0}).light0.colour);  // still drawn as registered
    light->resetIntensity(3.0f);
    expectNear({3, 3, 3}, resolveAt({0, 0, 0}).light0.colour);
    light->resetColor({0, 1, 0});
    expectNear({0, 3, 0}, resolveAt({0, 0, 0}).light0.colour);
    EXPECT_EQ(nullptr, light->getTickRegistration(TickFixedTick));
    // Both lamps sit at the origin; left in place, this one would blend into the later resolve of
    // the animated light.
    still->detach();

    // Animated: the frame blends from the value saved at the step to the one set after it.
    Entity* lively = lamp("lively", "0,0,0", "omni-light", R"("decay-distance": 4, "animated": true)");
    auto* animated = component<OmniLightComponent>(lively);
    world->tick(world->getFixedStepMs());
    animated->setIntensity(3.0f);
    animated->setDecayDistance(8.0f);
    // Halfway between saved and current: intensity from 1 to 3 gives 2, decay distance from 4 to 8
    // gives 6.
    animated->interpolate(0.5f);
    EXPECT_EQ(2.0f, animated->getInterpolatedIntensity());
    EXPECT_EQ(6.0f, animated->getInterpolatedDecayDistance());
    // Saving makes the current values the starting point too, so any fraction afterwards gives 3
    // until a setter is called again.
    animated->savePrevious();
    animated->interpolate(0.25f);
    EXPECT_EQ(3.0f, animated->getInterpolatedIntensity());
    EXPECT_EQ(8.0f, animated->getDecayDistance());
    // The world's ticks do the same: after a step everything is at the new values.
    animated->setIntensity(5.0f);
    world->tick(world->getFixedStepMs());
    EXPECT_EQ(5.0f, animated->getInterpolatedIntensity());
    expectNear({5, 5, 5}, resolveAt({0, 0, 0}).light0.colour);
    EXPECT_NE(nullptr, animated->getTickRegistration(TickFixedTick));
    EXPECT_NE(nullptr, animated->getTickRegistration(TickPreRender));
}

// With the frequency at zero the phases stay put and the results can be worked out exactly. The
// intensity is the wave value times the base of 2 and the factor of 3. The offsets use phases 1 to
// 3: sin(0) · 0.5 = 0, sin(270°) · 0.25 = -0.25 and sin(90°) · 2 = 2.
TEST_F(LightWorld, AnimatorAtFrequencyZeroHoldsItsStartingValues) {
    Entity* e = lamp("torch", "1,2,3", "omni-light", R"("intensity": 2, "animated": true)",
                     R"(, "component": {"type": "light-animator", "frequency": 0, "movement-range": "0.5,0.25,2",
                        "intensity-factor": 3})");
    auto* animator = component<LightAnimatorComponent>(e);
    auto* light = component<OmniLightComponent>(e);
    ASSERT_EQ(light, animator->getLight());
    // The first phase is read from the animator instead of being assumed; the test relies on no
    // more than its range.
    const float p0 = animator->getPhase(0);
    EXPECT_GE(p0, 0.0f);
    EXPECT_LE(p0, 1.0f);
    EXPECT_EQ(0.0f, animator->getPhase(1));
    EXPECT_EQ(0.75f, animator->getPhase(2));
    EXPECT_EQ(0.25f, animator->getPhase(3));
    EXPECT_EQ(2.0f, animator->getBaseIntensity());
    for (int i = 0; i < 3; ++i) {
        steps(1);
        EXPECT_NEAR((0.6f + 0.4f * std::sin(6.2831853f * p0)) * 2.0f * 3.0f, light->getIntensity(), 1e-5f);
        // The same position after each of the three steps shows that the offset is added to the
        // starting position and does not pile up.
        expectNear({1, 2 - 0.25f, 3 + 2}, e->getSpatial()->getWorldPosition());
    }
}

TEST_F(LightWorld, AnimatorSwingsBetweenTwoTenthsAndTheWholeOncePerSecond) {
    Entity* e = lamp("candle", "0,0,0", "omni-light", R"("intensity": 5)",
                     R"(, "component": {"type": "light-animator"})");
    auto* animator = component<LightAnimatorComponent>(e);
    auto* light = component<OmniLightComponent>(e);
    float low = FLT_MAX, high = -FLT_MAX;
    // A thousand steps of a millisecond cover one whole period, so both ends of the wave are met
    // whatever the starting phase. The wave 0.6 + 0.4 · sin runs from 0.2 to 1.0 of the base
    // intensity.
    for (int i = 0; i < 1000; ++i) {
        animator->step(0.001f);
        low = std::min(low, light->getIntensity());
        high = std::max(high, light->getIntensity());
    }
    EXPECT_NEAR(0.2f * 5.0f, low, 1e-3f);
    EXPECT_NEAR(1.0f * 5.0f, high, 1e-3f);
    // Four quarter-second steps come back to the same intensity.
    const float start = light->getIntensity();
    for (int i = 0; i < 4; ++i) animator->step(0.25f);
    EXPECT_NEAR(start, light->getIntensity(), 1e-4f);
    // A step longer than a period leaves a phase above 1.
    const float p1 = animator->getPhase(1);
    animator->step(2.5f);
    // Phase 1 advances by 1.11 per second, here 2.775, and a step takes off one whole at most. At
    // least 1.775 is therefore left.
    EXPECT_NEAR(p1 + 1.11f * 2.5f - 1.0f, animator->getPhase(1), 1e-5f);
    EXPECT_GT(animator->getPhase(1), 1.0f);
}

TEST_F(LightWorld, AnimatorWithoutALightReportsAndMovesNothing) {
    LogCapture capture;
    Entity* e = lamp("bare", "4,5,6", "light-animator", "", "", false);
    auto* animator = component<LightAnimatorComponent>(e);
    EXPECT_EQ(nullptr, animator->getLight());
    EXPECT_EQ(0.0f, animator->getBaseIntensity());
    EXPECT_TRUE(capture.contains("Component", "Entity: 'bare' Component: 'light-animator': Component type "
                                              "'light-emitter' requested for entity 'bare'"));
    // Stepped by hand and then through the world: neither way may reach for the light that is not
    // there.
    animator->step(0.3f);
    steps(3);
    expectNear({4, 5, 6}, e->getSpatial()->getWorldPosition());
}

TEST_F(LightWorld, LightsWithoutASpatialSitAtTheOrigin) {
    Entity* e = load(R"({"entity": {"id": "nowhere", "component": {"type": "omni-light", "decay-distance": 4},
        "component": {"type": "light-animator"}}})");
    auto* light = component<OmniLightComponent>(e);
    // The light counts as being at the origin, so the point is 1 away and the falloff over 4
    // leaves 1 - 1/4.
    EXPECT_NEAR(0.75f, light->getInfluence(pointBox({1, 0, 0}), {}), 1e-6f);
    OmniLightUniform u;
    light->fillUniform(u);
    expectNear({0, 0, 0}, u.position);
    steps(2);  // the animator has nothing to move
    EXPECT_EQ(nullptr, e->getSpatial());
}

TEST_F(LightWorld, LightTypesRegisterTheirProperties) {
    Entity* e = lamp("lamp", "0,0,0", "omni-light", "", R"(, "component": {"type": "dir-light"})");
    auto* omni = component<OmniLightComponent>(e);
    const PropertyContainer& p = omni->getProperties();
    const char* names[8] = {"enabled",     "emitter-radius", "color",          "intensity",
                            "light-layer", "animated",       "decay-distance", "constant-intensity"};
    // The order is part of the check, since properties are addressed by index. The six shared by
    // all emitters come first, and each light type adds its own from index 6 on.
    ASSERT_EQ(8u, p.count());
    for (uint32_t i = 0; i < 8; ++i) EXPECT_STREQ(names[i], p.name(i));
    EXPECT_EQ(4, p.flags(0));
    EXPECT_EQ(2, p.flags(2));
    EXPECT_TRUE(omni->isInheritedFrom(LightEmitterComponent::typeId()));
    EXPECT_TRUE(omni->isInheritedFrom(OmniLightComponent::typeId()));
    EXPECT_FALSE(omni->isInheritedFrom(DirLightComponent::typeId()));
    EXPECT_STREQ("LightEmitterComponent", omni->getClassName());
    // The entity holds two emitters, and the lookup by their common base returns the omni light,
    // which was declared first.
    EXPECT_EQ(e->getComponentInheritedFrom(LightEmitterComponent::typeId()), omni);
    auto* dir = component<DirLightComponent>(e);
    EXPECT_STREQ("direction", dir->getProperties().name(6));
    EXPECT_EQ(7u, dir->getProperties().count());
}

}  // namespace

}  // namespace vell::test
