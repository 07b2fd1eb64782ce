/*
 * Drives the whole drawing path, from viewports through layers to render managers and their
 * objects, and compares what happened with an ordered list of strings. The recording renderer, the
 * wrapped managers, the drawn objects and the test callbacks write into that one list, so a step
 * that moves, repeats or goes missing shows up as a difference. Objects enter layers by bit mask,
 * viewports name the layers they show, and the manager's render() walks the viewports in the order
 * it was given. Further tests cover refused ids, cameras that go away, and layers that are absent
 * or created again.
 */
#include "DrawnObject.h"
#include "RecordingRenderer.h"
#include "TestSupport.h"

#include "core/CoreContext.h"
#include "core/Environment.h"
#include "core/FilePath.h"
#include "render/SimpleRenderManager.h"
#include "scene/BackgroundSettings.h"
#include "scene/LayerConfig.h"
#include "scene/LayerSystem.h"
#include "render/Viewport.h"
#include "scene/ViewportCamera.h"
#include "scene/ViewportManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vell {
namespace {

using test::DrawnObject;
using test::RecordingRenderer;
using Calls = std::vector<std::string>;

// Records the manager's view steps into the renderer's calls, then does them.
class RecordingRenderManager : public SimpleRenderManager {
public:
    // Keeps a reference to the renderer, which must outlive the manager. The fixture ensures this
    // by destroying the layer system in its destructor body, before its members go.
    RecordingRenderManager(RecordingRenderer& renderer, int layer) : recorder_(renderer), layer_(layer) {}
    // The line is recorded before the base class runs, so whatever the base causes to be logged
    // follows it. draw() depends on the same order: "draw 1" comes before "draw tree".
    void collect(Renderer& renderer) override {
        recorder_.record("collect %d", layer_);
        SimpleRenderManager::collect(renderer);
    }
    void draw() override {
        recorder_.record("draw %d", layer_);
        SimpleRenderManager::draw();
    }
    void endFrame() override {
        recorder_.record("endFrame %d", layer_);
        SimpleRenderManager::endFrame();
    }

private:
    RecordingRenderer& recorder_;
    int layer_;
};

// The layer system's factory in these tests: the engine's, wrapped so that every manager records.
// Layers are created in id order, so the n-th manager made belongs to the n-th layer created.
RecordingRenderer* gRecorder = nullptr;
// A queue of layer ids, used up from the front. A test must fill it, in creation order, before it
// creates layers. Both globals point into the current fixture, whose constructor sets them.
std::vector<int>* gLayerIds = nullptr;
// Asks the engine's factory whether the type has a manager, then drops that one and returns a
// recording one. The result is a SimpleRenderManager for any type, which the static_casts in the
// tests rely on.
RenderManager* recordingFactory(uint32_t type, float halfExtent, float minNodeSize) {
    std::unique_ptr<RenderManager> engine(createRenderManager(type, halfExtent, minNodeSize));
    // This must come before front(), which is undefined on an empty vector:
    // LayersKeepTheirSettings creates a layer of a type without a manager when no id is left in
    // the list.
    if (engine == nullptr) return nullptr;
    const int id = gLayerIds->front();
    gLayerIds->erase(gLayerIds->begin());
    return new RecordingRenderManager(*gRecorder, id);
}

class RenderPassTest : public ::testing::Test {
protected:
    // The globals are set before the layer system gets the factory, because the factory reads them
    // when layers are made.
    RenderPassTest() : environment_(FilePath(documents_.path())) {
        gRecorder = &renderer_;
        gLayerIds = &layerIds_;
        core_ = CoreContext::create(CoreContextDesc{}, 0);
        viewports_ = ViewportManager::create(*core_);
        layers_ = LayerSystem::create(recordingFactory);
        config_ = LayerConfig::create();
    }
    // Releases in the reverse of the creation order, so the core that the viewport manager was
    // created with goes last.
    ~RenderPassTest() override {
        LayerConfig::destroy(config_);
        LayerSystem::destroy(layers_);
        ViewportManager::destroy(viewports_);
        CoreContext::destroy(core_);
    }

    // The game's layers from "layers.json": 0 "background", 1 "world" (octree), 2 "interface".
    void createGameLayers() {
        environment_.setBasePath(FilePath(test::fixturePath("layers")));
        loadLayerConfig(environment_, *config_, FilePath("layers.json"));
        // The ids have to be in place before createLayers(), which calls the factory once for each
        // layer.
        layerIds_ = {0, 1, 2};
        config_->createLayers(*layers_);
    }

    // Clears the log first, so calls() afterwards holds this one render and nothing from the setup
    // or an earlier render.
    void render(const ViewportCallbacks* callbacks = nullptr, float pixelScale = 1.0f) {
        renderer_.clearCalls();
        viewports_->render(*layers_, renderer_, renderer_, 1, callbacks, pixelScale);
    }

    // Viewport id with a size, layers and the whole screen as its one target.
    void makeViewport(uint8_t id, Vector2 size, std::vector<uint8_t> layerIds) {
        // The viewport must exist first: the setters refuse an id that has not been created and
        // only log it.
        viewports_->createViewport(id);
        viewports_->setViewportSize(id, size);
        viewports_->setViewportLayers(id, layerIds.data(), static_cast<uint8_t>(layerIds.size()));
        viewports_->setViewportRenderTarget(id, 0, 0, 0);
    }

    // Takes the ids by value because it appends the end marker that the manager reads the list up
    // to.
    void setOrder(std::vector<uint8_t> ids) {
        ids.push_back(kEndOfIdList);
        viewports_->setViewportRenderingOrder(ids.data());
    }

    // Must stay declared before environment_, which is built from its path; members are
    // initialised in declaration order.
    test::TempDir documents_;
    Environment environment_;
    RecordingRenderer renderer_;
    std::vector<int> layerIds_;
    CoreContext* core_ = nullptr;
    ViewportManager* viewports_ = nullptr;
    LayerSystem* layers_ = nullptr;
    LayerConfig* config_ = nullptr;
};

TEST_F(RenderPassTest, TwoViewportsDrawTheirLayersInOrder) {
    test::LogCapture capture;
    createGameLayers();
    EXPECT_TRUE(capture.contains("RenderManager", "Octree layer drawn by a simple render manager"));

    // The number sets the drawing order within a layer, lowest first. rock (2) is added before
    // tree (-1), yet the expected calls have tree before rock.
    DrawnObject sky(renderer_, "sky"), rock(renderer_, "rock", 2), tree(renderer_, "tree", -1), hud(renderer_, "hud");
    addRenderableToLayers(*layers_, 1 << 0, &sky.object);
    addRenderableToLayers(*layers_, 1 << 1, &rock.object);
    addRenderableToLayers(*layers_, 1 << 1, &tree.object);
    addRenderableToLayers(*layers_, 1 << 2, &hud.object);

    LayerEnvironment dusk;
    // The braces make this a temporary built on dusk, which fills in the default values; with
    // parentheses the line would declare a second variable called dusk. The colour is set
    // afterwards so that the defaults do not overwrite it.
    BackgroundSettings{dusk};
    dusk.colour = {0.25f, 0.5f, 0.75f};
    layers_->setLayerEnvironment(0, &dusk);
    // Only layer 2 gets scissors, so state 5 is enabled again and "setScissor" appears in its
    // blocks alone. The other layers show just the disabling that follows each bound target.
    layers_->setLayerScissorsEnabled(2, true);
    layers_->setLayerScissors(2, {0.25f, 0.125f}, {0.5f, 0.75f});
    // Registered once on the layer system, it runs for each layer drawn, after that layer's
    // objects and before "endFrame".
    layers_->addRenderCallback(&renderer_, [](void* user, Renderer&, uint8_t layer) {
        static_cast<RecordingRenderer*>(user)->record("callback %d", layer);
    });

    // Viewport 0: the screen, seen through a camera; viewport 1: a rectangle of render target 1.
    makeViewport(0, {640, 480}, {0, 1, 2});
    // Lists the layers in the reverse order of viewport 0, which shows that drawing follows the
    // viewport's list and not the layer ids.
    makeViewport(1, {320, 240}, {2, 1, 0});
    viewports_->setViewportRenderTarget(1, 0, 1, 0);
    // The rectangle is multiplied by the pixel scale of 2 that render() gets below: {10, 20} and
    // {100, 50} become 20,40,200,100 in the log. The viewport's own size stays 320x240.
    viewports_->setViewportRenderTargetRect(1, 0, {10, 20}, {100, 50});
    ViewportCamera camera;
    camera.owner = &renderer_;
    // Runs once per viewport, after beforeViewport and ahead of the first layer, so all its layers
    // share the view set here.
    camera.fillRenderState = [](ViewportCamera* c, Viewport* v) {
        static_cast<RecordingRenderer*>(c->owner)->record("fillRenderState %gx%g", v->width, v->height);
        v->perspective(1.0f, 0.1f, 100.0f);
        v->setLookAt({0, 0, 0}, {0, 1, 0}, {0, 0, 1});
    };
    viewports_->setViewportCamera(0, &camera);
    // Viewport 1 goes first although its id is higher. Viewport 0, the one with the camera, goes
    // last and is therefore what getViewport() returns at the end.
    setOrder({1, 0});

    ViewportCallbacks callbacks;
    callbacks.user = &renderer_;
    callbacks.beforeViewport = [](void* user, Renderer&) { static_cast<RecordingRenderer*>(user)->record("beginViewport"); };
    callbacks.afterViewport = [](void* user, Renderer&) { static_cast<RecordingRenderer*>(user)->record("endViewport"); };
    render(&callbacks, 2.0f);

    // Each layer gives one block: viewport, collect, target, state, then a clear or scissors, the
    // environment if it has one, the manager's draw, its objects, the callback and the end of the
    // frame. Layer 2 has no clear, so it keeps what is already in the target when it comes last.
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
    EXPECT_EQ(2.0f, renderer_.getViewport().pixelScale);
}

// Collecting is done once per layer and viewport, while drawing is repeated for each target that
// can be bound. "collect 2" and "endFrame 2" therefore appear once around two "draw 2" steps.
TEST_F(RenderPassTest, EachTargetEntryDrawsTheOnceCollectedObjects) {
    createGameLayers();
    DrawnObject hud(renderer_, "hud");
    addRenderableToLayers(*layers_, 1 << 2, &hud.object);
    makeViewport(0, {100, 100}, {2});
    viewports_->setViewportRenderTarget(0, 1, 3, 0);  // refused below: skipped
    viewports_->setViewportRenderTarget(0, 2, 1, 4);
    // A target that refuses to bind drops its own state change and draw; the entry after it is
    // still drawn.
    renderer_.refuseTarget(3);
    setOrder({0});
    render();
    EXPECT_EQ((Calls{"setViewport 100x100", "collect 2", "bindTarget 0 0 0,0,0,0", "disableState 5", "draw 2",
                     "draw hud", "bindTarget 3 0 0,0,0,0 refused", "bindTarget 1 4 0,0,0,0", "disableState 5",
                     "draw 2", "draw hud", "endFrame 2"}),
              renderer_.calls());

    // A list that starts with its end marker collects and ends the view without drawing.
    viewports_->setViewportRenderTarget(0, 0, kEndOfIdList, 0);
    // Entries 1 and 2 still hold their targets, but reading stops at the marker in entry 0, so
    // they are not reached.
    render();
    EXPECT_EQ((Calls{"setViewport 100x100", "collect 2", "endFrame 2"}), renderer_.calls());
}

TEST_F(RenderPassTest, ViewportsThatCannotBeDrawnAreSkipped) {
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

    // Both sides are almost zero, so this viewport is skipped with a log entry. Viewport 0 has a
    // width of 0 but a height of 100 and is still drawn.
    makeViewport(1, {0.005f, 0.005f}, {2});
    setOrder({5, 40, 1, 0});  // 5 is not created; 40 is past the table
    test::LogCapture capture;
    render(&callbacks);
    // The first "begin", "end" pair belongs to viewport 1: the callbacks run even though nothing
    // is drawn between them. Ids 5 and 40 leave no trace at all.
    EXPECT_EQ((Calls{"begin", "end", "begin", "setViewport 0x100", "collect 2", "bindTarget 0 0 0,0,0,0",
                     "disableState 5", "draw 2", "endFrame 2", "end"}),
              renderer_.calls());
    EXPECT_TRUE(capture.contains("ViewportManager", "Viewport size almost zero; index: 1"));

    // Layers that do not exist draw nothing.
    const uint8_t missing[] = {7, 200};
    viewports_->setViewportLayers(0, missing, 2);
    setOrder({0});
    // Called without callbacks, so the empty list means that neither layer id reached the
    // renderer.
    render();
    EXPECT_EQ(Calls{}, renderer_.calls());
}

TEST_F(RenderPassTest, ViewportIdsAreChecked) {
    // Holds the call unexecuted, so that the loop can start a fresh log capture just before making
    // it. Each message must then come from its own call.
    struct Case {
        std::function<void()> call;
        const char* message;
    };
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
        test::LogCapture capture;
        c.call();
        EXPECT_TRUE(capture.contains("ViewportManager", c.message)) << c.message;
    }
    // A create that went through would have put the end marker here, as the last check of this
    // test shows for a new viewport.
    EXPECT_EQ(0, viewports_->renderTargets(0)[0].target);  // the refused create kept the slot
    std::vector<uint8_t> tooMany(33, 0);
    // Too many layers is fatal, unlike the bad ids above, which are logged and ignored.
    EXPECT_FATAL(viewports_->setViewportLayers(0, tooMany.data(), 33), "setViewportLayers: numLayers over max layers");

    // Re-creating empties the lists but keeps the size.
    viewports_->removeViewport(0);
    viewports_->createViewport(0);
    EXPECT_EQ(kEndOfIdList, viewports_->renderTargets(0)[0].target);
}

TEST_F(RenderPassTest, ADeletedCameraIsNeverFilledFrom) {
    createGameLayers();
    makeViewport(0, {100, 100}, {2});
    makeViewport(1, {100, 100}, {2});
    setOrder({0, 1});
    // Allocated on the heap so that it can be deleted while the viewports live on; a later read
    // through an old pointer is then a use after free that a sanitiser reports.
    auto* camera = new ViewportCamera;
    camera->fillRenderState = [](ViewportCamera*, Viewport* v) { v->setLookAt({0, 0, 0}, {0, 1, 0}, {0, 0, 1}); };
    ViewportCamera other;
    viewports_->setViewportCamera(0, camera);
    viewports_->setViewportCamera(1, camera);
    viewports_->createViewport(1);  // refused: the camera stays
    EXPECT_EQ(camera, viewports_->getViewportCamera(1));

    // The camera's owner unregisters: every slot holding the record lets go of it.
    viewports_->setViewportCamera(2, &other);  // not created: refused
    // Must come before the delete, since the manager holds the bare pointer. One call clears both
    // slot 0 and slot 1.
    viewports_->forgetCamera(camera);
    delete camera;
    EXPECT_EQ(nullptr, viewports_->getViewportCamera(0));
    EXPECT_EQ(nullptr, viewports_->getViewportCamera(1));
    render();  // reads no freed record (the sanitiser would stop here)
    // The camera would have set a look-at view, so an identity view shows that no camera filled
    // it.
    EXPECT_EQ(kMatrix44Identity, renderer_.getViewport().view);

    viewports_->setViewportCamera(1, &other);
    // Removing and creating the viewport must also drop its camera, or the new viewport would
    // start with the old one's pointer.
    viewports_->removeViewport(1);
    viewports_->createViewport(1);
    EXPECT_EQ(nullptr, viewports_->getViewportCamera(1));
}

TEST_F(RenderPassTest, LayerOperationsNeedAnExistingLayer) {
    createGameLayers();
    DrawnObject a(renderer_, "a");
    // An empty mask names no layer, so it passes without the fatal error that a bit for an absent
    // layer raises.
    addRenderableToLayers(*layers_, 0, &a.object);  // changes no layer
    addRenderableToLayers(*layers_, (1 << 0) | (1 << 2), &a.object);
    // The object went into layers 0 and 2 with one call; each manager counts it separately, and
    // removing it from layer 0 leaves layer 2 alone.
    EXPECT_EQ(1u, static_cast<SimpleRenderManager*>(layers_->getRenderManager(0))->objectCount());
    removeRenderableFromLayers(*layers_, 1 << 0, &a.object);
    EXPECT_EQ(0u, static_cast<SimpleRenderManager*>(layers_->getRenderManager(0))->objectCount());
    layers_->cleanupLayer(2);
    EXPECT_EQ(0u, static_cast<SimpleRenderManager*>(layers_->getRenderManager(2))->objectCount());
    removeRenderableFromLayers(*layers_, 1 << 2, &a.object);  // after cleanup, harmless

    const char* const missing = "Layer doesn't exist: 5";
    EXPECT_FATAL(addRenderableToLayers(*layers_, 1 << 5, &a.object), missing);
    EXPECT_FATAL(updateRenderableInLayers(*layers_, 1 << 5, &a.object), missing);
    EXPECT_FATAL(layers_->cleanupLayer(5), missing);
    EXPECT_FATAL(layers_->setLayerClears(5, true, true), missing);
    EXPECT_FATAL(layers_->setLayerScissorsEnabled(5, true), missing);
    EXPECT_FATAL(layers_->setLayerEnvironment(5, nullptr), missing);
    EXPECT_FATAL(layers_->getRenderManager(40), "Layer doesn't exist: 40");
    // Asking about an absent layer, or rendering one, returns false, while changing one is fatal.
    // A viewport may thus list layers that do not exist. Ids beyond the table, such as 40 and 255,
    // are handled the same way.
    EXPECT_FALSE(layers_->hasLayer(5));
    EXPECT_FALSE(layers_->hasLayer(255));
    Viewport view;
    ViewportRenderTarget end;
    EXPECT_FALSE(layers_->renderLayer(renderer_, renderer_, 40, view, &end));
    EXPECT_FALSE(layers_->renderLayer(renderer_, renderer_, 5, view, &end));
    EXPECT_EQ(Calls{}, renderer_.calls());

    // Fills the callback table to its limit, which must succeed, so that exactly one more is
    // fatal. The callbacks do nothing, as no layer is rendered after this.
    for (uint32_t i = 0; i < kMaxLayerRenderCallbacks; ++i) layers_->addRenderCallback(nullptr, [](void*, Renderer&, uint8_t) {});
    EXPECT_FATAL(layers_->addRenderCallback(nullptr, [](void*, Renderer&, uint8_t) {}), "Too many layer render callbacks");
}

TEST_F(RenderPassTest, LayersKeepTheirSettings) {
    createGameLayers();
    // Every layer starts with the default environment, not handed to the renderer.
    LayerEnvironment defaults;
    BackgroundSettings{defaults};
    EXPECT_FALSE(layers_->hasLayerEnvironment(1));
    // The values can be read even though the layer has no environment to hand over:
    // hasLayerEnvironment() reports the handing over, not whether values exist.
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
    // One id for the one manager that the next createLayer() makes. The three ids from
    // createGameLayers() have been used up by now.
    layerIds_ = {1};
    LayerSettings simple;
    simple.type = LayerTypeSimple;
    layers_->createLayer(1, simple);
    EXPECT_EQ(0u, static_cast<SimpleRenderManager*>(layers_->getRenderManager(1))->objectCount());
    // A type without a manager leaves the layer absent.
    layers_->createLayer(1, LayerSettings{});
    EXPECT_FALSE(layers_->hasLayer(1));
    // The fixture still destroys the layer system afterwards, so that has to work with no layers
    // left.
    layers_->destroyLayers();
    EXPECT_FALSE(layers_->hasLayer(0));
}

}  // namespace
}  // namespace vell
