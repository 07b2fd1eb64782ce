/*
 * Keeps a fixed table of viewport slots that callers fill in by id, and turns the slots named by
 * the rendering order into layer draws. A slot has to be created before its setters work: they
 * look it up through checkedSlot, which logs a bad id and leaves everything as it was. Rendering
 * builds a temporary Viewport from the slot's size, lets the camera fill it in, and passes it to
 * the layer system with the slot's target list. The cameras are borrowed pointers, so an owner
 * must have them forgotten here before deleting them.
 */
#include "scene/ViewportManager.h"

#include "core/CoreContext.h"
#include "core/Log.h"
#include "core/math/Vector2.h"
#include "scene/LayerSystem.h"
#include "render/Viewport.h"
#include "scene/ViewportCamera.h"

#include <new>

namespace vell {

namespace {

const char* const kModule = "ViewportManager";

// Sizes within this of zero on both axes are not drawn.
constexpr float kAlmostZeroSize = 0.01f;

// The bounds are exclusive: a size of exactly 0.01 still counts as drawable.
bool almostZero(float value) { return value > -kAlmostZeroSize && value < kAlmostZeroSize; }

}  // namespace

// The object is placed in memory from the core context's large-block allocator, so it has to be
// given back through destroy, not with delete.
ViewportManager* ViewportManager::create(CoreContext& context) {
    const AllocatorCallbacks& allocator = *context.largeAllocator();
    void* memory = allocateFrom(allocator, sizeof(ViewportManager));
    if (memory == nullptr) fatal(kModule, "Out of memory for the viewport manager");
    return new (memory) ViewportManager(context);
}

void ViewportManager::destroy(ViewportManager* manager) {
    if (manager == nullptr) return;
    // Fetched before the destructor runs, because the way to the allocator leads through a member
    // of the object being destroyed.
    const AllocatorCallbacks& allocator = *manager->context_->largeAllocator();
    manager->~ViewportManager();
    freeTo(allocator, manager, sizeof(ViewportManager));
}

ViewportManager::Slot* ViewportManager::checkedSlot(uint8_t id) {
    // Casting const away is sound here, since this overload is called on a non-const manager; both
    // overloads thus share one set of checks.
    return const_cast<Slot*>(static_cast<const ViewportManager*>(this)->checkedSlot(id));
}

const ViewportManager::Slot* ViewportManager::checkedSlot(uint8_t id) const {
    if (id >= kMaxViewports) {
        log(kModule, LogError, "Invalid viewport id: %d (over MAX_VIEWPORTS).", id);
        return nullptr;
    }
    if (!slots_[id].created) {
        log(kModule, LogError, "Invalid viewport id: %d (not created).", id);
        return nullptr;
    }
    return &slots_[id];
}

void ViewportManager::createViewport(uint8_t id) {
    // checkedSlot cannot be used here: it would report the free slot this call is looking for.
    if (id >= kMaxViewports) {
        log(kModule, LogError, "createViewport: Invalid viewport id: %d (over MAX_VIEWPORTS).", id);
        return;
    }
    Slot& slot = slots_[id];
    if (slot.created) {
        log(kModule, LogError, "createViewport: Invalid viewport id: %d (already created).", id);
        return;
    }
    slot.created = true;
    slot.layerCount = 0;
    // Every entry becomes an end mark, so the list stops right after the last entry set in
    // sequence. Setting only entry 1 leaves the mark in entry 0, and the list still reads as
    // empty. Rectangles and faces from an earlier use of the slot stay.
    for (ViewportRenderTarget& entry : slot.targets) entry.target = kEndOfIdList;
}

void ViewportManager::removeViewport(uint8_t id) {
    if (Slot* slot = checkedSlot(id)) {
        // createViewport does not touch the camera, so without this a slot used again would still
        // point at the old one, which may be deleted by then.
        slot->camera = nullptr;
        slot->created = false;
    }
}

void ViewportManager::setViewportSize(uint8_t id, const Vector2& size) {
    if (Slot* slot = checkedSlot(id)) {
        slot->width = size.x;
        slot->height = size.y;
    }
}

void ViewportManager::setViewportLayers(uint8_t id, const uint8_t* layerIds, uint8_t count) {
    Slot* slot = checkedSlot(id);
    if (slot == nullptr) return;
    // Tested before the copy, which would otherwise run past the slot's fixed array. A count of 0
    // is allowed and leaves the viewport without layers.
    if (count > kMaxViewportLayers) fatal(kModule, "setViewportLayers: numLayers over max layers");
    for (uint8_t i = 0; i < count; ++i) slot->layerIds[i] = layerIds[i];
    slot->layerCount = count;
}

void ViewportManager::setViewportRenderTarget(uint8_t id, uint8_t n, uint8_t target, uint8_t face) {
    Slot* slot = checkedSlot(id);
    if (slot == nullptr) return;
    if (n >= kMaxViewportRenderTargets) {
        log(kModule, LogError, "Invalid render target index: %d", n);
        return;
    }
    slot->targets[n].target = target;
    slot->targets[n].face = face;
}

void ViewportManager::setViewportRenderTargetRect(uint8_t id, uint8_t n, const Vector2& position,
                                                  const Vector2& size) {
    Slot* slot = checkedSlot(id);
    if (slot == nullptr) return;
    if (n >= kMaxViewportRenderTargets) {
        log(kModule, LogError, "Invalid render target index: %d", n);
        return;
    }
    ViewportRenderTarget& entry = slot->targets[n];
    entry.x = position.x;
    entry.y = position.y;
    entry.width = size.x;
    entry.height = size.y;
}

void ViewportManager::setViewportCamera(uint8_t id, ViewportCamera* camera) {
    if (Slot* slot = checkedSlot(id)) slot->camera = camera;
}

ViewportCamera* ViewportManager::getViewportCamera(uint8_t id) const {
    const Slot* slot = checkedSlot(id);
    return slot != nullptr ? slot->camera : nullptr;
}

const ViewportRenderTarget* ViewportManager::renderTargets(uint8_t id) const {
    const Slot* slot = checkedSlot(id);
    return slot != nullptr ? slot->targets : nullptr;
}

void ViewportManager::clearCameras() {
    for (Slot& slot : slots_)
        if (slot.created) slot.camera = nullptr;
}

void ViewportManager::forgetCamera(const ViewportCamera* camera) {
    if (camera == nullptr) return;
    // Every slot is searched, because one camera may serve several viewports.
    for (Slot& slot : slots_)
        if (slot.camera == camera) slot.camera = nullptr;
}

void ViewportManager::setViewportRenderingOrder(const uint8_t* ids) {
    uint32_t count = 0;
    if (ids != nullptr)
        for (; count < kMaxViewports && ids[count] != kEndOfIdList; ++count) order_[count] = ids[count];
    // order_ has one element more than there are viewports, so the end mark fits even after a full
    // list. A null list gives an empty order.
    order_[count] = kEndOfIdList;
}

void ViewportManager::render(LayerSystem& layers, RenderTargetSet& targets, Renderer& renderer, int32_t scaleMode,
                             const ViewportCallbacks* callbacks, float pixelScale) {
    for (uint32_t i = 0; order_[i] != kEndOfIdList; ++i) {
        // Ids are not checked when the order is set, so they are filtered here without a log line.
        // An id listed twice is rendered twice.
        const uint8_t id = order_[i];
        // Ids past the slot table are never created.
        if (id >= kMaxViewports || !slots_[id].created) continue;
        const Slot& slot = slots_[id];
        // Both callbacks run for a skipped viewport too, which keeps them paired.
        if (callbacks != nullptr && callbacks->beforeViewport != nullptr) callbacks->beforeViewport(callbacks->user, renderer);
        // Both axes must be near zero: 0 by 0 is skipped, while 0 by 720 goes on to be drawn.
        if (almostZero(slot.width) && almostZero(slot.height)) {
            // A viewport left without a size stays so frame after frame: said once for each slot.
            const uint32_t bit = 1u << id;
            if ((zeroSizeReported_ & bit) == 0) log(kModule, LogError, "Viewport size almost zero; index: %d", id);
            zeroSizeReported_ |= bit;
        } else {
            // Built anew for each viewport, so nothing a camera set carries over to the next one.
            // Without a camera it keeps what init gave it.
            Viewport viewport;
            viewport.reset();
            viewport.init({slot.width, slot.height}, scaleMode, pixelScale);
            if (slot.camera != nullptr && slot.camera->fillRenderState != nullptr)
                slot.camera->fillRenderState(slot.camera, &viewport);
            for (uint8_t l = 0; l < slot.layerCount; ++l)
                layers.renderLayer(targets, renderer, slot.layerIds[l], viewport, slot.targets);
        }
        if (callbacks != nullptr && callbacks->afterViewport != nullptr) callbacks->afterViewport(callbacks->user, renderer);
    }
    layers.endFrameCounts();
}

}  // namespace vell
