#pragma once
// The world's 32 viewport slots and the order in which they are rendered. Each slot has a size,
// a list of layers, a list of render targets and an optional camera; each frame the manager
// builds a Viewport per slot of the rendering order and has the layer system draw its layers.

#include "scene/SceneLimits.h"

#include <cstdint>

namespace vell {

class CoreContext;
class LayerSystem;
class RenderTargetSet;
class Renderer;
struct Vector2;
struct ViewportCamera;

// One place a viewport is drawn: a target (0 the screen, n a render target, kEndOfIdList ends
// the list), a cube face, and a rectangle in points (all 0: the whole target).
struct ViewportRenderTarget {
    uint8_t target = kEndOfIdList;
    uint8_t face = kEndOfIdList;
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

// Called around each rendered viewport (the world passes its billboard batcher's).
struct ViewportCallbacks {
    void* user = nullptr;
    void (*beforeViewport)(void* user, Renderer& renderer) = nullptr;
    void (*afterViewport)(void* user, Renderer& renderer) = nullptr;
};

class ViewportManager {
public:
    static ViewportManager* create(CoreContext& context);
    static void destroy(ViewportManager* manager);

    // Marks the slot created and empties its layer and render-target lists; size and camera stay.
    void createViewport(uint8_t id);
    // Forgets the camera and frees the slot.
    void removeViewport(uint8_t id);
    void setViewportSize(uint8_t id, const Vector2& size);
    // More than kMaxViewportLayers ids is fatal.
    void setViewportLayers(uint8_t id, const uint8_t* layerIds, uint8_t count);
    // Sets entry n of the render-target list; target kEndOfIdList ends the list there.
    void setViewportRenderTarget(uint8_t id, uint8_t n, uint8_t target, uint8_t face);
    void setViewportRenderTargetRect(uint8_t id, uint8_t n, const Vector2& position, const Vector2& size);
    void setViewportCamera(uint8_t id, ViewportCamera* camera);
    ViewportCamera* getViewportCamera(uint8_t id) const;
    // Forgets the camera of every slot (the world's shutdown).
    void clearCameras();
    // Forgets the camera in every slot that holds it; its owner calls this before deleting it.
    void forgetCamera(const ViewportCamera* camera);
    // Replaces the rendering order with the ids up to kEndOfIdList (at most kMaxViewports).
    void setViewportRenderingOrder(const uint8_t* ids);

    // Renders every created viewport of the rendering order. callbacks may be null.
    void render(LayerSystem& layers, RenderTargetSet& targets, Renderer& renderer, int32_t scaleMode,
                const ViewportCallbacks* callbacks, float pixelScale);

    // Read access for the world and tests; null for an id that is not a created slot.
    bool isCreated(uint8_t id) const { return id < kMaxViewports && slots_[id].created; }
    const ViewportRenderTarget* renderTargets(uint8_t id) const;
    // The viewport's layer ids and their number; null (count 0) for an id that is not created.
    const uint8_t* layerIds(uint8_t id, uint32_t& count) const {
        count = isCreated(id) ? slots_[id].layerCount : 0;
        return isCreated(id) ? slots_[id].layerIds : nullptr;
    }
    const uint8_t* renderingOrder() const { return order_; }

    ViewportManager(const ViewportManager&) = delete;
    ViewportManager& operator=(const ViewportManager&) = delete;

private:
    struct Slot {
        bool created = false;
        float width = 0.0f;
        float height = 0.0f;
        uint8_t layerIds[kMaxViewportLayers] = {};
        uint8_t layerCount = 0;
        ViewportRenderTarget targets[kMaxViewportRenderTargets];
        ViewportCamera* camera = nullptr;
    };

    explicit ViewportManager(CoreContext& context) : context_(&context) {}
    ~ViewportManager() = default;

    // The slot of a created viewport, else null after reporting the id.
    Slot* checkedSlot(uint8_t id);
    const Slot* checkedSlot(uint8_t id) const;

    CoreContext* context_;
    Slot slots_[kMaxViewports];
    uint8_t order_[kMaxViewports + 1] = {kEndOfIdList};
    uint32_t zeroSizeReported_ = 0;  // a bit for each slot whose size was said to be almost zero
    static_assert(kMaxViewports <= 32, "one bit for each slot");
};

}  // namespace vell
