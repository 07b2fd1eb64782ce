/*
 * Checks the LayerSystem, which gives each layer a render manager and passes objects on to it. The
 * free helpers take a bit mask in which bit n stands for layer n, while the methods take the id
 * itself. Using a layer that doesn't exist is fatal, but hasLayer and renderLayer answer false
 * instead. Other tests cover which manager a layer type gets, and what survives when a layer's
 * environment is set or the layer is created again.
 */
#include "RenderPassTestSupport.h"

#include "render/LayerEnvironment.h"
#include "render/OctreeRenderManager.h"
#include "render/SimpleRenderManager.h"
#include "scene/BackgroundSettings.h"

namespace vell {
namespace {

using test::Calls;
using test::DrawnObject;
using LayerSystemTest = test::RenderPassFixture;

TEST_F(LayerSystemTest, LayerOperationsNeedAnExistingLayer) {
    createGameLayers();
    DrawnObject a(renderer_, "a");
    addRenderableToLayers(*layers_, 0, &a.object);  // changes no layer
    // The mask is 1 + 4 = 5, so the object goes into layers 0 and 2.
    addRenderableToLayers(*layers_, (1 << 0) | (1 << 2), &a.object);
    // static_cast checks nothing: this relies on createGameLayers giving layers 0 and 2 a simple
    // manager.
    EXPECT_EQ(1u, static_cast<SimpleRenderManager*>(layers_->getRenderManager(0))->objectCount());
    removeRenderableFromLayers(*layers_, 1 << 0, &a.object);
    EXPECT_EQ(0u, static_cast<SimpleRenderManager*>(layers_->getRenderManager(0))->objectCount());
    // Empties the layer but keeps its manager, which is still asked for its count on the next
    // line.
    layers_->cleanupLayer(2);
    EXPECT_EQ(0u, static_cast<SimpleRenderManager*>(layers_->getRenderManager(2))->objectCount());
    removeRenderableFromLayers(*layers_, 1 << 2, &a.object);  // after cleanup, harmless

    const char* const missing = "Layer doesn't exist: 5";
    // The mask here is 32, yet the message must name layer 5, the id that the bit stands for.
    EXPECT_FATAL(addRenderableToLayers(*layers_, 1 << 5, &a.object), missing);
    EXPECT_FATAL(updateRenderableInLayers(*layers_, 1 << 5, &a.object), missing);
    EXPECT_FATAL(layers_->cleanupLayer(5), missing);
    EXPECT_FATAL(layers_->setLayerClears(5, true, true), missing);
    EXPECT_FATAL(layers_->setLayerScissorsEnabled(5, true), missing);
    EXPECT_FATAL(layers_->setLayerEnvironment(5, nullptr), missing);
    EXPECT_FATAL(layers_->getRenderManager(40), "Layer doesn't exist: 40");
    EXPECT_FALSE(layers_->hasLayer(5));
    EXPECT_FALSE(layers_->hasLayer(255));
    Viewport view;
    ViewportRenderTarget end;
    // 40 is beyond the 32 ids a layer configuration can hold, 5 is merely unused. Both must return
    // before the renderer gets any call.
    EXPECT_FALSE(layers_->renderLayer(renderer_, renderer_, 40, view, &end));
    EXPECT_FALSE(layers_->renderLayer(renderer_, renderer_, 5, view, &end));
    EXPECT_EQ(Calls{}, renderer_.calls());

    // The same function with the same null user pointer is added again and again, and each time
    // takes up a place. One more than the limit is fatal and not silently dropped.
    for (uint32_t i = 0; i < kMaxLayerRenderCallbacks; ++i) layers_->addRenderCallback(nullptr, [](void*, Renderer&, uint8_t) {});
    EXPECT_FATAL(layers_->addRenderCallback(nullptr, [](void*, Renderer&, uint8_t) {}), "Too many layer render callbacks");
}

// With the engine's factory an "octree" layer gets the octree manager over half its world size,
// and says nothing about it.
TEST(LayerSystemFactoryTest, OctreeLayersGetTheOctreeManagerOverHalfTheirWorldSize) {
    test::LogCapture capture;
    // Uses the real factory and no fixture, so the test has to destroy the system itself.
    LayerSystem* layers = LayerSystem::create(&createRenderManager);
    LayerSettings octree;
    octree.type = LayerTypeOctree;
    octree.worldSize = 1024.0f;
    octree.minNodeSize = 8.0f;
    layers->createLayer(1, octree);
    LayerSettings simple;
    simple.type = LayerTypeSimple;
    layers->createLayer(2, simple);
    // dynamic_cast gives null for any other manager type, and the assert stops the test before the
    // pointer is used.
    auto* manager = dynamic_cast<OctreeRenderManager*>(layers->getRenderManager(1));
    ASSERT_NE(nullptr, manager);
    // A world 1024 wide reaches 512 to each side of its centre. The minimum node size is handed on
    // without halving.
    EXPECT_EQ(Vector3(512, 512, 512), manager->halfExtents());
    EXPECT_EQ(8.0f, manager->minNodeSize());
    EXPECT_NE(nullptr, dynamic_cast<SimpleRenderManager*>(layers->getRenderManager(2)));
    EXPECT_EQ(0u, capture.size());
    LayerSystem::destroy(layers);
}

TEST_F(LayerSystemTest, LayersKeepTheirSettings) {
    createGameLayers();
    // Every layer starts with the default environment, not handed to the renderer.
    LayerEnvironment defaults;
    // Builds a temporary from defaults that is gone by the end of the line. With round brackets
    // this would be read as declaring a second variable called defaults.
    BackgroundSettings{defaults};
    EXPECT_FALSE(layers_->hasLayerEnvironment(1));
    EXPECT_EQ(defaults.distanceFogRange, layers_->getLayerEnvironment(1).distanceFogRange);
    LayerEnvironment dark = defaults;
    dark.colour = kVector3Zero;
    layers_->setLayerEnvironment(1, &dark);
    layers_->setLayerEnvironment(1, nullptr);  // stops handing it over, keeps the values
    EXPECT_FALSE(layers_->hasLayerEnvironment(1));
    EXPECT_EQ(kVector3Zero, layers_->getLayerEnvironment(1).colour);

    // Re-creating a layer replaces its manager (and its objects) and its settings.
    DrawnObject a(renderer_, "a");
    addRenderableToLayers(*layers_, 1 << 1, &a.object);
    layerIds_ = {1};
    LayerSettings simple;
    simple.type = LayerTypeSimple;
    layers_->createLayer(1, simple);
    EXPECT_EQ(0u, static_cast<SimpleRenderManager*>(layers_->getRenderManager(1))->objectCount());
    // A type without a manager leaves the layer absent.
    layers_->createLayer(1, LayerSettings{});
    // Creating a layer with default settings over an existing one thus acts as a removal.
    EXPECT_FALSE(layers_->hasLayer(1));
    layers_->destroyLayers();
    // The system itself outlives its layers and can still be asked about them.
    EXPECT_FALSE(layers_->hasLayer(0));
}

}  // namespace
}  // namespace vell
