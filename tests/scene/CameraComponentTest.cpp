/*
 * Checks how a camera component turns its entity's transform and its own properties into the
 * projection and view of a viewport, with glm as the independent reference. Construction creates a
 * camera record that viewports point to, and the record's fill functions write the matrices;
 * taking the component away has to clear those pointers again. Values exist as previous, current
 * and render copies, which fixed steps and frames move along for animated cameras. Later fixtures
 * build on this to place a shadow camera from a main camera, and to run cameras inside a complete
 * world that renders into a recording renderer.
 */
#include "CameraTestSupport.h"
#include "RecordingRenderer.h"

#include "core/Hash.h"
#include "render/SimpleRenderManager.h"
#include "render/Viewport.h"
#include "scene/LayerSystem.h"
#include "scene/SceneServices.h"
#include "scene/ViewportCamera.h"
#include "scene/ViewportManager.h"
#include "scene/World.h"

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/ext/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

namespace vell {
namespace {

using test::expectMatrixNear;
using test::expectNear;
using test::toGlm;

// Radians per degree: the component's field of view is in degrees while glm expects radians, so 60
// becomes about 1.047.
constexpr float kDegrees = 3.14159265f / 180.0f;

glm::mat3 rotationOf(const Quaternion& q) { return glm::mat3_cast(toGlm(q)); }

// The view glm builds for an eye looking along rotation × +y with rotation × +z up.
glm::mat4 expectedView(const Vector3& eye, const glm::mat3& rotation) {
    // lookAtRH takes a point to look at and not a direction, so the turned forward axis is added
    // to the eye.
    return glm::lookAtRH(toGlm(eye), toGlm(eye) + rotation * glm::vec3(0, 1, 0), rotation * glm::vec3(0, 0, 1));
}

// The fills derive the aspect ratio, or the orthographic extent, from the viewport's size, so a
// size has to be set before a camera fills it.
Viewport screen(float width, float height) {
    Viewport v;
    v.reset();
    v.initSimple({width, height});
    return v;
}

class CameraComponentTest : public test::CameraFixture {
protected:
    // Writes the property in place, without the component's setters. The tests do this before
    // construct(), so the component starts with the value.
    void setFloat(CameraComponent* c, uint32_t index, float value) {
        c->getMutableProperties().mutableValue(index).floatValue = value;
    }
    void setBool(CameraComponent* c, uint32_t index, bool value) {
        c->getMutableProperties().mutableValue(index).boolValue = value;
    }
};

TEST_F(CameraComponentTest, DefaultsToAStillPerspectiveCamera) {
    Entity* e = placed("cam", {0, 0, 0});
    CameraComponent* c = camera(e);
    // The record exists only between construction and removal, so getCamera() is null on both
    // sides of that span.
    EXPECT_EQ(nullptr, c->getCamera());
    ASSERT_TRUE(e->construct());

    const CameraComponent::Values& v = c->getCurrentValues();
    EXPECT_EQ(60.0f, v.fov);
    EXPECT_FLOAT_EQ(0.1f, v.near);
    EXPECT_EQ(500.0f, v.far);
    EXPECT_EQ(v.fov, c->getRenderValues().fov);
    // A camera that is not animated registers for neither tick and costs nothing per step or
    // frame.
    EXPECT_EQ(nullptr, c->getTickRegistration(TickFixedTick));
    EXPECT_EQ(nullptr, c->getTickRegistration(TickPreRender));
    EXPECT_STREQ("camera", c->getTypeName());
    EXPECT_STREQ("CameraComponent", c->getClassName());

    ViewportCamera* record = c->getCamera();
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(c, record->owner);
    // The record's type id is the hash of the type name "camera", not of the class name.
    EXPECT_EQ(hashName("camera"), record->typeId);
    Viewport view = screen(800, 600);
    record->fillRenderState(record, &view);
    expectMatrixNear(glm::perspectiveRH_NO(60.0f * kDegrees, 800.0f / 600.0f, 0.1f, 500.0f), view.projection);

    // Detaching drops the parent's reference. The extra one keeps the entity and its component
    // alive long enough to ask for the record afterwards.
    e->retain();
    e->detach();
    EXPECT_EQ(nullptr, c->getCamera());
    e->release();
}

// Projection and view from the entity's transform, for both fills, against glm.
TEST_F(CameraComponentTest, FillsAgreeWithGlm) {
    struct Case {
        float fov, near, far;
        bool ortho;
        float width, height;
        Vector3 position;
        Quaternion rotation;
    };
    // A quarter turn about z makes the camera look along −x. The tilted rotation mixes all three
    // axes, so a swapped axis or a transposed matrix cannot go unnoticed.
    const Quaternion quarterZ = quaternionFromAxisAngle(kVector3UnitZ, 0.5f * 3.14159265f);
    const Quaternion tilted = normalise(Quaternion{0.3f, -0.2f, 0.5f, 0.8f});
    const Case cases[] = {
        {60, 0.1f, 500, false, 800, 600, {0, 0, 0}, kQuaternionIdentity},
        {45, 1, 256, false, 1280, 720, {3, -4, 2}, quarterZ},
        {90, 0.5f, 50, false, 600, 800, {-10, 2, 7}, tilted},
        {2, 0.1f, 500, true, 800, 600, {0, 0, 0}, kQuaternionIdentity},  // spans 400 × 300 units
        {40, -256, 256, true, 1024, 768, {5, 5, 20}, tilted},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.fov);
        Entity* e = placed("cam", k.position, k.rotation);
        CameraComponent* c = camera(e);
        setFloat(c, CameraComponent::FovProperty, k.fov);
        setFloat(c, CameraComponent::NearProperty, k.near);
        setFloat(c, CameraComponent::FarProperty, k.far);
        setBool(c, CameraComponent::OrthoProperty, k.ortho);
        ASSERT_TRUE(e->construct());
        frame(0.0f);

        // For an orthographic camera the fov property means pixels per world unit. With fov 2 on
        // an 800 × 600 screen the bounds are ±0.5 · 800 / 2 = ±200 across and ±150 upwards. Its
        // near plane may also be negative, as in the last case.
        const glm::mat4 projection =
            k.ortho ? glm::orthoRH_NO(-0.5f * k.width / k.fov, 0.5f * k.width / k.fov, -0.5f * k.height / k.fov,
                                      0.5f * k.height / k.fov, k.near, k.far)
                    : glm::perspectiveRH_NO(k.fov * kDegrees, k.width / k.height, k.near, k.far);
        const glm::mat4 view = expectedView(k.position, rotationOf(k.rotation));
        // Nothing moves after construction, so the render fill and the world fill must give the
        // same matrices.
        for (const auto fill : {c->getCamera()->fillRenderState, c->getCamera()->fillWorldState}) {
            Viewport v = screen(k.width, k.height);
            fill(c->getCamera(), &v);
            expectMatrixNear(projection, v.projection);
            expectMatrixNear(view, v.view, 1e-4f);
            expectNear(k.position, v.eyePosition);
        }
        e->detach();
    }
}

TEST_F(CameraComponentTest, LookAtRotationIsAppliedAfterTheEntityRotation) {
    // This axis is not parallel to the entity's turn about z, so the two rotations do not commute
    // and the wrong order of multiplication gives a different view.
    const Quaternion look = quaternionFromAxisAngle(normalise(Vector3{1, 0, 1}), 0.7f);
    for (const Quaternion& turn : {kQuaternionIdentity, quaternionFromAxisAngle(kVector3UnitZ, 0.5f * 3.14159265f)}) {
        Entity* e = placed("cam", {1, 2, 3}, turn);
        CameraComponent* c = camera(e);
        // The look-at has no target here, which leaves its rotation property as the only thing it
        // adds to the view.
        LookAtComponent* l = lookAt(e, nullptr);
        l->getMutableProperties().mutableValue(LookAtComponent::LookAtRotationProperty).quaternion = look;
        ASSERT_TRUE(e->construct());
        frame(0.0f);
        EXPECT_EQ(l, c->getLookAt());

        Viewport v = screen(800, 600);
        c->fillWorldState(v);
        expectMatrixNear(expectedView({1, 2, 3}, rotationOf(turn) * rotationOf(look)), v.view, 1e-4f);

        // A look-at removed from the entity is no longer read.
        e->removeComponent(l);
        // No frame runs between the removal and this fill, so the camera has to notice the missing
        // look-at by itself and fall back to the entity's rotation.
        c->fillRenderState(v);
        expectMatrixNear(expectedView({1, 2, 3}, rotationOf(turn)), v.view, 1e-4f);
        e->detach();
    }
}

TEST_F(CameraComponentTest, AnimatedCamerasBlendBetweenFixedSteps) {
    struct Case {
        bool animated;
        float alpha;
        float drawnAfterSet;   // fov drawn in the frame after a step that set 90
        float drawnAfterStep;  // fov drawn after the next step
    };
    // The drawn value is previous + (current − previous) · alpha. From 60 to 90 with alpha 0.25
    // that is 60 + 30 · 0.25 = 67.5, and with 0.5 it is 75. Without animation nothing carries the
    // new value over and 60 is still drawn.
    const Case cases[] = {{true, 0.25f, 67.5f, 90.0f}, {true, 0.5f, 75.0f, 90.0f}, {false, 0.5f, 60.0f, 60.0f}};
    UpdateDispatcher* dispatcher = world.getUpdateDispatcher();
    for (const Case& k : cases) {
        Entity* e = placed("cam", {0, 0, 0});
        CameraComponent* c = camera(e);
        setBool(c, CameraComponent::AnimatedProperty, k.animated);
        ASSERT_TRUE(e->construct());
        EXPECT_EQ(k.animated, c->getTickRegistration(TickPreRender) != nullptr);

        // The step comes before the setters on purpose: it leaves the previous values at the
        // defaults, so the frame has two different ends to blend between.
        dispatcher->dispatchFixedTick(16);
        c->setFov(90.0f);  // a script in the same step, after the camera's early tick
        c->setFar(1000.0f);
        frame(k.alpha);
        EXPECT_FLOAT_EQ(k.drawnAfterSet, c->getRenderValues().fov);
        // The far plane blends in the same way, from 500 towards 1000: 625 at alpha 0.25 and 750
        // at 0.5.
        EXPECT_FLOAT_EQ(k.animated ? 500.0f + 500.0f * k.alpha : 500.0f, c->getRenderValues().far);
        EXPECT_EQ(90.0f, c->getFov());

        // This step makes 90 the previous value as well. Both ends are now equal and alpha no
        // longer matters.
        dispatcher->dispatchFixedTick(16);
        frame(k.alpha);
        EXPECT_FLOAT_EQ(k.drawnAfterStep, c->getRenderValues().fov);

        // A reset writes the previous and render values along with the current one, so a cut to a
        // new field of view shows at once and no later frame blends from 90. It also reaches the
        // drawn value of a camera that is not animated.
        c->resetFov(30.0f);
        EXPECT_EQ(30.0f, c->getPreviousValues().fov);
        EXPECT_EQ(30.0f, c->getRenderValues().fov);
        frame(k.alpha);
        EXPECT_FLOAT_EQ(30.0f, c->getRenderValues().fov);
        e->detach();
    }
}

// The missing spatial is reported through the log and the record stays null, so code that asks for
// a camera's record has to be ready for null.
TEST_F(CameraComponentTest, WithoutASpatialThereIsNoCameraRecord) {
    test::LogCapture logs;
    Entity* e = child(root, "bare");
    CameraComponent* c = camera(e);
    e->construct();
    EXPECT_TRUE(logs.contains(
        "Component", "Entity: 'bare' Component: 'CameraComponent': Spatial component required for CameraComponent"));
    EXPECT_EQ(nullptr, c->getCamera());
    e->detach();
}

// A viewport must not keep the record of a camera that is gone: the next render would fill the
// view through freed memory.
TEST_F(CameraComponentTest, UnregisteringTakesTheCameraOutOfEveryViewport) {
    ViewportManager* viewports = ViewportManager::create(*core);
    // The component reaches the viewports through this pointer when it unregisters, so it has to
    // be set before the cameras go away.
    world.viewports = viewports;
    for (uint8_t id : {0, 1, 2}) viewports->createViewport(id);

    Entity* kept = placed("kept", {0, 0, 0});
    CameraComponent* keptCamera = camera(kept);
    Entity* gone = placed("gone", {0, 0, 0});
    CameraComponent* goneCamera = camera(gone);
    ASSERT_TRUE(kept->construct());
    ASSERT_TRUE(gone->construct());
    // The camera to be removed sits in viewports 0 and 2 with another one between them. A search
    // that stops at the first match, or clears every viewport, fails the checks below.
    viewports->setViewportCamera(0, goneCamera->getCamera());
    viewports->setViewportCamera(1, keptCamera->getCamera());
    viewports->setViewportCamera(2, goneCamera->getCamera());

    gone->detach();  // deconstructs, then the parent's link (the last reference) goes
    EXPECT_EQ(nullptr, viewports->getViewportCamera(0));
    EXPECT_EQ(keptCamera->getCamera(), viewports->getViewportCamera(1));
    EXPECT_EQ(nullptr, viewports->getViewportCamera(2));

    // Removing only the component does the same.
    kept->removeComponent(keptCamera);
    EXPECT_EQ(nullptr, viewports->getViewportCamera(1));

    kept->detach();
    // Taken back before the manager is destroyed, so nothing torn down later follows a dangling
    // pointer.
    world.viewports = nullptr;
    ViewportManager::destroy(viewports);
}

TEST_F(CameraComponentTest, OwnViewportTurnsScreenPositionsIntoRaysAndBack) {
    // A 1024 × 768 screen with a pixel scale of 2; the component's viewport then reports a scale
    // factor of 0.5.
    world.screen = {{1024.0f, 768.0f}, 2.0f, 0};
    Entity* e = placed("cam", {2, -5, 3}, quaternionFromAxisAngle(kVector3UnitZ, 0.3f));
    CameraComponent* c = camera(e);
    ASSERT_TRUE(e->construct());
    frame(0.0f);
    // The conversions below use the component's own viewport, which holds this camera's state only
    // after the update.
    c->updateViewportWorldState();
    EXPECT_EQ(1024.0f, c->getViewport().width);
    EXPECT_EQ(2.0f, c->getViewport().pixelScale);
    EXPECT_EQ(0.5f, c->getViewport().scaleFactor);

    const Vector3 point{4, 12, 5};
    Vector2 screenPos;
    ASSERT_TRUE(c->getScreenPos(point, screenPos));
    Vector3 origin, direction;
    c->getRayAtScreenPos(screenPos, origin, direction);
    // The ray through the point's screen position passes through the point.
    const Vector3 toPoint = point - origin;
    // The ray may start at any point along its line, so only directions are compared: the one from
    // the origin to the point, normalised, against the returned unit vector.
    expectNear(normalise(toPoint), direction, 1e-3f);

    // The offset from the eye is (0, −15, 0), against a view direction of about (−0.30, 0.96, 0).
    // A point behind the eye has no screen position and the call returns false.
    EXPECT_FALSE(c->getScreenPos({2, -20, 3}, screenPos));  // behind the camera
    e->detach();
}

// Builds the two cameras, each with a look-at on its own target entity, that updateShadowSetup
// works on. The shadow camera starts at (0, 0, 50), a place the tests can recognise as untouched.
class ShadowSetupTest : public CameraComponentTest {
protected:
    // A main camera at eye looking at a target, and a shadow camera looking at its own target.
    void build(const Vector3& eye, const Vector3& target, float shadowFov) {
        placed("main-target", target);
        Entity* m = placed("main", eye);
        main = camera(m);
        lookAt(m, "^/main-target");
        shadowTarget = placed("shadow-target", {0, 0, 0});
        shadowEntity = placed("shadow", {0, 0, 50});
        shadow = camera(shadowEntity);
        setFloat(shadow, CameraComponent::FovProperty, shadowFov);
        lookAt(shadowEntity, "^/shadow-target");
        // Constructing from the root comes last, when the targets named in the look-at paths and
        // all components are in place.
        ASSERT_TRUE(root->construct());
    }

    CameraComponent* main = nullptr;
    CameraComponent* shadow = nullptr;
    Entity* shadowEntity = nullptr;
    Entity* shadowTarget = nullptr;
};

TEST_F(ShadowSetupTest, PlacesTheShadowCameraAboveTheGroundAheadOfTheMainCamera) {
    build({0, 0, 10}, {10, 0, 0}, 45.0f);
    ASSERT_TRUE(CameraComponent::updateShadowSetup(*shadow, *main, {0, 0, 1}, 100.0f));
    // The main camera stands above (0, 0) and looks towards +x, so the shadow target lands on the
    // ground one unit ahead, at (1, 0, 0).
    expectNear({1, 0, 0}, shadowTarget->getSpatial()->getWorldPosition());
    expectNear({1, 0, 41}, shadowEntity->getSpatial()->getWorldPosition());
    EXPECT_EQ(1.0f, shadow->getCurrentValues().near);
    EXPECT_EQ(256.0f, shadow->getCurrentValues().far);
    // The new planes go into the current values only, and the render values keep the default of
    // 0.1.
    EXPECT_FLOAT_EQ(0.1f, shadow->getRenderValues().near);  // set, not reset

    // A slanted light: the camera stands on the light's line through the ground point.
    const Vector3 d = normalise(Vector3{0, 0.6f, 0.8f});
    ASSERT_TRUE(CameraComponent::updateShadowSetup(*shadow, *main, d, 100.0f));
    // The distance grows as the light gets flatter, which keeps the camera about 40 units up. Here
    // d.z is 0.8, so it stands 40 / 0.8 + 1 = 51 units along the light, at (1, 30.6, 40.8). With
    // vertical light the same sum gives the 41 above.
    expectNear(Vector3{1, 0, 0} + d * (40.0f / d.z + 1.0f), shadowEntity->getSpatial()->getWorldPosition(), 1e-4f);
}

TEST_F(ShadowSetupTest, RefusesPlacementsThatAreNotFinite) {
    struct Case {
        Vector3 eye, target, light;
        float shadowFov;
    };
    // In the first case the light's z is 0, so the distance 40 / d.z has no finite value. In the
    // next two the view has no horizontal part, so there is no direction ahead of the camera to
    // place the target in.
    const Case cases[] = {
        {{0, 0, 10}, {10, 0, 0}, {1, 0, 0}, 45},  // light along the ground
        {{0, 0, 10}, {0, 0, 0}, {0, 0, 1}, 45},   // main camera looking straight down
        {{3, 3, 10}, {3, 3, 10}, {0, 0, 1}, 45},  // main camera on its target
        {{0, 0, 10}, {10, 0, 0}, {0, 0, 1}, 0},   // no shadow field of view
    };
    for (const Case& k : cases) {
        build(k.eye, k.target, k.shadowFov);
        // The capture starts after build(), so the count covers only what the refused setup logs:
        // exactly one message.
        test::LogCapture logs;
        EXPECT_FALSE(CameraComponent::updateShadowSetup(*shadow, *main, k.light, 100.0f));
        EXPECT_EQ(1u, logs.size());
        // A refusal must leave no partial result: the shadow camera keeps its position and its
        // near plane.
        expectNear({0, 0, 50}, shadowEntity->getSpatial()->getWorldPosition());
        EXPECT_FLOAT_EQ(0.1f, shadow->getCurrentValues().near);
        while (root->getNumChildren() != 0) root->getChildByIndex(0)->detach();
    }
}

// Only the shadow camera gets a look-at, so the fatal message has to name the main camera's
// entity. Unlike a placement that is not finite, a missing look-at is fatal and does not return
// false.
TEST_F(ShadowSetupTest, BothCamerasNeedALookAt) {
    Entity* m = placed("main", {0, 0, 10});
    CameraComponent* mainCamera = camera(m);
    Entity* s = placed("shadow", {0, 0, 50});
    CameraComponent* shadowCamera = camera(s);
    lookAt(s, nullptr);
    ASSERT_TRUE(root->construct());
    EXPECT_FATAL(CameraComponent::updateShadowSetup(*shadowCamera, *mainCamera, {0, 0, 1}, 100.0f),
                 "Component type 'look-at' requested for entity 'main'");
}

// Real camera components in a real world, drawn by its render pass into a recording renderer.
class CameraComponentInAWorldTest : public ::testing::Test {
protected:
    // The order follows the dependencies: the core first, then the component types, then the
    // entity context that uses them, and the world last because its setup takes the services. The
    // world gets one simple layer and one viewport of 640 × 480 that shows it.
    CameraComponentInAWorldTest() {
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
        // The order is passed without a length, so the end mark has to stay the last entry.
        const uint8_t order[] = {0, kEndOfIdList};
        viewports->setViewportRenderingOrder(order);
    }
    ~CameraComponentInAWorldTest() override {
        // Takes everything down in the reverse order of construction, the world first because it
        // still uses the contexts below it.
        world->shutdown();
        World::free(world);
        EntityContext::destroy(entities);
        ComponentManager::destroy(components);
        CoreContext::destroy(core);
    }

    // A constructed camera entity at the path scene-root/camera-root/name.
    CameraComponent* addCamera(const char* name, const Vector3& position) {
        Entity* parent = world->getRootEntity();
        for (const char* level : {"scene-root", "camera-root"}) {
            // Path levels that exist are reused, so a second camera becomes a sibling of the first
            // instead of starting a second scene-root.
            Entity* next = parent->getChildById(hashName(level));
            if (next == nullptr) {
                next = entities->createEntity(level);
                next->attachTo(parent);
            }
            parent = next;
        }
        Entity* e = entities->createEntity(name);
        e->attachTo(parent);
        // The spatial goes in before the camera, and both before construct(), because a camera
        // without a spatial gets no record.
        auto* s = static_cast<SpatialComponent*>(components->createComponent(e, SpatialComponent::typeId(), nullptr));
        e->addComponent(s);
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

TEST_F(CameraComponentInAWorldTest, ViewportsAndTheShadowViewAreFilledByTheCameras) {
    CameraComponent* main = addCamera("main", {0, -10, 2});
    world->getViewportManager()->setViewportCamera(0, main->getCamera());
    world->tick(16);
    world->render(renderer, renderer);
    const Viewport& drawn = renderer.getViewport();
    EXPECT_EQ(640.0f, drawn.width);
    test::expectMatrixNear(glm::perspectiveRH_NO(60.0f * 3.14159265f / 180.0f, 640.0f / 480.0f, 0.1f, 500.0f),
                           drawn.projection);
    // The entity is not rotated, so the camera looks along +y and the point one unit ahead of (0,
    // −10, 2) is (0, −9, 2).
    test::expectMatrixNear(glm::lookAtRH(glm::vec3(0, -10, 2), glm::vec3(0, -9, 2), glm::vec3(0, 0, 1)), drawn.view);

    // The own viewport takes the screen from the world.
    main->updateViewportRenderState();
    EXPECT_EQ(480.0f, main->getViewport().height);

    // Nothing hands this camera to the world: it is picked up through its name and its place under
    // scene-root/camera-root.
    addCamera("shadow-camera", {0, 0, 40});
    // Clearing the recorded calls makes front() the first call of the second render, which shows
    // that the shadow matrix is set before anything is drawn.
    renderer.clearCalls();
    world->render(renderer, renderer);
    EXPECT_EQ("setShadowMatrix 0", renderer.calls().front());
}

// The render after a camera is deleted must not fill its viewport through the freed record.
TEST_F(CameraComponentInAWorldTest, ADeletedCameraLeavesItsViewport) {
    CameraComponent* main = addCamera("main", {0, -10, 2});
    world->getViewportManager()->setViewportCamera(0, main->getCamera());
    // Renders once with the camera in place, so the viewport has really been filled through the
    // record before the camera goes.
    world->render(renderer, renderer);

    main->getEntity()->markForDeletion();
    world->tick(16);  // the destroy list runs at the end of the tick
    EXPECT_EQ(nullptr, world->getViewportManager()->getViewportCamera(0));
    // Rendering with no camera in the viewport has to be harmless.
    world->render(renderer, renderer);
}

}  // namespace
}  // namespace vell
