/*
 * Owns a render manager for each created layer and draws layers into the targets of a view.
 * Renderables enter and leave the managers by layer mask; renderLayer then collects once for the
 * view and draws once for each target it can bind. Draw counts build up over the renderLayer calls
 * until endFrameCounts closes the frame. A layer exists exactly while its manager is not null:
 * access through existingLayer is fatal for a missing one, whereas renderLayer just returns false.
 */
#include "scene/LayerSystem.h"

#include "core/Log.h"
#include "core/math/Vector4.h"
#include "gpu/RenderLimits.h"
#include "render/RenderTargetSet.h"
#include "gpu/Renderer.h"
#include "scene/BackgroundSettings.h"
#include "render/Viewport.h"
#include "scene/ViewportManager.h"

namespace vell {

namespace {

const char* const kModule = "LayerSystem";

// Rounds to the nearest pixel for positive values: 33.5 points at scale 1.5 are 50.25, and adding
// 0.5 and truncating gives 50.
int32_t scaledPixels(float points, float scale) { return static_cast<int32_t>(points * scale + 0.5f); }

template <typename Operation>
void forEachLayerOfMask(LayerSystem& layers, int32_t mask, Operation operation) {
    // Bit n stands for layer n, so mask 5 visits layers 0 and 2. The unsigned form lets bit 31 be
    // tested like the others. A set bit whose layer does not exist is fatal in getRenderManager.
    const uint32_t bits = static_cast<uint32_t>(mask);
    for (uint32_t id = 0; id < kMaxLayers; ++id)
        if (bits & (1u << id)) operation(*layers.getRenderManager(static_cast<uint8_t>(id)));
}

}  // namespace

LayerSystem::LayerSystem(RenderManagerFactory factory) : factory_(factory) {
    for (Layer& layer : layers_) BackgroundSettings{layer.environment};
}

LayerSystem::~LayerSystem() { destroyLayers(); }

LayerSystem* LayerSystem::create(RenderManagerFactory factory) { return new LayerSystem(factory); }

void LayerSystem::destroy(LayerSystem* layers) { delete layers; }

void LayerSystem::destroyLayers() {
    for (Layer& layer : layers_) {
        delete layer.manager;
        // The null marks the layer as gone for hasLayer and lets the destructor repeat this pass
        // after an explicit call.
        layer.manager = nullptr;
        layer.settings.type = LayerTypeNone;
    }
}

void LayerSystem::createLayer(uint8_t id, const LayerSettings& settings) {
    if (id >= kMaxLayers) fatal(kModule, "Layer doesn't exist: %d", id);
    Layer& layer = layers_[id];
    // The factory takes half the cube's edge, so a world size of 512 passes 256.
    RenderManager* manager = factory_ != nullptr ? factory_(settings.type, settings.worldSize * 0.5f, settings.minNodeSize)
                                                 : nullptr;
    // Creating a layer again drops the old manager, and nothing here moves its renderables to the
    // new one. The layer's environment and scissors are kept.
    delete layer.manager;
    layer.manager = manager;
    layer.settings = settings;
    if (manager == nullptr) layer.settings.type = LayerTypeNone;
}

bool LayerSystem::hasLayer(uint8_t id) const { return id < kMaxLayers && layers_[id].manager != nullptr; }

LayerSystem::Layer& LayerSystem::existingLayer(uint8_t id) {
    return const_cast<Layer&>(static_cast<const LayerSystem*>(this)->existingLayer(id));
}

const LayerSystem::Layer& LayerSystem::existingLayer(uint8_t id) const {
    if (!hasLayer(id)) fatal(kModule, "Layer doesn't exist: %d", id);
    return layers_[id];
}

RenderManager* LayerSystem::getRenderManager(uint8_t id) const { return existingLayer(id).manager; }

void LayerSystem::cleanupLayer(uint8_t id) { existingLayer(id).manager->clear(); }

void LayerSystem::setLayerEnvironment(uint8_t id, const LayerEnvironment* environment) {
    Layer& layer = existingLayer(id);
    if (environment == nullptr) {
        // Only the flag goes: the stored values remain and getLayerEnvironment still returns them.
        layer.hasEnvironment = false;
        return;
    }
    layer.environment = *environment;
    layer.hasEnvironment = true;
}

const LayerEnvironment& LayerSystem::getLayerEnvironment(uint8_t id) const { return existingLayer(id).environment; }

bool LayerSystem::hasLayerEnvironment(uint8_t id) const { return existingLayer(id).hasEnvironment; }

void LayerSystem::setLayerClears(uint8_t id, bool clearColour, bool clearDepth) {
    Layer& layer = existingLayer(id);
    layer.settings.clearColour = clearColour;
    layer.settings.clearDepth = clearDepth;
}

void LayerSystem::setLayerScissorsEnabled(uint8_t id, bool enabled) { existingLayer(id).scissorsEnabled = enabled; }

void LayerSystem::setLayerScissors(uint8_t id, const Vector2& position, const Vector2& size) {
    Layer& layer = existingLayer(id);
    layer.scissorPosition = position;
    layer.scissorSize = size;
}

void LayerSystem::addRenderCallback(void* user, LayerRenderCallback callback) {
    if (callbackCount_ >= kMaxLayerRenderCallbacks) fatal(kModule, "Too many layer render callbacks");
    callbacks_[callbackCount_++] = {callback, user};
}

bool LayerSystem::renderLayer(RenderTargetSet& targets, Renderer& renderer, uint8_t id, const Viewport& viewport,
                              const ViewportRenderTarget* targetList) {
    if (!hasLayer(id)) return false;
    Layer& layer = layers_[id];
    renderer.setViewport(viewport);
    layer.manager->collect(renderer);
    const float s = viewport.pixelScale;
    // The list ends at the first kEndOfIdList or at its full capacity. With a null list the layer
    // is still collected and ended, and true is returned without a draw.
    for (uint32_t i = 0; targetList != nullptr && i < kMaxViewportRenderTargets && targetList[i].target != kEndOfIdList;
         ++i) {
        const ViewportRenderTarget& entry = targetList[i];
        if (!targets.bindTarget(entry.target, entry.face, scaledPixels(entry.x, s), scaledPixels(entry.y, s),
                                scaledPixels(entry.width, s), scaledPixels(entry.height, s)))
            continue;
        // The test may still be on from the previous target, and it would cut the clear to that
        // rectangle.
        renderer.disableState(RenderStateScissorTest);
        const uint32_t clearFlags = (layer.settings.clearColour ? ClearColour : 0u) | (layer.settings.clearDepth ? ClearDepth : 0u);
        if (clearFlags != 0) targets.clear(kVector4Zero, clearFlags);
        if (layer.scissorsEnabled) {
            renderer.enableState(RenderStateScissorTest);
            targets.setScissor(layer.scissorPosition, layer.scissorSize);
        }
        if (layer.hasEnvironment) renderer.setEnvironment(layer.environment);
        layer.manager->draw();
        const DrawCounts& counts = layer.manager->drawCounts();
        frameCounts_.draws += counts.draws;
        frameCounts_.objects += counts.objects;
        // Runs after the layer's own draw, while its target is still bound, so a callback is
        // called once for each bound target.
        for (uint32_t c = 0; c < callbackCount_; ++c) callbacks_[c].callback(callbacks_[c].user, renderer, id);
    }
    layer.manager->endFrame();
    return true;
}

void LayerSystem::endFrameCounts() {
    // Call once, after the frame's last renderLayer: a second call would replace the finished
    // totals with the ones just reset.
    lastFrameCounts_ = frameCounts_;
    frameCounts_ = DrawCounts{};
    for (Layer& layer : layers_)
        if (layer.manager != nullptr) layer.manager->endViews();
}

void addRenderableToLayers(LayerSystem& layers, int32_t mask, RenderableObject* object) {
    forEachLayerOfMask(layers, mask, [object](RenderManager& manager) { manager.add(object); });
}

void updateRenderableInLayers(LayerSystem& layers, int32_t mask, RenderableObject* object) {
    forEachLayerOfMask(layers, mask, [object](RenderManager& manager) { manager.update(object); });
}

// Needs the mask the object was added with, because only the layers named in it are told to let
// go.
void removeRenderableFromLayers(LayerSystem& layers, int32_t mask, RenderableObject* object) {
    forEachLayerOfMask(layers, mask, [object](RenderManager& manager) { manager.remove(object); });
}

}  // namespace vell
