// The chain component on a recording renderer that keeps the ribbon's vertices: entering and
// leaving the layers with the route, the strip's vertices (width, texture coordinates, fade),
// interpolation between snapshots, the box over both snapshots, the route's bound, and the
// degenerate routes that must still give finite vertices.

#include "DrawTestSupport.h"

#include "components/ChainState.h"
#include "core/math/Transform.h"
#include "render/Viewport.h"
#include "gpu/RendererShader.h"

#include <cmath>
#include <vector>

namespace vell::test {
namespace {

// Keeps the floats of the last interleaved PTC draw.
class RibbonRenderer : public RecordingRenderer {
public:
    // The stride is in bytes: 4 vertices of 36 bytes make 4 × 36 / 4 = 36 floats. The base class
    // still records the call, which the call list compared below relies on.
    void drawInterleavedPTC(uint32_t mode, const float* vertices, int32_t stride, int32_t count) override {
        RecordingRenderer::drawInterleavedPTC(mode, vertices, stride, count);
        ribbon.assign(vertices, vertices + count * stride / static_cast<int32_t>(sizeof(float)));
    }
    // Nine floats a vertex: position in view space (0 to 2), texture coordinates (3 and 4), colour
    // (5 to 8).
    std::vector<float> ribbon;
};

class ChainTest : public DrawFixture {
protected:
    // One renderer under two pointers: the base fixture's for the recorded calls, the other for
    // the ribbon's floats.
    Renderer* createRenderer() override {
        ribbonRenderer = new RibbonRenderer();
        renderer = ribbonRenderer;
        return renderer;
    }

    // Returns a registered chain with state but no route, which is on no layer yet. Tests then set
    // its properties directly, without a change notice.
    ChainComponent* makeChain(const char* name = "chain") {
        Entity* e = entity(name);
        material(e, "lit");
        auto* c = add<ChainComponent>(e, "ribbon");
        e->construct();
        deliver();
        EXPECT_TRUE(c->isRegistered());
        EXPECT_NE(nullptr, c->getState());
        return c;
    }
    // Takes the up vector as well, since the planar tests look straight down z, where z cannot be
    // up.
    void look(const Vector3& eye, const Vector3& target, const Vector3& up) {
        Viewport viewport;
        viewport.reset();
        viewport.initSimple(Vector2{640.0f, 480.0f});
        viewport.perspective(1.0f, 0.1f, 1000.0f);
        viewport.setLookAt(eye, target, up);
        renderer->setViewport(viewport);
    }
    void step() { ASSERT_TRUE(world->tick(world->getFixedStepMs())); }
    // Draws the chain's object and returns the ribbon's vertices (9 floats each), empty when
    // nothing was drawn.
    std::vector<float> drawn(ChainComponent* c) {
        // Cleared first, so a draw that issues nothing returns an empty list and not the last
        // ribbon.
        ribbonRenderer->ribbon.clear();
        RenderableObject* object = c->getRenderObject();
        // The draw function is called outside the renderer's own pass, so the shader has to be
        // bound here.
        object->shader->bind();
        object->functions->drawFn(object);
        return ribbonRenderer->ribbon;
    }
    // Vertex i's position back in world space.
    Vector3 worldPosition(const std::vector<float>& v, uint32_t i) const {
        const Vector3 eye{v[i * 9], v[i * 9 + 1], v[i * 9 + 2]};
        return transformPoint(renderer->getViewport().inverseView, eye);
    }
    // Changes the live route alone; what is drawn comes from the snapshots, which take it over at
    // the next step.
    static void route(ChainComponent* c, std::initializer_list<Vector3> points) {
        c->resetRoute();
        for (const Vector3& p : points) c->addRoutePoint(p);
    }

    RibbonRenderer* ribbonRenderer = nullptr;
};

TEST_F(ChainTest, EntersTheLayersAtTheStepAfterTheSecondPoint) {
    ChainComponent* c = makeChain();
    RenderableObject* object = c->getRenderObject();
    ASSERT_NE(nullptr, object);
    // Without points there is nothing to bound.
    EXPECT_FALSE(object->boxValid);
    EXPECT_EQ(0u, objectsOn(kWorldLayer)) << "registration does not enter the layers";
    c->addRoutePoint(Vector3{0.0f, 0.0f, 0.0f});
    step();
    EXPECT_EQ(0u, objectsOn(kWorldLayer)) << "one point is never drawn";
    c->addRoutePoint(Vector3{1.0f, 0.0f, 0.0f});
    EXPECT_EQ(0u, objectsOn(kWorldLayer));
    step();
    EXPECT_EQ(1u, objectsOn(kWorldLayer));
    EXPECT_EQ(2u, c->getState()->currentCount());
    // Were the previous snapshot still empty, the first frame would have nothing to blend from and
    // would draw no points.
    EXPECT_EQ(2u, c->getState()->previousCount()) << "entering took a second, equal snapshot";
    c->getEntity()->detach();
    EXPECT_EQ(0u, objectsOn(kWorldLayer));
    EXPECT_EQ(freeRecords, world->getFreeRenderableCount());
}

TEST_F(ChainTest, TwoPointsGiveOneQuadAcrossTheTexture) {
    ChainComponent* c = makeChain();
    route(c, {{0.0f, 0.0f, 0.0f}, {0.0f, 2.0f, 0.0f}});
    step();
    look({5.0f, 1.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    // Bound before the calls are cleared, so the binding is not part of the list compared below.
    c->getRenderObject()->shader->bind();
    renderer->clearCalls();
    ribbonRenderer->ribbon.clear();
    c->getRenderObject()->functions->drawFn(c->getRenderObject());
    const std::vector<float> v = ribbonRenderer->ribbon;
    // The draw has a stride of 36 bytes and 4 vertices, two for each route point. The state
    // switched off for it is switched on again afterwards.
    const std::vector<std::string> expected = {"setMaterialUniforms DrawLit", "setObjectMatrices DrawLit",
                                               "disableState 3", "drawInterleavedPTC 3 36 4", "enableState 3"};
    EXPECT_EQ(expected, renderer->calls());
    ASSERT_EQ(36u, v.size());
    // The first coordinate crosses the ribbon from edge to edge; the second runs along the route.
    const float uv[4][2] = {{0, 0}, {1, 0}, {0, 0.06f}, {1, 0.06f}};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(uv[i][0], v[i * 9 + 3]) << i;
        EXPECT_FLOAT_EQ(uv[i][1], v[i * 9 + 4]) << i;
    }
    // Facing the camera: the edges lie 0.25 either side of the route; the first point, seen at
    // (V · T)² = 1/26, is that much brighter.
    EXPECT_NEAR(0.25f, std::fabs(worldPosition(v, 0).z), 1e-5f);
    EXPECT_NEAR(0.0f, worldPosition(v, 0).z + worldPosition(v, 1).z, 1e-5f);
    // From the first point the eye is at (5, 1, 0) and the route runs along (0, 1, 0), so the
    // cosine is 1/√26 and its square 1/26.
    EXPECT_NEAR(1.0f + 1.0f / 26.0f, v[5], 1e-5f);
    c->getEntity()->detach();
}

TEST_F(ChainTest, PlanarRibbonLiesFlatAndFadesAtBothEnds) {
    ChainComponent* c = makeChain();
    property(c, ChainComponent::PlanarProperty).boolValue = true;
    property(c, ChainComponent::FadeProperty).boolValue = true;
    c->resetRoute();
    // Nine points 0.25 apart make a route of length 2.
    for (int i = 0; i <= 8; ++i) c->addRoutePoint(Vector3{0.25f * static_cast<float>(i), 0.0f, 0.0f});
    step();
    look({1.0f, 0.0f, 10.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    const std::vector<float> v = drawn(c);
    ASSERT_EQ(18u * 9u, v.size());
    // The fade reaches full strength 0.5 from either end, so distances 0, 0.25 and 0.5 give 0, 0.5
    // and 1. The middle stays at 1: a planar ribbon gets no extra brightness from the view angle,
    // which at the third point would add about 0.0025.
    const float expected[9] = {0.0f, 0.5f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.0f};
    for (uint32_t k = 0; k < 9; ++k) {
        SCOPED_TRACE(k);
        for (uint32_t side = 0; side < 2; ++side) {
            const uint32_t i = 2 * k + side;
            // All four colour channels fade together, not just alpha.
            for (uint32_t channel = 5; channel < 9; ++channel) EXPECT_NEAR(expected[k], v[i * 9 + channel], 1e-5f);
            const Vector3 p = worldPosition(v, i);
            EXPECT_NEAR(0.0f, p.z, 1e-4f) << "in the x-y plane";
            EXPECT_NEAR(0.25f * static_cast<float>(k), p.x, 1e-4f);
        }
        EXPECT_NEAR(0.5f, std::fabs(worldPosition(v, 2 * k).y - worldPosition(v, 2 * k + 1).y), 1e-4f)
            << "2 × chain-width wide";
    }
    c->getEntity()->detach();
}

TEST_F(ChainTest, DrawsTheSnapshotsBlendedByTheFrameFactor) {
    ChainComponent* c = makeChain();
    route(c, {{0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}});
    step();
    route(c, {{1.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f}});
    // The previous snapshot now holds the route at x = 0 and the current one that at x = 1.
    step();
    // Keeps the quarter step a whole number of milliseconds, so the factor is 0.25.
    ASSERT_EQ(0u, world->getFixedStepMs() % 4);
    ASSERT_TRUE(world->tick(world->getFixedStepMs() / 4));
    EXPECT_FLOAT_EQ(0.25f, c->getInterpolation());
    property(c, ChainComponent::PlanarProperty).boolValue = true;
    look({0.0f, 0.0f, 10.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    const std::vector<float> v = drawn(c);
    ASSERT_EQ(36u, v.size());
    // The middle of the two edges is the route itself, a quarter of the way from x = 0 to x = 1.
    EXPECT_NEAR(0.25f, (worldPosition(v, 0).x + worldPosition(v, 1).x) / 2.0f, 1e-4f);
    // The box covers the old and the new route, each grown by the width.
    const BoundingBox box = c->getRenderObject()->boundingBox();
    // The box does not follow the blend factor: it spans 0 - 0.25 to 1 + 0.25 at any time between
    // the steps.
    EXPECT_NEAR(-0.25f, box.min.x, 1e-6f);
    EXPECT_NEAR(1.25f, box.max.x, 1e-6f);
    EXPECT_NEAR(-0.25f, box.min.y, 1e-6f);
    EXPECT_NEAR(1.25f, box.max.y, 1e-6f);
    c->getEntity()->detach();
}

TEST_F(ChainTest, UnequalSnapshotsDrawTheShorterCount) {
    ChainComponent* c = makeChain();
    route(c, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    step();
    route(c, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}});
    step();
    look({2.0f, -10.0f, 0.0f}, {2.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    // The snapshots hold 3 and 5 points. Blending needs a partner for each point, so 3 are drawn,
    // with two vertices each.
    EXPECT_EQ(6u * 9u, drawn(c).size());
    step();
    // One step later both snapshots hold 5 points.
    EXPECT_EQ(10u * 9u, drawn(c).size());
    c->getEntity()->detach();
}

TEST_F(ChainTest, ResetRouteWaitsForTheStepWhileResetClearsAtOnce) {
    ChainComponent* c = makeChain();
    route(c, {{0, 0, 0}, {1, 0, 0}});
    step();
    look({0.5f, -10.0f, 0.0f}, {0.5f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    c->resetRoute();
    // Two points, two vertices each, nine floats a vertex: 36.
    EXPECT_EQ(36u, drawn(c).size()) << "the snapshots keep their points";
    step();
    EXPECT_EQ(0u, objectsOn(kWorldLayer));

    route(c, {{0, 0, 0}, {1, 0, 0}});
    step();
    ASSERT_EQ(1u, objectsOn(kWorldLayer));
    c->reset();
    EXPECT_TRUE(c->getRoute().empty());
    EXPECT_EQ(0u, c->getState()->currentCount());
    EXPECT_EQ(0u, c->getState()->previousCount());
    // The draw function is called directly here, so it must cope with empty snapshots itself.
    EXPECT_TRUE(drawn(c).empty());
    c->getEntity()->detach();
}

TEST_F(ChainTest, RouteKeepsTwoHundredFiftySixPointsAndWarnsOnce) {
    ChainComponent* c = makeChain();
    LogCapture logs;
    for (int i = 0; i < 300; ++i) c->addRoutePoint(Vector3{static_cast<float>(i) * 0.1f, 0.0f, 0.0f});
    EXPECT_EQ(256u, c->getRoute().size());
    // The point at index 255 is the last one kept, so a full route refuses new points and does not
    // drop its oldest.
    EXPECT_EQ(255.0f * 0.1f, c->getRoute().back().x);
    // 44 points are refused, with one message for all of them.
    EXPECT_EQ(1u, logs.size());
    EXPECT_TRUE(logs.contains("ChainComponent",
                              "Entity: 'chain' Component: 'ribbon': route holds 256 points; further points are refused"));
    step();
    EXPECT_EQ(256u, c->getState()->currentCount());
    look({12.0f, -30.0f, 0.0f}, {12.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    EXPECT_EQ(512u * 9u, drawn(c).size());
    c->getEntity()->detach();
}

// Routes whose tangents or side vectors vanish, and a fade over no distance: every vertex stays
// finite.
TEST_F(ChainTest, DegenerateRoutesGiveFiniteVertices) {
    struct Case {
        const char* name;
        std::vector<Vector3> points;
        bool planar;
        float fadeDistance;
    };
    // In the resting routes no two points differ, so there is no tangent. In the vertical planar
    // segment the tangent is parallel to the plane's normal, and in the end-on one to the view, so
    // their cross product is zero. The last two cases would divide by a distance of 0 or fade
    // backwards.
    const Case cases[] = {
        {"resting route", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, false, 0.5f},
        {"resting planar route", {{1, 1, 1}, {1, 1, 1}}, true, 0.5f},
        {"vertical planar segment", {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}}, true, 0.5f},
        {"segment seen end-on", {{0, 5, 0}, {0, 6, 0}}, false, 0.5f},
        {"repeated middle point", {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}}, false, 0.5f},
        {"fade distance 0", {{0, 0, 0}, {1, 0, 0}}, true, 0.0f},
        {"negative fade distance", {{0, 0, 0}, {1, 0, 0}}, true, -1.0f},
    };
    ChainComponent* c = makeChain();
    property(c, ChainComponent::FadeProperty).boolValue = true;
    look({0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        property(c, ChainComponent::PlanarProperty).boolValue = k.planar;
        property(c, ChainComponent::FadeDistanceProperty).floatValue = k.fadeDistance;
        // Empties the snapshots too. Otherwise the last case's point count could limit this one to
        // the shorter of the two, and the size check below would fail.
        c->reset();
        for (const Vector3& p : k.points) c->addRoutePoint(p);
        step();
        const std::vector<float> v = drawn(c);
        ASSERT_EQ(2 * k.points.size() * 9, v.size());
        for (float f : v) ASSERT_TRUE(std::isfinite(f));
        if (k.fadeDistance <= 0.0f) {
            // The first vertex lies at the route's end, where a working fade would make it 0.
            EXPECT_EQ(1.0f, v[5]) << "no fade";
        }
        // The two edges never collapse onto the route.
        EXPECT_NEAR(0.5f, distance(worldPosition(v, 0), worldPosition(v, 1)), 1e-4f);
    }
    c->getEntity()->detach();
}

TEST_F(ChainTest, WithoutShaderProgramNothingIsSetUp) {
    // Set before the material is made, so its style never gets a program.
    renderer->refusePrograms(true);
    Entity* e = entity("dark");
    material(e, "lit");
    auto* c = add<ChainComponent>(e, "ribbon");
    LogCapture logs;
    e->construct();
    deliver();
    // The style's failure is told once with its files, by the renderer; its drawables add nothing.
    EXPECT_EQ(0u, logs.size());
    EXPECT_TRUE(c->hasError());
    EXPECT_EQ(nullptr, c->getState());
    EXPECT_EQ(nullptr, c->getRenderObject());
    // The route takes points even without state, and reset() returns before it clears them.
    c->addRoutePoint(Vector3{});
    c->reset();
    EXPECT_EQ(1u, c->getRoute().size()) << "reset does nothing without state";
    // The world still steps the entity, so a chain without state must get through a step.
    step();
    e->detach();
    EXPECT_EQ(freeRecords, world->getFreeRenderableCount());
}

// A drawable whose material never arrives is unregistered without having registered.
TEST_F(ChainTest, DeconstructingBeforeRegistrationFreesNothing) {
    Entity* e = entity("early");
    material(e, "lit");
    auto* c = add<ChainComponent>(e);
    e->construct();
    EXPECT_FALSE(c->isRegistered());
    e->detach();
    // The material arrives after the chain has gone and must not register it.
    deliver();
    // Equal, not merely enough: a lost record would lower the count and one given back twice would
    // raise it.
    EXPECT_EQ(freeRecords, world->getFreeRenderableCount());
}

}  // namespace
}  // namespace vell::test
