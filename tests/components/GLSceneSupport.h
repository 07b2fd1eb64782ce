#pragma once
// A scene drawn by the GL renderer (Mesa's llvmpipe, headless) into a 256 × 256 colour and depth
// render target: one viewport over the sky and world layers, a camera, and game frames (assets,
// tick, uploads, render) until every entity is ready.

#include "DrawTestSupport.h"
#include "GLTestContext.h"
#include "WaitFor.h"

#include "core/math/Rotation.h"
#include "core/math/Vector3.h"
#include "render/RenderTargetConfig.h"
#include "render/gl/GLRenderTargetSet.h"
#include "render/gl/GLRenderer.h"
#include "scene/CameraComponent.h"
#include "scene/ViewportManager.h"

#include <cmath>

namespace vell::test {

constexpr int32_t kSceneSize = 256;
constexpr uint8_t kSceneTarget = 1;

class GLSceneFixture : public DrawFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(useGLTestContext());
        targets = GLRenderTargetSet::create();
        RenderTargetConfig config;
        config.kind = TargetColourDepth;
        config.sizeMode = TargetSizeAbsolute;
        config.width = kSceneSize;
        config.height = kSceneSize;
        targets->configure(1, &config);
        targets->setScreenSize(kGLTestSurfaceSize, kGLTestSurfaceSize);
        // The scene's target gets its storage at its first bind: here, before a test counts uploads.
        targets->bindTarget(kSceneTarget, 0, 0, 0, 0, 0);
        targets->bindTarget(0, 0, 0, 0, 0, 0);
        cameraOf = &CameraComponent::cameraOf;
        DrawFixture::SetUp();
        if (HasFatalFailure()) return;
        glRenderer->initGL();
        ViewportManager* viewports = world->getViewportManager();
        viewports->createViewport(0);
        viewports->setViewportSize(0, Vector2{float(kSceneSize), float(kSceneSize)});
        const uint8_t layers[] = {kSkyLayer, kWorldLayer};
        viewports->setViewportLayers(0, layers, 2);
        viewports->setViewportRenderTarget(0, 0, kSceneTarget, 0);
        const uint8_t order[] = {0, kEndOfIdList};
        viewports->setViewportRenderingOrder(order);
    }
    void TearDown() override {
        DrawFixture::TearDown();
        GLRenderTargetSet::destroy(targets);
        gl().glBindFramebuffer(GL_FRAMEBUFFER, 0);
        gl().glUseProgram(0);
    }
    Renderer* createRenderer() override {
        glRenderer = new GLRenderer(core, targets);
        return glRenderer;
    }
    void registerExtraTypes(ComponentManager& types) override { CameraComponent::registerType(types); }

    // Turns the camera to look along direction, z up (y up when looking along z).
    static void aim(Entity* camera, const Vector3& direction) {
        const Vector3 f = normalise(direction);
        const Vector3 up = std::fabs(f.z) > 0.99f ? Vector3{0.0f, 1.0f, 0.0f} : Vector3{0.0f, 0.0f, 1.0f};
        const Vector3 r = normalise(cross(f, up));
        camera->getSpatial()->resetLocalRotation(quaternionFromBasisVectors(r, f, cross(r, f)));
    }
    // A camera at eye looking at target, the viewport's.
    void camera(const Vector3& eye, const Vector3& target) {
        Entity* e = entity("camera", eye);
        aim(e, target - eye);
        auto* c = add<CameraComponent>(e);
        ASSERT_TRUE(e->construct());
        world->getViewportManager()->setViewportCamera(0, c->getCamera());
        cameraEntity = e;
    }
    // One game frame: assets, tick, uploads, render.
    void frame() {
        engine->update();
        ASSERT_TRUE(world->tick(16));
        targets->invalidateBinding();
        glRenderer->processPendingUploads();
        world->render(*targets, *glRenderer);
        glRenderer->endFrame();
        targets->endFrame();
    }
    // Frames until every entity is ready, then two more so the last uploads are drawn.
    void runUntilReady() {
        ASSERT_TRUE(pollUntil([&] { return world->areAllEntitiesLoaded(); }, [&] { frame(); }))
            << "the scene never became ready";
        frame();
        frame();
    }
    RGBAImage readScene() {
        targets->invalidateBinding();
        EXPECT_TRUE(targets->bindTarget(kSceneTarget, 0, 0, 0, 0, 0));
        return readPixels(0, 0, kSceneSize, kSceneSize);
    }

    GLRenderTargetSet* targets = nullptr;
    GLRenderer* glRenderer = nullptr;  // owned by the engine context
    Entity* cameraEntity = nullptr;
};

}  // namespace vell::test
