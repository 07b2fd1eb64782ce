/*
 * Keeps a set of objects and turns it into one draw list per view. Adds and removes only mark the
 * flat list stale; collect rebuilds it, passes what the filter and the visibility test let through
 * to the next stage, and has it ordered. draw then uses the renderer that collect stored, and does
 * nothing once endFrame has dropped it.
 */
#include "render/SimpleRenderManager.h"

#include "render/OctreeRenderManager.h"
#include "render/RenderableObject.h"
#include "render/Viewport.h"
#include "gpu/Renderer.h"

namespace vell {

void SimpleRenderManager::clear() {
    objects_.clear();
    orderStale_ = true;
    ++changes_;
}

void SimpleRenderManager::add(RenderableObject* object) {
    // A repeated add leaves the list valid but still raises the change count, so the next collect
    // tests the objects again.
    if (objects_.insert(object).second) orderStale_ = true;
    ++changes_;
}

void SimpleRenderManager::update(RenderableObject*) { ++changes_; }

void SimpleRenderManager::remove(RenderableObject* object) {
    if (objects_.erase(object) != 0) orderStale_ = true;
    ++changes_;
}

void SimpleRenderManager::collect(Renderer& renderer) {
    renderer_ = &renderer;
    const Viewport& view = renderer.getViewport();
    DrawStage& stage = stages_.next();
    // A filter may answer differently without changes_ moving, so a view is reused only when none
    // is set.
    if (filter_ == nullptr && stage.keepsLastView(view, changes_)) return;
    const FrustumBoxTest test(view.frustum);
    if (orderStale_) {
        order_.assign(objects_.begin(), objects_.end());
        orderStale_ = false;
    }
    stage.begin(view, order_.size());
    for (RenderableObject* object : order_) {
        if (filter_ != nullptr && !filter_(filterUser_, object)) continue;
        if (!test.isVisible(*object, view)) continue;
        stage.add(object);
    }
    stage.order();
    stage.remember(view, changes_);
}

void SimpleRenderManager::draw() {
    if (renderer_ != nullptr) stages_.current().draw(*renderer_);
}

void SimpleRenderManager::endFrame() { renderer_ = nullptr; }

void SimpleRenderManager::setFilter(void* user, FilterFn filter) {
    filterUser_ = user;
    filter_ = filter;
    ++changes_;
}

RenderManager* createRenderManager(uint32_t type, float halfExtent, float minNodeSize) {
    switch (type) {
        case LayerTypeSimple: return new SimpleRenderManager();
        case LayerTypeOctree: return new OctreeRenderManager({halfExtent, halfExtent, halfExtent}, minNodeSize);
        default: return nullptr;
    }
}

}  // namespace vell
