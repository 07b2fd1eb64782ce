#pragma once
// The world's 32 layers: each existing layer owns a render manager holding the render objects of
// the drawables that name it, and says whether the target is cleared, whether a scissor applies,
// which environment the renderer uses, and which extra callbacks draw after its objects.

#include "core/math/Vector2.h"
#include "render/DrawStage.h"
#include "render/RenderManager.h"
#include "scene/LayerConfig.h"
#include "render/LayerEnvironment.h"
#include "scene/SceneLimits.h"

#include <cstdint>

namespace vell {

class RenderTargetSet;
class Renderer;
struct RenderableObject;
struct Viewport;
struct ViewportRenderTarget;

// Called after a layer's objects are drawn, once per render target of a view.
using LayerRenderCallback = void (*)(void* user, Renderer& renderer, uint8_t layerId);

class LayerSystem {
public:
    // 32 layers that do not exist yet, each with the default environment (not handed to the
    // renderer until set). factory makes the render managers of createLayer.
    static LayerSystem* create(RenderManagerFactory factory);
    // Deletes every render manager, then the system.
    static void destroy(LayerSystem* layers);

    // Deletes every existing layer's render manager; the layers no longer exist.
    void destroyLayers();
    // Makes the layer's render manager (replacing and deleting one it had) and copies the
    // settings. A type the factory does not make leaves the layer absent.
    void createLayer(uint8_t id, const LayerSettings& settings);
    bool hasLayer(uint8_t id) const;

    // Every operation below is fatal for a layer that does not exist.
    RenderManager* getRenderManager(uint8_t id) const;
    // Forgets every object of the layer.
    void cleanupLayer(uint8_t id);
    // Copies the environment and hands it to the renderer from then on; null stops that and
    // keeps the stored values.
    void setLayerEnvironment(uint8_t id, const LayerEnvironment* environment);
    void setLayerClears(uint8_t id, bool clearColour, bool clearDepth);
    void setLayerScissorsEnabled(uint8_t id, bool enabled);
    // Lower-left corner and size as fractions of the render target.
    void setLayerScissors(uint8_t id, const Vector2& position, const Vector2& size);
    // More than kMaxLayerRenderCallbacks is fatal.
    void addRenderCallback(void* user, LayerRenderCallback callback);

    // Draws one layer for one view: collect once, then per render-target entry bind, clear,
    // scissor, environment, draw and the render callbacks; then the manager's endFrame. False,
    // drawing nothing, for a layer that does not exist. A null target list is an empty one.
    bool renderLayer(RenderTargetSet& targets, Renderer& renderer, uint8_t id, const Viewport& viewport,
                     const ViewportRenderTarget* targetList);

    // What the layers drew: the counts of the last frame the viewports finished, and of the one
    // being drawn. The viewport manager ends a frame's counts after its last viewport, and so
    // tells every layer's manager that the frame's views are all drawn.
    const DrawCounts& lastFrameCounts() const { return lastFrameCounts_; }
    void endFrameCounts();

    // The stored environment and whether it is handed to the renderer (fatal for a missing layer).
    const LayerEnvironment& getLayerEnvironment(uint8_t id) const;
    bool hasLayerEnvironment(uint8_t id) const;

    LayerSystem(const LayerSystem&) = delete;
    LayerSystem& operator=(const LayerSystem&) = delete;

private:
    struct Layer {
        LayerSettings settings;
        RenderManager* manager = nullptr;  // owned; null while the layer does not exist
        bool hasEnvironment = false;
        LayerEnvironment environment;
        bool scissorsEnabled = false;
        Vector2 scissorPosition;
        Vector2 scissorSize;
    };
    struct Callback {
        LayerRenderCallback callback;
        void* user;
    };

    explicit LayerSystem(RenderManagerFactory factory);
    ~LayerSystem();

    Layer& existingLayer(uint8_t id);
    const Layer& existingLayer(uint8_t id) const;

    RenderManagerFactory factory_;
    Layer layers_[kMaxLayers];
    Callback callbacks_[kMaxLayerRenderCallbacks] = {};
    uint32_t callbackCount_ = 0;
    DrawCounts frameCounts_;
    DrawCounts lastFrameCounts_;
};

// The layer-mask operations of the drawables: the render-manager operation on the layer of every
// set bit, bits 0 to 31 in rising order. A set bit whose layer does not exist is fatal.
void addRenderableToLayers(LayerSystem& layers, int32_t mask, RenderableObject* object);
void updateRenderableInLayers(LayerSystem& layers, int32_t mask, RenderableObject* object);
void removeRenderableFromLayers(LayerSystem& layers, int32_t mask, RenderableObject* object);

}  // namespace vell
