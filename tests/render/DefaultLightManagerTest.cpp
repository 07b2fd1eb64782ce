// The light manager over scripted light objects: influence lists, the one-light-per-layer blend,
// the per-point queries and the layers it refuses; and the vertex-lighting resolver's steps.

#include "TestSupport.h"

#include "core/math/BoundingBox.h"
#include "core/math/Matrix33.h"
#include "core/math/Matrix44.h"
#include "render/AmbientOcclusionResolver.h"
#include "render/DefaultLightManager.h"
#include "render/DefaultLightingResolver.h"
#include "render/LightObject.h"
#include "render/LightOcclusionResolver.h"
#include "gpu/RendererShader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace vell {
namespace {

void expectNear(const Vector3& expected, const Vector3& actual, float tolerance = 1e-5f) {
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}

// A point light that answers what the test scripted; it counts the manager's questions.
class ScriptedLight : public OmniLightObject {
public:
    float getInfluence(const BoundingBox&, const Vector3&) const override { return influence; }
    float getRenderInfluence(const BoundingBox&, const Vector3&) const override { return renderInfluence; }
    Vector3 getContribution(const Vector3&, const Vector3&) const override { return contribution; }
    float getOcclusion(const Vector3& point, const Vector3& normal, LightOcclusionResolver& resolver) const override {
        return resolver.getLightOcclusion(point, normal, uniform.position, 0.0f);
    }
    void fillUniform(OmniLightUniform& out) const override {
        out.position = uniform.position;
        out.colour = uniform.colour;
        out.radius = uniform.radius;
    }

    float influence = 0.0f;
    float renderInfluence = 0.0f;
    Vector3 contribution;
    OmniLightUniform uniform;
};

// Blocks each light by the fraction scripted for its position's x.
class ScriptedOcclusion : public LightOcclusionResolver {
public:
    float getLightOcclusion(const Vector3&, const Vector3&, const Vector3& light, float) override {
        ++calls;
        return light.x >= 1.0f ? 1.0f : (light.x > 0.0f ? light.x : 0.0f);
    }
    int calls = 0;
};

// A point-sized box at the origin.
const BoundingBox kBox = BoundingBox::fromMinMax({0, 0, 0}, {0, 0, 0});

class DefaultLightManagerTest : public ::testing::Test {
protected:
    // n lights in ascending address order.
    void makeLights(uint32_t n) { lights_ = std::make_unique<ScriptedLight[]>(n); }
    ScriptedLight& light(uint32_t i) { return lights_[i]; }
    // A record whose every field says "not written".
    static MaterialUniforms untouched() {
        MaterialUniforms out;
        for (OmniLightUniform* u : {&out.light0, &out.light1}) {
            u->present = true;
            u->position = {-7, -7, -7};
            u->colour = {-7, -7, -7};
            u->radius = -7.0f;
        }
        return out;
    }

    DefaultLightManager manager_;
    std::unique_ptr<ScriptedLight[]> lights_;
};

TEST_F(DefaultLightManagerTest, LayersWithoutReachingLightsAreMarkedAbsentAndOtherwiseUntouched) {
    makeLights(2);
    light(0).renderInfluence = 0.0f;   // exactly 0: takes no part
    light(1).renderInfluence = -3.0f;  // below 0: neither
    manager_.addLight(0, &light(0));
    manager_.addLight(0, &light(1));
    MaterialUniforms out = untouched();
    manager_.resolveLights(kBox, {}, out);
    for (const OmniLightUniform* u : {&out.light0, &out.light1}) {
        EXPECT_FALSE(u->present);
        expectNear({-7, -7, -7}, u->colour);
        expectNear({-7, -7, -7}, u->position);
        EXPECT_EQ(-7.0f, u->radius);
    }
    EXPECT_EQ(0u, manager_.getListSize(0));
}

TEST_F(DefaultLightManagerTest, OneLightPassesThroughWithTheMultiplierOnItsColour) {
    makeLights(1);
    light(0).renderInfluence = 0.3f;
    light(0).uniform.position = {5, 6, 7};
    light(0).uniform.colour = {1, 2, 4};
    light(0).uniform.radius = 9.0f;
    manager_.addLight(1, &light(0));
    for (float multiplier : {1.0f, 0.5f, 0.0f}) {
        SCOPED_TRACE(multiplier);
        manager_.setIntensityMultiplier(multiplier);
        MaterialUniforms out = untouched();
        manager_.resolveLights(kBox, {}, out);
        EXPECT_FALSE(out.light0.present);
        ASSERT_TRUE(out.light1.present);  // multiplier 0 darkens without removing
        expectNear({5, 6, 7}, out.light1.position);
        expectNear(Vector3{1, 2, 4} * multiplier, out.light1.colour);
        EXPECT_EQ(9.0f, out.light1.radius);
    }
}

TEST_F(DefaultLightManagerTest, InfluenceListsAreStrongestFirstWithEqualOnesInAddressOrder) {
    makeLights(5);
    const float influences[5] = {1.0f, 3.0f, 1.0f, 0.0f, 3.0f};
    // Added in reverse: the set orders by address whatever the order of adding.
    for (int i = 4; i >= 0; --i) {
        light(static_cast<uint32_t>(i)).influence = influences[i];
        manager_.addLight(0, &light(static_cast<uint32_t>(i)));
    }
    manager_.addLight(0, &light(2));  // again: no change
    EXPECT_EQ(5u, manager_.getLightCount(0));
    manager_.collectLights(kBox, {});
    const uint32_t expected[4] = {1, 4, 0, 2};
    ASSERT_EQ(4u, manager_.getListSize(0));
    for (uint32_t k = 0; k < 4; ++k) {
        EXPECT_EQ(&light(expected[k]), manager_.getListLight(0, k)) << k;
        EXPECT_EQ(influences[expected[k]], manager_.getListInfluence(0, k)) << k;
    }
    // collect reads getInfluence, resolve getRenderInfluence.
    MaterialUniforms out;
    manager_.resolveLights(kBox, {}, out);
    EXPECT_EQ(0u, manager_.getListSize(0));
    // An add or remove forgets the lists.
    manager_.collectLights(kBox, {});
    manager_.removeLight(0, &light(1));
    EXPECT_EQ(0u, manager_.getListSize(0));
    manager_.removeLight(0, &light(1));  // absent: no change
    EXPECT_EQ(4u, manager_.getLightCount(0));
}

TEST_F(DefaultLightManagerTest, SeveralLightsBlendIntoOneAtTheWeightedMeanDirectionAndDistance) {
    struct Case {
        const char* name;
        std::vector<Vector3> positions;
        std::vector<float> weights;
        Vector3 position;
    };
    const Case cases[] = {
        // Straight above the centre at 2 and 4: straight above at 3.
        {"above", {{0, 0, 2}, {0, 0, 4}}, {1, 1}, {0, 0, 3}},
        // Weighted 3 : 1, at right angles: direction (3, 1)/|(3, 1)|, distance (3·2 + 1·4)/4 = 2.5.
        {"weighted", {{2, 0, 0}, {0, 4, 0}}, {3, 1}, Vector3{3, 1, 0} * (2.5f / std::sqrt(10.0f))},
        // One light at the centre adds no direction but its distance 0 to the mean.
        {"one at the centre", {{0, 0, 0}, {0, 0, 4}}, {1, 1}, {0, 0, 2}},
        // Directions that cancel: the weighted mean of the positions.
        {"opposed", {{0, 0, 2}, {0, 0, -2}, {6, 0, 0}}, {1, 1, 0.0000001f}, {0.0000003f, 0, 0}},
        {"all at the centre", {{0, 0, 0}, {0, 0, 0}}, {2, 5}, {0, 0, 0}},
        // Influences far beyond the sums a float holds still give the mean.
        {"huge", {{0, 0, 2}, {0, 0, 4}}, {3e38f, 3e38f}, {0, 0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto n = static_cast<uint32_t>(c.positions.size());
        makeLights(n);
        DefaultLightManager manager;
        manager.setIntensityMultiplier(2.0f);
        Vector3 colour;
        float range = 0.0f, weightSum = 0.0f;
        for (uint32_t i = 0; i < n; ++i) {
            light(i).renderInfluence = c.weights[i];
            light(i).uniform.position = c.positions[i];
            light(i).uniform.colour = Vector3{static_cast<float>(i), 1.0f, 0.5f};
            light(i).uniform.radius = 4.0f * static_cast<float>(i + 1);
            manager.addLight(0, &light(i));
            const float w = c.weights[i] / c.weights[0];
            colour += light(i).uniform.colour * w;
            range += light(i).uniform.radius * w;
            weightSum += w;
        }
        MaterialUniforms out;
        manager.resolveLights(kBox, {}, out);
        ASSERT_TRUE(out.light0.present);
        EXPECT_FALSE(out.light1.present);
        expectNear(c.position, out.light0.position, 1e-5f);
        expectNear(colour * (2.0f / weightSum), out.light0.colour);
        EXPECT_NEAR(range / weightSum, out.light0.radius, 1e-5f);
    }
}

TEST_F(DefaultLightManagerTest, PointLightSumsContributionsReducedByOcclusion) {
    makeLights(4);
    // Occlusion by position x: light 0 free, 1 a quarter blocked, 2 fully blocked; light 3 on layer 1.
    const float xs[4] = {0.0f, 0.25f, 1.0f, 0.0f};
    for (uint32_t i = 0; i < 4; ++i) {
        light(i).influence = 1.0f;
        light(i).uniform.position = {xs[i], 0, 0};
        light(i).contribution = {1, 10, 100};
        manager_.addLight(i == 3 ? 1 : 0, &light(i));
    }
    manager_.setIntensityMultiplier(0.0f);  // not applied per point
    manager_.collectLights(kBox, {});
    expectNear({3, 30, 300}, manager_.getLayerLightAt(0, {}, {0, 0, 1}));
    expectNear({4, 40, 400}, manager_.getLightAt({}, {0, 0, 1}));

    ScriptedOcclusion occlusion;
    manager_.setOcclusionResolver(&occlusion);
    expectNear({1.75f, 17.5f, 175}, manager_.getLayerLightAt(0, {}, {0, 0, 1}));
    expectNear({2.75f, 27.5f, 275}, manager_.getLightAt({}, {0, 0, 1}));
    manager_.setOcclusionResolver(nullptr);
    expectNear({3, 30, 300}, manager_.getLayerLightAt(0, {}, {0, 0, 1}));
    expectNear({0, 0, 0}, manager_.getLayerLightAt(2, {}, {0, 0, 1}));
}

TEST_F(DefaultLightManagerTest, LayersBeyondTheTwoAreRefusedAndDirectionalLightsAreOnlyKept) {
    makeLights(2);
    test::LogCapture capture;
    for (int32_t layer : {-1, 2, 31}) {
        manager_.addLight(layer, &light(0));
        manager_.addDirectionalLight(layer, &light(0));
        manager_.removeLight(layer, &light(0));
    }
    EXPECT_TRUE(capture.contains("LightManager", "addLight: light layer 2 refused; the layers are 0 and 1"));
    EXPECT_EQ(6u, capture.size());  // the adds, not the removes
    EXPECT_EQ(0u, manager_.getLightCount(0) + manager_.getLightCount(1) + manager_.getLightCount(2));

    light(1).renderInfluence = 1.0f;
    manager_.addDirectionalLight(1, &light(1));
    manager_.addDirectionalLight(1, &light(1));
    EXPECT_EQ(1u, manager_.getDirectionalLightCount(1));
    EXPECT_EQ(0u, manager_.getLightCount(1));
    MaterialUniforms out;
    manager_.resolveLights(kBox, {}, out);
    EXPECT_FALSE(out.light1.present);
    manager_.removeDirectionalLight(1, &light(1));
    manager_.removeDirectionalLight(1, &light(1));
    EXPECT_EQ(0u, manager_.getDirectionalLightCount(1));
    expectNear({0, 0, 0}, manager_.getAmbient());
}

// Counts the manager's per-point queries and answers with the normal, so a test sees which
// normal reached it.
class ProbeManager : public DefaultLightManager {
public:
    Vector3 getLightAt(const Vector3&, const Vector3& normal) const override {
        ++queries;
        return normal;
    }
    void collectLights(const BoundingBox& box, const Vector3& position) override {
        collectedBox = box;
        collectedPosition = position;
        DefaultLightManager::collectLights(box, position);
    }
    void setOcclusionResolver(LightOcclusionResolver* resolver) override {
        resolvers.push_back(resolver);
        DefaultLightManager::setOcclusionResolver(resolver);
    }
    mutable int queries = 0;
    BoundingBox collectedBox;
    Vector3 collectedPosition;
    std::vector<LightOcclusionResolver*> resolvers;
};

class ConstantAmbientOcclusion : public AmbientOcclusionResolver {
public:
    float getAmbientOcclusion(const Vector3&, const Vector3&) override {
        ++calls;
        return 0.75f;
    }
    int calls = 0;
};

TEST(DefaultLightingResolverTest, LightsMovedVerticesAndReusesNearbyOnes) {
    ProbeManager manager;
    ScriptedOcclusion occlusion;
    ConstantAmbientOcclusion ambientOcclusion;
    DefaultLightingResolver resolver(manager, occlusion, &ambientOcclusion, {0.4f, 0.4f, 0.4f});

    Matrix44 matrix = kMatrix44Identity;
    matrix.m[12] = 10.0f;  // moved by +10 in x
    // Normals doubled by the normal matrix, then normalised.
    Matrix33 normalMatrix = kMatrix33Identity;
    normalMatrix.m[0] = normalMatrix.m[4] = normalMatrix.m[8] = 2.0f;
    const Vector3 positions[4] = {{0, 0, 0}, {1, 0, 0}, {0.004f, 0, 0}, {0, 0, 0}};
    // Vertex 2 is near vertex 0 with a normal within the tolerance (cos 0.995); vertex 3 sits on
    // vertex 0 with a normal at right angles.
    const Vector3 normals[4] = {{0, 0, 1}, {0, 0, 1}, {0.1f, 0, 0.995f}, {1, 0, 0}};
    Vector3 colours[4];
    resolver.resolveVertexLighting(positions, normals, 4, BoundingBox::fromMinMax({0, 0, 0}, {1, 1, 1}), matrix,
                                   normalMatrix, colours);

    expectNear({10, 0, 0}, manager.collectedBox.min);
    expectNear({11, 1, 1}, manager.collectedBox.max);
    expectNear({10, 0, 0}, manager.collectedPosition);
    ASSERT_EQ(2u, manager.resolvers.size());
    EXPECT_EQ(&occlusion, manager.resolvers[0]);
    EXPECT_EQ(nullptr, manager.resolvers[1]);
    // Light (the normal) + ambient × (1 − 0.75).
    expectNear({0.1f, 0.1f, 1.1f}, colours[0]);
    expectNear({0.1f, 0.1f, 1.1f}, colours[1]);
    expectNear(colours[0], colours[2]);  // the cached colour
    expectNear({1.1f, 0.1f, 0.1f}, colours[3]);
    EXPECT_EQ(3, manager.queries);
    EXPECT_EQ(3, ambientOcclusion.calls);
    EXPECT_EQ(3u, resolver.getCacheSize());

    // The cache lives on: a second call finds every vertex.
    resolver.resolveVertexLighting(positions, normals, 4, BoundingBox::fromMinMax({0, 0, 0}, {1, 1, 1}), matrix,
                                   normalMatrix, colours);
    EXPECT_EQ(3, manager.queries);
    EXPECT_EQ(3u, resolver.getCacheSize());
}

TEST(DefaultLightingResolverTest, AmbientIsAddedOnlyWhenItsComponentsSumAboveZero) {
    struct Case {
        Vector3 ambient;
        bool withOcclusion;
        Vector3 expected;
    };
    const Case cases[] = {
        {{0.4f, 0.4f, 0.4f}, false, {0.4f, 0.4f, 1.4f}},
        {{0.4f, 0.4f, 0.4f}, true, {0.1f, 0.1f, 1.1f}},
        {{0.5f, -0.5f, 0.0f}, true, {0, 0, 1}},  // sums to 0: no ambient, no occlusion query
    };
    for (const Case& c : cases) {
        ProbeManager manager;
        ScriptedOcclusion occlusion;
        ConstantAmbientOcclusion ambientOcclusion;
        DefaultLightingResolver resolver(manager, occlusion, c.withOcclusion ? &ambientOcclusion : nullptr, c.ambient);
        const Vector3 position{}, normal{0, 0, 1};
        Vector3 colour;
        resolver.resolveVertexLighting(&position, &normal, 1, kBox, kMatrix44Identity, kMatrix33Identity, &colour);
        expectNear(c.expected, colour);
        EXPECT_EQ(c.withOcclusion && c.ambient.x + c.ambient.y + c.ambient.z > 0.0f ? 1 : 0, ambientOcclusion.calls);
    }
}

}  // namespace
}  // namespace vell
