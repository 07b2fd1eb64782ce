/*
 * Renders frames through a viewport manager and compares the exact list of calls that reach a
 * recording renderer. For something to be drawn, a viewport must be created, given existing layers
 * and a target, and named in the rendering order. Viewport callbacks, cameras and layer callbacks
 * record into the same list, so their place among the draws is checked too. Refused ids are
 * checked through captured log messages, and the last test covers the lifetime of camera records,
 * which the viewport slots hold by plain pointer.
 */
#include "RenderPassTestSupport.h"

#include "render/LayerEnvironment.h"
#include "scene/BackgroundSettings.h"
#include "scene/ViewportCamera.h"

#include <functional>

namespace vell {
namespace {

using test::Calls;
using test::DrawnObject;
using test::RecordingRenderer;
using ViewportManagerTest = test::RenderPassFixture;

TEST_F(ViewportManagerTest, TwoViewportsDrawTheirLayersInOrder) {
    test::LogCapture capture;
    createGameLayers();
    EXPECT_FALSE(capture.contains("RenderManager", "Octree layer drawn by a simple render manager"));

    // The rock is added before the tree but expected after it: within a layer the object with the
    // lower number is drawn first, so -1 comes before 2 whatever the order of adding.
    DrawnObject sky(renderer_, "sky"), rock(renderer_, "rock", 2), tree(renderer_, "tree", -1), hud(renderer_, "hud");
    addRenderableToLayers(*layers_, 1 << 0, &sky.object);
    addRenderableToLayers(*layers_, 1 << 1, &rock.object);
    addRenderableToLayers(*layers_, 1 << 1, &tree.object);
    addRenderableToLayers(*layers_, 1 << 2, &hud.object);

    LayerEnvironment dusk;
    BackgroundSettings{dusk};
    dusk.colour = {0.25f, 0.5f, 0.75f};
    layers_->setLayerEnvironment(0, &dusk);
    layers_->setLayerScissorsEnabled(2, true);
    layers_->setLayerScissors(2, {0.25f, 0.125f}, {0.5f, 0.75f});
    // The lambda captures nothing and reaches the renderer through the user pointer. Its record
    // lands after the draws of a layer and before the endFrame of that layer.
    layers_->addRenderCallback(&renderer_, [](void* user, Renderer&, uint8_t layer) {
        static_cast<RecordingRenderer*>(user)->record("callback %d", layer);
    });

    // Viewport 0: the screen, seen through a camera; viewport 1: a rectangle of render target 1.
    makeViewport(0, {640, 480}, {0, 1, 2});
    // The layer list is the reverse of viewport 0's, so the expected calls prove that layers
    // follow the viewport's own list and not their numbers.
    makeViewport(1, {320, 240}, {2, 1, 0});
    viewports_->setViewportRenderTarget(1, 0, 1, 0);
    // The rectangle is multiplied by the pixel scale given to render: with 2.0, position 10,20 and
    // size 100,50 reach bindTarget as 20,40,200,100. The viewport size stays 320x240.
    viewports_->setViewportRenderTargetRect(1, 0, {10, 20}, {100, 50});
    ViewportCamera camera;
    camera.owner = &renderer_;
    camera.fillRenderState = [](ViewportCamera* c, Viewport* v) {
        static_cast<RecordingRenderer*>(c->owner)->record("fillRenderState %gx%g", v->width, v->height);
        v->perspective(1.0f, 0.1f, 100.0f);
        v->setLookAt({0, 0, 0}, {0, 1, 0}, {0, 0, 1});
    };
    // Viewport 1 gets no camera, so fillRenderState is expected once in the frame, after viewport
    // 0's beginViewport and before its first layer, not once per layer.
    viewports_->setViewportCamera(0, &camera);
    setOrder({1, 0});

    ViewportCallbacks callbacks;
    callbacks.user = &renderer_;
    callbacks.beforeViewport = [](void* user, Renderer&) { static_cast<RecordingRenderer*>(user)->record("beginViewport"); };
    callbacks.afterViewport = [](void* user, Renderer&) { static_cast<RecordingRenderer*>(user)->record("endViewport"); };
    render(&callbacks, 2.0f);

    // Each layer has its own block from setViewport to endFrame, even where size and target
    // repeat. State 5 is turned off after each bind and on again just for layer 2, the one with
    // scissors enabled. The scissor fractions arrive unchanged by the pixel scale.
    const Calls expected = {
        "beginViewport",
        "setViewport 320x240", "collect 2", "bindTarget 1 0 20,40,200,100", "disableState 5", "enableState 5",
        "setScissor 0.25,0.125 0.5,0.75", "draw 2", "draw hud", "callback 2", "endFrame 2",
        "setViewport 320x240", "collect 1", "bindTarget 1 0 20,40,200,100", "disableState 5", "clear 2",
        "draw 1", "draw tree", "draw rock", "callback 1", "endFrame 1",
        "setViewport 320x240", "collect 0", "bindTarget 1 0 20,40,200,100", "disableState 5", "clear 3",
        "setEnvironment 0.25,0.5,0.75 fill", "draw 0", "draw sky", "callback 0", "endFrame 0",
        "endViewport",
        "beginViewport", "fillRenderState 640x480",
        "setViewport 640x480", "collect 0", "bindTarget 0 0 0,0,0,0", "disableState 5", "clear 3",
        "setEnvironment 0.25,0.5,0.75 fill", "draw 0", "draw sky", "callback 0", "endFrame 0",
        "setViewport 640x480", "collect 1", "bindTarget 0 0 0,0,0,0", "disableState 5", "clear 2",
        "draw 1", "draw tree", "draw rock", "callback 1", "endFrame 1",
        "setViewport 640x480", "collect 2", "bindTarget 0 0 0,0,0,0", "disableState 5", "enableState 5",
        "setScissor 0.25,0.125 0.5,0.75", "draw 2", "draw hud", "callback 2", "endFrame 2",
        "endViewport",
    };
    EXPECT_EQ(expected, renderer_.calls());
    // The camera's view reached the renderer.
    EXPECT_NE(kMatrix44Identity, renderer_.getViewport().projection);
    // Viewport 0 is last in the order, so the renderer still holds its values when the frame is
    // over.
    EXPECT_EQ(2.0f, renderer_.getViewport().pixelScale);
}

TEST_F(ViewportManagerTest, EachTargetEntryDrawsTheOnceCollectedObjects) {
    createGameLayers();
    DrawnObject hud(renderer_, "hud");
    addRenderableToLayers(*layers_, 1 << 2, &hud.object);
    makeViewport(0, {100, 100}, {2});
    viewports_->setViewportRenderTarget(0, 1, 3, 0);  // refused below: skipped
    // This entry lies behind the refused one, so its draws show that a refusal skips one entry and
    // does not end the list.
    viewports_->setViewportRenderTarget(0, 2, 1, 4);
    renderer_.refuseTarget(3);
    setOrder({0});
    render();
    // The objects are collected once and the view ended once, while binding and drawing repeat for
    // entries 0 and 2. No state change or draw may follow the refused bind, or it would land in
    // the target bound before.
    EXPECT_EQ((Calls{"setViewport 100x100", "collect 2", "bindTarget 0 0 0,0,0,0", "disableState 5", "draw 2",
                     "draw hud", "bindTarget 3 0 0,0,0,0 refused", "bindTarget 1 4 0,0,0,0", "disableState 5",
                     "draw 2", "draw hud", "endFrame 2"}),
              renderer_.calls());

    // A list that starts with its end marker collects and ends the view without drawing.
    viewports_->setViewportRenderTarget(0, 0, kEndOfIdList, 0);
    // Entries 1 and 2 still hold targets 3 and 1, but the marker in entry 0 stops the walk before
    // it reaches them.
    render();
    EXPECT_EQ((Calls{"setViewport 100x100", "collect 2", "endFrame 2"}), renderer_.calls());
}

TEST_F(ViewportManagerTest, ViewportsThatCannotBeDrawnAreSkipped) {
    createGameLayers();
    ViewportCallbacks callbacks;
    callbacks.user = &renderer_;
    callbacks.beforeViewport = [](void* user, Renderer&) { static_cast<RecordingRenderer*>(user)->record("begin"); };
    callbacks.afterViewport = [](void* user, Renderer&) { static_cast<RecordingRenderer*>(user)->record("end"); };

    render(&callbacks);  // a new manager has an empty order
    EXPECT_EQ(Calls{}, renderer_.calls());
    makeViewport(0, {0, 100}, {2});
    render(&callbacks);  // created, but not in the order
    EXPECT_EQ(Calls{}, renderer_.calls());

    makeViewport(1, {0.005f, 0.005f}, {2});
    // Both bad ids come first, so the calls expected for 1 and 0 also show that a bad id does not
    // end the frame.
    setOrder({5, 40, 1, 0});  // 5 is not created; 40 is past the table
    test::LogCapture capture;
    render(&callbacks);
    // Ids 5 and 40 get no callbacks at all. Viewport 1 is too small to draw, yet its begin and end
    // callbacks still run as a pair. Viewport 0 is drawn although its width is 0, since its height
    // is 100.
    EXPECT_EQ((Calls{"begin", "end", "begin", "setViewport 0x100", "collect 2", "bindTarget 0 0 0,0,0,0",
                     "disableState 5", "draw 2", "endFrame 2", "end"}),
              renderer_.calls());
    EXPECT_TRUE(capture.contains("ViewportManager", "Viewport size almost zero; index: 1"));
    // Said once for the viewport, however many frames it stays so.
    render(&callbacks);
    render(&callbacks);
    // A size of one after three frames also proves that ids 5 and 40 were passed over without a
    // message.
    EXPECT_EQ(capture.size(), 1u);

    // Layers that do not exist draw nothing.
    const uint8_t missing[] = {7, 200};
    // This replaces the list that held layer 2. With no existing layer left, not even setViewport
    // is recorded.
    viewports_->setViewportLayers(0, missing, 2);
    setOrder({0});
    render();
    EXPECT_EQ(Calls{}, renderer_.calls());
}

TEST_F(ViewportManagerTest, ViewportIdsAreChecked) {
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    // Only viewport 0 exists, so ids 3 and 4 count as not created, and the two render target cases
    // have a valid viewport and fail on their index alone.
    makeViewport(0, {10, 10}, {});
    const Case cases[] = {
        {[&] { viewports_->createViewport(32); }, "createViewport: Invalid viewport id: 32 (over MAX_VIEWPORTS)."},
        {[&] { viewports_->createViewport(0); }, "createViewport: Invalid viewport id: 0 (already created)."},
        {[&] { viewports_->setViewportSize(3, {1, 1}); }, "Invalid viewport id: 3 (not created)."},
        {[&] { viewports_->removeViewport(40); }, "Invalid viewport id: 40 (over MAX_VIEWPORTS)."},
        {[&] { EXPECT_EQ(nullptr, viewports_->getViewportCamera(4)); }, "Invalid viewport id: 4 (not created)."},
        {[&] { viewports_->setViewportRenderTarget(0, 32, 0, 0); }, "Invalid render target index: 32"},
        {[&] { viewports_->setViewportRenderTargetRect(0, 40, {}, {}); }, "Invalid render target index: 40"},
    };
    for (const Case& c : cases) {
        // A fresh capture for each case keeps a message logged by an earlier call from satisfying
        // a later check.
        test::LogCapture capture;
        c.call();
        EXPECT_TRUE(capture.contains("ViewportManager", c.message)) << c.message;
    }
    // A successful create would have put the end marker here, as the check after the re-creation
    // shows; target 0 is what makeViewport set.
    EXPECT_EQ(0, viewports_->renderTargets(0)[0].target);  // the refused create kept the slot
    std::vector<uint8_t> tooMany(33, 0);
    // Too many layers is a fatal error, unlike the bad ids above, which are logged and refused.
    EXPECT_FATAL(viewports_->setViewportLayers(0, tooMany.data(), 33), "setViewportLayers: numLayers over max layers");

    // Re-creating empties the lists but keeps the size.
    viewports_->removeViewport(0);
    viewports_->createViewport(0);
    EXPECT_EQ(kEndOfIdList, viewports_->renderTargets(0)[0].target);
}

TEST_F(ViewportManagerTest, ADeletedCameraIsNeverFilledFrom) {
    createGameLayers();
    makeViewport(0, {100, 100}, {2});
    makeViewport(1, {100, 100}, {2});
    setOrder({0, 1});
    auto* camera = new ViewportCamera;
    camera->fillRenderState = [](ViewportCamera*, Viewport* v) { v->setLookAt({0, 0, 0}, {0, 1, 0}, {0, 0, 1}); };
    ViewportCamera other;
    viewports_->setViewportCamera(0, camera);
    // One record sits in two slots, so forgetCamera has to search them all and not stop at the
    // first match.
    viewports_->setViewportCamera(1, camera);
    viewports_->createViewport(1);  // refused: the camera stays
    EXPECT_EQ(camera, viewports_->getViewportCamera(1));

    // The camera's owner unregisters: every slot holding the record lets go of it.
    viewports_->setViewportCamera(2, &other);  // not created: refused
    // This must come before the delete: the slots keep the bare pointer, and the next render would
    // otherwise call fillRenderState through freed memory.
    viewports_->forgetCamera(camera);
    delete camera;
    EXPECT_EQ(nullptr, viewports_->getViewportCamera(0));
    EXPECT_EQ(nullptr, viewports_->getViewportCamera(1));
    render();  // reads no freed record (the sanitiser would stop here)
    // With both slots empty no camera fills the view, so it stays at identity.
    EXPECT_EQ(kMatrix44Identity, renderer_.getViewport().view);

    viewports_->setViewportCamera(1, &other);
    viewports_->removeViewport(1);
    viewports_->createViewport(1);
    // Removing and creating the viewport again drops its camera, whereas the refused create above
    // left it in place.
    EXPECT_EQ(nullptr, viewports_->getViewportCamera(1));
}

}  // namespace
}  // namespace vell
