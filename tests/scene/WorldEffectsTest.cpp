// The world's billboard batcher and particle manager: made by init, the particle step in every
// fixed step and the frame's factor after preRender, and the batcher around every viewport.

#include "AllocationCounter.h"
#include "../render/CapturingRenderer.h"
#include "WorldTestSupport.h"

#include "render/BillboardBatcher.h"
#include "render/ParticleManager.h"
#include "render/SimpleRenderManager.h"
#include "gpu/RendererMaterial.h"
#include "gpu/RendererShader.h"
#include "scene/LayerSystem.h"
#include "scene/UpdateDispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vell {
namespace {

using test::CapturingRenderer;

class WorldEffectsTest : public test::EngineFixture {
protected:
    WorldEffectsTest() {
        world = World::create();
        WorldSetup setup;
        setup.services = &services;
        setup.renderManagers = &createRenderManager;
        // The callbacks get this back as a void pointer and cast it to CapturingRenderer, so it
        // has to be the address of that exact type and not of a base class.
        setup.viewportCallbacks.user = &renderer;
        setup.viewportCallbacks.beforeViewport = [](void* user, Renderer&) {
            static_cast<CapturingRenderer*>(user)->record("beforeViewport");
        };
        setup.viewportCallbacks.afterViewport = [](void* user, Renderer&) {
            static_cast<CapturingRenderer*>(user)->record("afterViewport");
        };
        // A constructor cannot use the ASSERT macros, because they return from the function. A
        // failed init is therefore reported here, but the test body still runs.
        EXPECT_TRUE(world->init(setup));
    }
    // The world is shut down before it is freed. Both happen in the destructor body, while the
    // renderer member, whose address the viewport callbacks hold, is still alive.
    ~WorldEffectsTest() override {
        world->shutdown();
        World::free(world);
    }

    World* world = nullptr;
    CapturingRenderer renderer;
};

TEST_F(WorldEffectsTest, ParticlesStepInEveryFixedStepAndTakeTheFrameFactor) {
    ParticleManager* particles = world->getParticleManager();
    ASSERT_NE(particles, nullptr);
    ASSERT_NE(world->getBillboardBatcher(), nullptr);

    // The fixedTick callbacks run before the particle step: a callback sees the live count the
    // previous step left.
    struct Seen {
        ParticleSystem* system = nullptr;
        std::vector<uint32_t> liveAtFixedTick;
        std::vector<float> factorAtPreRender;
    } seen;
    ParticleSystemConfig config;
    config.maxParticles = 1000;
    // Equal limits give each particle the same life, long enough that none expires during the
    // test, so the live count only grows.
    config.minLifeTime = config.maxLifeTime = 100.0f;
    seen.system = particles->createSystem(config, nullptr, nullptr);
    ParticleEmitterConfig emitterConfig;
    emitterConfig.particlesPerSecond = 125;  // 2 a 16 ms step
    ParticleEmitter* emitter = seen.system->addEmitter(emitterConfig);
    emitter->enable();
    // The dispatcher keeps the address of seen, a local of this test, so no tick may run once it
    // has gone out of scope.
    world->getUpdateDispatcher()->add(8, TickFixedTick, &seen, [](void* user, const TickEvent*) {
        auto* s = static_cast<Seen*>(user);
        s->liveAtFixedTick.push_back(s->system->liveCount());
    });
    world->getUpdateDispatcher()->add(8, TickPreRender, &seen, [](void* user, const TickEvent*) {
        auto* s = static_cast<Seen*>(user);
        s->factorAtPreRender.push_back(s->system->interpolation());
    });

    // Room is made before the allocation count is read, so the push_back calls inside the ticks
    // cannot allocate and spoil the check for zero.
    seen.liveAtFixedTick.reserve(8);
    seen.factorAtPreRender.reserve(8);
    const uint64_t before = test::allocationCount();
    EXPECT_TRUE(world->tick(40));  // two steps, factor 0.5
    // The 8 ms left over from the first tick plus 16 make 24: one more step, with 8 ms left and a
    // factor of 0.5 again.
    EXPECT_TRUE(world->tick(16));
    EXPECT_EQ(test::allocationCount() - before, 0u);
    // Three steps ran, each adding 125 * 0.016 = 2 particles after its callback, so the callbacks
    // saw 0, 2 and 4 while the final count is 6.
    EXPECT_EQ(seen.liveAtFixedTick, (std::vector<uint32_t>{0, 2, 4}));
    EXPECT_EQ(seen.system->liveCount(), 6u);
    // PreRender callbacks see the factor of the frame before; the particles get it after them.
    EXPECT_EQ(seen.factorAtPreRender, (std::vector<float>{0.0f, 0.5f}));
    EXPECT_EQ(seen.system->interpolation(), 0.5f);

    // A paused system keeps its state and its factor.
    seen.system->pause();
    // The 8 ms left over plus 8 complete another step with nothing remaining. A running system
    // would have gone to 8 particles and a factor of 0.
    EXPECT_TRUE(world->tick(8));
    EXPECT_EQ(seen.system->liveCount(), 6u);
    EXPECT_EQ(seen.system->interpolation(), 0.5f);
}

TEST_F(WorldEffectsTest, BillboardsDrawInTheirLayerAndGoWithTheViewport) {
    LayerSettings simple;
    simple.type = LayerTypeSimple;
    world->getLayerSystem()->createLayer(2, simple);
    ViewportManager* viewports = world->getViewportManager();
    const uint8_t layers[] = {2};
    viewports->createViewport(0);
    viewports->setViewportSize(0, Vector2{64.0f, 32.0f});
    viewports->setViewportLayers(0, layers, 1);
    viewports->setViewportRenderTarget(0, 0, 0, 0);
    // The order is passed without a length, so the end marker has to close it; the layer list
    // above is passed with its count instead.
    const uint8_t order[] = {0, kEndOfIdList};
    viewports->setViewportRenderingOrder(order);

    ShaderProgramDesc desc;
    desc.vertexPartCount = 1;
    desc.vertexParts[0] = "Billboard";
    RendererShader* shader = renderer.createShaderProgram(desc);
    RendererMaterial* material = renderer.createMaterial(*shader);
    BillboardBatcher* batcher = world->getBillboardBatcher();
    BillboardBatchMaterial* batch = batcher->createUnsharedMaterial(material);
    // Quads arrive while the layer's render manager draws; here they are stored before the frame.
    BillboardDesc quad;
    quad.material = batch;
    quad.width = quad.height = 1.0f;
    quad.layer = 2;
    batcher->addBillboard(renderer, quad);

    // Drops whatever the setup recorded, so the comparison covers this one frame.
    renderer.clearCalls();
    world->render(renderer, renderer);
    // The quad is drawn after the target is bound and before afterViewport. The changes made for
    // it are undone by then: state 0, blend mode 3, state 2, the material and the program.
    const std::vector<std::string> expected = {
        "beforeViewport", "setViewport 64x32", "bindTarget 0 0 0,0,0,0", "disableState 5",
        "enableState 0", "setBlendMode 3", "bind Billboard", "setMaterialUniforms Billboard", "material bind",
        "disableState 2", "drawElements3D 2 6", "enableState 2", "material unbind", "clearCurrentProgram", "resetBlendMode 3",
        "disableState 0", "afterViewport"};
    EXPECT_EQ(renderer.calls(), expected);
    // Every bucket is free again after the frame, so the stored quad is not kept for the next one.
    EXPECT_EQ(batcher->freeBucketCount(), kBillboardBucketCount);

    // Teardown runs in reverse order of creation: the batch was made from the material and the
    // material from the shader. The test itself owns and deletes the last two.
    batcher->releaseMaterial(batch);
    delete material;
    delete shader;
}

}  // namespace
}  // namespace vell
