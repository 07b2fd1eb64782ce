/*
 * Drives real camera components through a world's own render pass and checks what reaches a
 * recording renderer. The fixture builds the core context, component manager, entity context and
 * world by hand, then gives the world one simple layer and one 640 by 480 viewport. The tests add
 * camera entities by path, bind a camera to viewport 0 and render, then compare the recorded
 * viewport with glm's matrices or read the recorded calls. Teardown runs in the reverse order of
 * setup, so the world goes before the entities and types it uses.
 */
#include "CameraTestSupport.h"
#include "RecordingRenderer.h"

#include "render/SimpleRenderManager.h"
#include "scene/LayerSystem.h"
#include "scene/SceneServices.h"
#include "scene/ViewportCamera.h"
#include "scene/ViewportManager.h"
#include "scene/World.h"

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>

namespace vell {
namespace {

// Real camera components in a real world, drawn by its render pass into a recording renderer.
class CameraWorldTest : public ::testing::Test {
protected:
    CameraWorldTest() {
        core = CoreContext::create(CoreContextDesc{}, 0);
        components = ComponentManager::create(core);
        SpatialComponent::registerType(*components);
        CameraComponent::registerType(*components);
        LookAtComponent::registerType(*components);
        entities = EntityContext::create(core, nullptr, components);
        services.core = core;
        services.entities = entities;
        services.screenWidth = 640.0f;
        services.screenHeight = 480.0f;
        world = World::create();
        // The world is given a pointer to services, so its fields are filled in before init; as a
        // fixture member it outlives the world, which the destructor body frees.
        WorldSetup setup;
        setup.services = &services;
        setup.renderManagers = &createRenderManager;
        setup.cameraOf = &CameraComponent::cameraOf;
        EXPECT_TRUE(world->init(setup));

        LayerSettings simple;
        simple.type = LayerTypeSimple;
        world->getLayerSystem()->createLayer(0, simple);
        ViewportManager* viewports = world->getViewportManager();
        const uint8_t layers[] = {0};
        viewports->createViewport(0);
        viewports->setViewportSize(0, Vector2(640.0f, 480.0f));
        viewports->setViewportLayers(0, layers, 1);
        viewports->setViewportRenderTarget(0, 0, 0, 0);
        // This list carries no count: kEndOfIdList ends it, so viewport 0 is the only one drawn.
        const uint8_t order[] = {0, kEndOfIdList};
        viewports->setViewportRenderingOrder(order);
    }
    ~CameraWorldTest() override {
        world->shutdown();
        World::free(world);
        EntityContext::destroy(entities);
        ComponentManager::destroy(components);
        CoreContext::destroy(core);
    }

    // A constructed camera entity at the path scene-root/camera-root/name.
    CameraComponent* addCamera(const char* name, const Vector3& position) {
        Entity* parent = world->getRootEntity();
        // Walks down from the root and creates a level only where it is absent: the first camera
        // makes scene-root and camera-root, a second one finds both by their hashed names.
        for (const char* level : {"scene-root", "camera-root"}) {
            Entity* next = parent->getChildById(hashName(level));
            if (next == nullptr) {
                next = entities->createEntity(level);
                next->attachTo(parent);
            }
            parent = next;
        }
        Entity* e = entities->createEntity(name);
        e->attachTo(parent);
        auto* s = static_cast<SpatialComponent*>(components->createComponent(e, SpatialComponent::typeId(), nullptr));
        e->addComponent(s);
        // The entity is attached and placed before the camera component is created and before
        // construct() runs, so both find it at its position already.
        s->resetWorldPosition(position);
        auto* c = static_cast<CameraComponent*>(components->createComponent(e, CameraComponent::typeId(), nullptr));
        e->addComponent(c);
        EXPECT_TRUE(e->construct());
        return c;
    }

    CoreContext* core = nullptr;
    ComponentManager* components = nullptr;
    EntityContext* entities = nullptr;
    SceneServices services;
    World* world = nullptr;
    test::RecordingRenderer renderer;
};

TEST_F(CameraWorldTest, ViewportsAndTheShadowViewAreFilledByTheCameras) {
    CameraComponent* main = addCamera("main", {0, -10, 2});
    world->getViewportManager()->setViewportCamera(0, main->getCamera());
    world->tick(16);
    world->render(renderer, renderer);
    const Viewport& drawn = renderer.getViewport();
    EXPECT_EQ(640.0f, drawn.width);
    // The test sets no lens values, so the field of view of 60 degrees (about 1.047 radians) and
    // the planes at 0.1 and 500 are what an unconfigured camera uses; the aspect is 640 / 480 =
    // 1.333.
    test::expectMatrixNear(glm::perspectiveRH_NO(60.0f * 3.14159265f / 180.0f, 640.0f / 480.0f, 0.1f, 500.0f),
                           drawn.projection);
    // An unrotated camera looks along +Y with Z up, so from (0, -10, 2) the point (0, -9, 2) lies
    // one unit straight ahead.
    test::expectMatrixNear(glm::lookAtRH(glm::vec3(0, -10, 2), glm::vec3(0, -9, 2), glm::vec3(0, 0, 1)), drawn.view);

    // The own viewport takes the screen from the world.
    main->updateViewportRenderState();
    EXPECT_EQ(480.0f, main->getViewport().height);

    addCamera("shadow-camera", {0, 0, 40});
    // Drops the calls of the first render, so that front() below is the opening call of the pass
    // that has a shadow camera.
    renderer.clearCalls();
    world->render(renderer, renderer);
    EXPECT_EQ("setShadowMatrix 0", renderer.calls().front());
}

// The render after a camera is deleted must not fill its viewport through the freed record.
TEST_F(CameraWorldTest, ADeletedCameraLeavesItsViewport) {
    CameraComponent* main = addCamera("main", {0, -10, 2});
    world->getViewportManager()->setViewportCamera(0, main->getCamera());
    world->render(renderer, renderer);

    // Marking only queues the entity. After the tick main points to a deleted component, so the
    // checks go through the viewport manager instead.
    main->getEntity()->markForDeletion();
    world->tick(16);  // the destroy list runs at the end of the tick
    EXPECT_EQ(nullptr, world->getViewportManager()->getViewportCamera(0));
    world->render(renderer, renderer);
}

}  // namespace
}  // namespace vell
