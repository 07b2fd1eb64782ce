#pragma once
// What the viewport manager and layer system tests share: render managers that record their view
// steps into a recording renderer, made by the engine's factory for the layers of the game's
// "layers.json", and a fixture holding a viewport manager, a layer system and a layer config.

#include "DrawnObject.h"
#include "RecordingRenderer.h"
#include "TestSupport.h"

#include "core/CoreContext.h"
#include "core/Environment.h"
#include "core/FilePath.h"
#include "render/SimpleRenderManager.h"
#include "render/Viewport.h"
#include "scene/LayerConfig.h"
#include "scene/LayerSystem.h"
#include "scene/ViewportManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vell::test {

using Calls = std::vector<std::string>;

// Records the manager's view steps into the renderer's calls, then does them.
class RecordingRenderManager : public SimpleRenderManager {
public:
    RecordingRenderManager(RecordingRenderer& renderer, int layer) : recorder_(renderer), layer_(layer) {}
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
inline RecordingRenderer* gRecorder = nullptr;
inline std::vector<int>* gLayerIds = nullptr;
inline RenderManager* recordingFactory(uint32_t type, float halfExtent, float minNodeSize) {
    std::unique_ptr<RenderManager> engine(createRenderManager(type, halfExtent, minNodeSize));
    if (engine == nullptr) return nullptr;
    const int id = gLayerIds->front();
    gLayerIds->erase(gLayerIds->begin());
    return new RecordingRenderManager(*gRecorder, id);
}

class RenderPassFixture : public ::testing::Test {
protected:
    RenderPassFixture() : environment_(FilePath(documents_.path())) {
        gRecorder = &renderer_;
        gLayerIds = &layerIds_;
        core_ = CoreContext::create(CoreContextDesc{}, 0);
        viewports_ = ViewportManager::create(*core_);
        layers_ = LayerSystem::create(recordingFactory);
        config_ = LayerConfig::create();
    }
    ~RenderPassFixture() override {
        LayerConfig::destroy(config_);
        LayerSystem::destroy(layers_);
        ViewportManager::destroy(viewports_);
        CoreContext::destroy(core_);
    }

    // The game's layers from "layers.json": 0 "background", 1 "world" (octree), 2 "interface".
    void createGameLayers() {
        environment_.setBasePath(FilePath(fixturePath("layers")));
        loadLayerConfig(environment_, *config_, FilePath("layers.json"));
        layerIds_ = {0, 1, 2};
        config_->createLayers(*layers_);
    }

    void render(const ViewportCallbacks* callbacks = nullptr, float pixelScale = 1.0f) {
        renderer_.clearCalls();
        viewports_->render(*layers_, renderer_, renderer_, 1, callbacks, pixelScale);
    }

    // Viewport id with a size, layers and the whole screen as its one target.
    void makeViewport(uint8_t id, Vector2 size, std::vector<uint8_t> layerIds) {
        viewports_->createViewport(id);
        viewports_->setViewportSize(id, size);
        viewports_->setViewportLayers(id, layerIds.data(), static_cast<uint8_t>(layerIds.size()));
        viewports_->setViewportRenderTarget(id, 0, 0, 0);
    }

    void setOrder(std::vector<uint8_t> ids) {
        ids.push_back(kEndOfIdList);
        viewports_->setViewportRenderingOrder(ids.data());
    }

    TempDir documents_;
    Environment environment_;
    RecordingRenderer renderer_;
    std::vector<int> layerIds_;
    CoreContext* core_ = nullptr;
    ViewportManager* viewports_ = nullptr;
    LayerSystem* layers_ = nullptr;
    LayerConfig* config_ = nullptr;
};

}  // namespace vell::test
