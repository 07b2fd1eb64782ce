// The skybox and the background control on a recording renderer: the skybox's render object and
// draw sequence, "visible" and its registration failures; the environment record the background
// control sends each frame (defaults, intensity, directions, "enabled", its layer), and teardown of
// entities whose assets are still on their way or whose program failed.

#include "DrawTestSupport.h"

#include "render/LayerEnvironment.h"
#include "render/MaterialCache.h"
#include "gpu/RendererShader.h"

namespace vell::test {
namespace {

class SkyboxTest : public DrawFixture {};

TEST_F(SkyboxTest, AlwaysVisibleObjectDrawsTheCubeWithoutDepthWrites) {
    Entity* e = entity("sky");
    MaterialComponent* m = material(e, "sky");
    auto* sky = add<SkyboxComponent>(e);
    setLayers(sky, {"sky"});
    // Set before construction, and expected below as the render object's sort key.
    property(sky, RenderableComponent::ZOrderProperty).intValue = -5;
    e->construct();
    deliver();
    ASSERT_TRUE(e->isReady());
    RenderableObject* object = sky->getRenderObject();
    ASSERT_NE(nullptr, object);
    EXPECT_EQ(-5, object->sortKey);
    // The skybox uses the shader of the material component on the same entity, which is why the
    // material is added there as well.
    EXPECT_EQ(m->getRendererShader(), object->shader);
    // A zero key goes with the null bindMaterialFn below: the skybox leaves material binding out
    // of the shared path and does it inside its own draw function, as the first recorded call
    // shows.
    EXPECT_EQ(0u, object->materialKey);
    EXPECT_EQ(VisibilityAlways, object->visibilityMode);
    EXPECT_EQ(nullptr, object->functions->bindMaterialFn);
    EXPECT_EQ(1u, objectsOn(kSkyLayer));
    EXPECT_EQ(0u, objectsOn(kWorldLayer));

    // The test binds the shader itself, as the expected draw sequence contains no such step. The
    // clear comes after it to keep the bind out of the comparison.
    object->shader->bind();
    renderer->clearCalls();
    object->functions->drawFn(object);
    // The whole sequence is compared, so order counts: the state is disabled just around the cube
    // and restored before the material is unbound, or later draws would inherit it. The 36
    // vertices are 6 faces of 2 triangles with 3 corners each.
    const std::vector<std::string> expected = {"material bind",    "setMaterialUniforms DrawSky",
                                               "setObjectMatrices DrawSky", "disableState 1",
                                               "drawArrays3D 2 36", "enableState 1",
                                               "material unbind"};
    EXPECT_EQ(expected, renderer->calls());

    // Hiding takes the object out of its layer rather than leaving it there to be skipped.
    change(sky, RenderableComponent::VisibleProperty, [](PropertyValue& v) { v.boolValue = false; });
    EXPECT_EQ(0u, objectsOn(kSkyLayer));
    e->detach();
    EXPECT_EQ(freeRecords, world->getFreeRenderableCount());
}

TEST_F(SkyboxTest, NoMaterialWhenTheProgramFails) {
    // Must come before construction and delivery, during which the program is asked for.
    renderer->refusePrograms(true);
    Entity* e = entity("sky");
    material(e, "sky");
    auto* sky = add<SkyboxComponent>(e, "dome");
    // Started before construction, so a message from any stage of loading would be counted.
    LogCapture logs;
    e->construct();
    deliver();
    // The style's failure is told once with its files, by the renderer; its drawables add nothing.
    EXPECT_EQ(0u, logs.size());
    // The failure stays visible to code through hasError() even though the component logs nothing.
    EXPECT_TRUE(sky->hasError());
    EXPECT_EQ(nullptr, sky->getRenderObject());
    e->detach();
    EXPECT_EQ(freeRecords, world->getFreeRenderableCount());
}

class BackgroundTest : public DrawFixture {
protected:
    // The component is returned unconstructed so that a test can still set properties. Without a
    // layer name the property keeps its default, which leads to the world layer.
    BackgroundControlComponent* background(const char* name, const char* layer = nullptr) {
        Entity* e = bareEntity(name);
        auto* b = add<BackgroundControlComponent>(e);
        if (layer != nullptr) property(b, BackgroundControlComponent::LayerIdProperty).hashId() = HashId(layer);
        return b;
    }
    // Reads the last record that the layer received. It outlives the control that sent it, so
    // tests that expect no record ask hasLayerEnvironment() instead.
    const LayerEnvironment& sent(uint8_t layer) { return world->getLayerSystem()->getLayerEnvironment(layer); }
};

TEST_F(BackgroundTest, DefaultsOnLayerZero) {
    BackgroundControlComponent* b = background("bg");
    b->getEntity()->construct();
    EXPECT_FALSE(world->getLayerSystem()->hasLayerEnvironment(kWorldLayer)) << "sent before rendering";
    // The record goes out during a tick, not at construction, as the check before this one shows.
    ASSERT_TRUE(world->tick(16));
    ASSERT_TRUE(world->getLayerSystem()->hasLayerEnvironment(kWorldLayer));
    const LayerEnvironment& e = sent(kWorldLayer);
    EXPECT_EQ((Vector3{0.1f, 0.1f, 0.1f}), e.colour);
    EXPECT_EQ((Vector3{0.05f, 0.05f, 0.05f}), e.ambient);
    EXPECT_EQ((Vector3{0.1f, 0.1f, 0.0f}), e.ground);
    EXPECT_EQ((Vector3{0.4f, 0.4f, 0.4f}), e.horizon);
    EXPECT_EQ((Vector3{0.2f, 0.2f, 0.2f}), e.sky);
    // The sun is sent as 1 here and as 2 at intensity 2, so the default intensity leaves the
    // colours unscaled.
    EXPECT_EQ((Vector3{1.0f, 1.0f, 1.0f}), e.sun);
    EXPECT_EQ((Vector3{0.0f, 0.0f, 1.0f}), e.skyDirection);
    EXPECT_EQ((Vector3{0.0f, 0.0f, 1.0f}), e.sunDirection);
    EXPECT_EQ(0.0f, e.layerFogStart);
    EXPECT_EQ(16.0f, e.layerFogRange);
    // With the defaults, distance fog begins where the layer fog's range ends: 0 + 16 = 16.
    EXPECT_EQ(16.0f, e.distanceFogStart);
    EXPECT_EQ(96.0f, e.distanceFogRange);
    EXPECT_TRUE(e.fill);
    b->getEntity()->detach();
    EXPECT_TRUE(world->getLayerSystem()->hasLayerEnvironment(kWorldLayer)) << "the layer keeps the last record";
}

TEST_F(BackgroundTest, IntensityAndDirections) {
    // The first three fields are set on the component; the last three are what the record must
    // hold.
    struct Case {
        float intensity;
        Vector3 skyDir, sunDir;
        Vector3 sun, sentSky, sentSun;
    };
    // Directions are sent at unit length: (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8). In the
    // second case intensity 0 turns the colours black but leaves the directions alone, and the
    // zero sky direction has no length to divide by, so up takes its place.
    const Case cases[] = {
        {2.0f, {0.0f, 0.0f, 5.0f}, {3.0f, 0.0f, 4.0f}, {2.0f, 2.0f, 2.0f}, {0.0f, 0.0f, 1.0f}, {0.6f, 0.0f, 0.8f}},
        {0.0f, {0.0f, 0.0f, 0.0f}, {0.0f, -2.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, -1.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        BackgroundControlComponent* b = background("bg", "sky");
        property(b, BackgroundControlComponent::IntensityProperty).floatValue = c.intensity;
        property(b, BackgroundControlComponent::SkyDirProperty).vector3 = c.skyDir;
        property(b, BackgroundControlComponent::SunDirProperty).vector3 = c.sunDir;
        b->getEntity()->construct();
        ASSERT_TRUE(world->tick(16));
        const LayerEnvironment& e = sent(kSkyLayer);
        // The layer still holds the previous case's record, so the second round also shows that a
        // black record is really sent: otherwise the sun would stay at 2.
        EXPECT_EQ(c.sun, e.sun);
        // The default ground colour (0.1, 0.1, 0) times the intensity, so 0.2, 0.2 and 0 in the
        // first case.
        EXPECT_EQ((Vector3{0.1f * c.intensity, 0.1f * c.intensity, 0.0f}), e.ground);
        EXPECT_EQ((Vector3{0.1f * c.intensity, 0.1f * c.intensity, 0.1f * c.intensity}), e.colour);
        EXPECT_EQ(c.sentSky, e.skyDirection) << "a zero direction is sent as up";
        EXPECT_EQ(c.sentSun, e.sunDirection);
        // Removed before the next round, so that two controls never send to the same layer here.
        b->getEntity()->detach();
    }
}

TEST_F(BackgroundTest, DisabledOrMissingLayerSendsNothing) {
    BackgroundControlComponent* off = background("off", "sky");
    property(off, BackgroundControlComponent::EnabledProperty).boolValue = false;
    off->getEntity()->construct();
    // No layer has this name in the configuration, unlike "later" below, which has a name and
    // index but no layer in the running world. Both count as missing.
    BackgroundControlComponent* lost = background("lost", "nowhere");
    lost->getEntity()->construct();
    // Configured but not created in this world.
    engine->getLayerConfig()->setLayer(5, "later", LayerSettings{LayerTypeSimple});
    BackgroundControlComponent* later = background("later", "later");
    later->getEntity()->construct();
    // Capturing starts after construction, so the warnings counted below come from the ticks.
    LogCapture logs;
    // Two ticks, because a warning repeated each frame would show up only from the second one on.
    ASSERT_TRUE(world->tick(16));
    ASSERT_TRUE(world->tick(16));
    EXPECT_FALSE(world->getLayerSystem()->hasLayerEnvironment(kSkyLayer));
    // A control whose layer is missing must not fall back to the world layer.
    EXPECT_FALSE(world->getLayerSystem()->hasLayerEnvironment(kWorldLayer));
    // One warning each for "lost" and "later". The disabled control is silent.
    EXPECT_EQ(2u, logs.size()) << "each missing layer warned once";
    EXPECT_TRUE(logs.contains("BackgroundControlComponent",
                              "Entity: 'lost' Component: 'BackgroundControlComponent': layer 'nowhere' does not "
                              "exist; no environment is sent"));
    off->getEntity()->detach();
    lost->getEntity()->detach();
    later->getEntity()->detach();
}

TEST_F(BackgroundTest, TheLaterCallbackWins) {
    BackgroundControlComponent* first = background("first", "sky");
    property(first, BackgroundControlComponent::ColorProperty).vector3 = Vector3{1.0f, 0.0f, 0.0f};
    BackgroundControlComponent* second = background("second", "sky");
    property(second, BackgroundControlComponent::ColorProperty).vector3 = Vector3{0.0f, 1.0f, 0.0f};
    // Construction order decides the winner: both controls send to the same layer in one tick, and
    // the second record overwrites the first.
    first->getEntity()->construct();
    second->getEntity()->construct();
    ASSERT_TRUE(world->tick(16));
    EXPECT_EQ((Vector3{0.0f, 1.0f, 0.0f}), sent(kSkyLayer).colour);
    // A script's change shows at the next preRender pass.
    property(first, BackgroundControlComponent::EnabledProperty).boolValue = false;
    // Written straight into the property, with no change notice. That is enough because the
    // control reads its properties anew at each pass.
    property(second, BackgroundControlComponent::ColorProperty).vector3 = Vector3{0.0f, 0.0f, 1.0f};
    ASSERT_TRUE(world->tick(16));
    // Blue comes from the second control's new colour; red would mean that the disabled first one
    // still sends.
    EXPECT_EQ((Vector3{0.0f, 0.0f, 1.0f}), sent(kSkyLayer).colour);
    first->getEntity()->detach();
    second->getEntity()->detach();
}

class TeardownTest : public DrawFixture {
protected:
    // An entity with every drawing component, its assets ordered.
    Entity* full(const char* name) {
        // Static mesh and skybox share the entity's one material component, so a loaded entity
        // holds two render records but one cached material.
        Entity* e = entity(name);
        material(e, "lit", "checker");
        mesh(e, "box", false);
        add<StaticMeshComponent>(e);
        add<SkyboxComponent>(e);
        return e;
    }
};

TEST_F(TeardownTest, DeconstructedWhileAssetsAreOnTheirWay) {
    Entity* e = full("early");
    e->construct();
    // Makes sure that the teardown really happens with orders still open; an entity that was
    // already ready would test nothing new.
    EXPECT_FALSE(e->isReady());
    e->detach();
    // The cancelled orders deliver nothing to the deleted components (ASan would see it).
    deliver();
    EXPECT_EQ(freeRecords, world->getFreeRenderableCount());
    // Both caches must be empty too: an order cancelled halfway may not leave a shader or material
    // alive.
    EXPECT_EQ(0u, engine->getMaterialCache()->liveShaderCount());
    EXPECT_EQ(0u, engine->getMaterialCache()->liveMaterialCount());
}

TEST_F(TeardownTest, DeconstructedAfterTheProgramFailed) {
    renderer->refusePrograms(true);
    Entity* e = full("failed");
    e->construct();
    deliver();
    // Ready means that loading has ended, not that it succeeded. A refused program must not keep
    // the entity waiting for ever.
    EXPECT_TRUE(e->isReady());
    e->detach();
    // No record may stay taken, whether or not the drawables got as far as asking for one.
    EXPECT_EQ(freeRecords, world->getFreeRenderableCount());
    EXPECT_EQ(0u, engine->getMaterialCache()->liveShaderCount());
}

TEST_F(TeardownTest, DeconstructedWhenReadyReleasesEverything) {
    Entity* e = full("ready");
    e->construct();
    deliver();
    ASSERT_TRUE(e->isReady());
    // One record for the static mesh and one for the skybox. This also shows that the count moves,
    // which gives the equal counts after detach() their meaning.
    EXPECT_EQ(freeRecords - 2, world->getFreeRenderableCount());
    EXPECT_EQ(1u, engine->getMaterialCache()->liveMaterialCount());
    e->detach();
    EXPECT_EQ(freeRecords, world->getFreeRenderableCount());
    // The last user of the material is gone with the entity, so the cache must let it go as well.
    EXPECT_EQ(0u, engine->getMaterialCache()->liveMaterialCount());
    EXPECT_EQ(0u, objectsOn(kWorldLayer));
}

}  // namespace
}  // namespace vell::test
