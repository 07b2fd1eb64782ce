#include "render/SimpleRenderManager.h"

#include "render/OctreeRenderManager.h"
#include "render/RenderableObject.h"
#include "gpu/Renderer.h"
#include "gpu/RendererShader.h"

#include <algorithm>
#include <functional>

namespace vell {

void SimpleRenderManager::clear() {
    objects_.clear();
    orderStale_ = true;
}

void SimpleRenderManager::add(RenderableObject* object) {
    if (objects_.insert(object).second) orderStale_ = true;
}

void SimpleRenderManager::update(RenderableObject*) {}

void SimpleRenderManager::remove(RenderableObject* object) {
    if (objects_.erase(object) != 0) orderStale_ = true;
}

SimpleRenderManager::Entry SimpleRenderManager::entryOf(RenderableObject* object) {
    return Entry{object, object->sortKey, object->shader, object->materialKey};
}

bool SimpleRenderManager::before(const Entry& a, const Entry& b) {
    if (a.key != b.key) return a.key < b.key;
    if (a.shader != b.shader) return std::less<const RendererShader*>()(a.shader, b.shader);
    if (a.materialKey != b.materialKey) return a.materialKey < b.materialKey;
    return std::less<const RenderableObject*>()(a.object, b.object);
}

void SimpleRenderManager::collect(Renderer& renderer) {
    renderer_ = &renderer;
    drawList_.clear();
    const Viewport& view = renderer.getViewport();
    if (orderStale_) {
        order_.assign(objects_.begin(), objects_.end());
        orderStale_ = false;
    }
    bool sorted = true;
    for (RenderableObject* object : order_) {
        if (filter_ != nullptr && !filter_(filterUser_, object)) continue;
        if (!object->isVisible(view)) continue;
        const Entry entry = entryOf(object);
        if (!drawList_.empty() && before(entry, drawList_.back())) sorted = false;
        drawList_.push_back(entry);
    }
    if (sorted) return;
    std::sort(drawList_.begin(), drawList_.end(), before);
    // The next view finds every object in this order, the hidden ones too.
    std::sort(order_.begin(), order_.end(),
              [](RenderableObject* a, RenderableObject* b) { return before(entryOf(a), entryOf(b)); });
}

void SimpleRenderManager::draw() {
    if (renderer_ == nullptr) return;
    renderer_->forgetDeviceState();
    for (const Entry& entry : drawList_) {
        RenderableObject* object = entry.object;
        if (object->shader == nullptr) {
            if (object->drawFn != nullptr) object->drawFn(object);
            continue;
        }
        object->shader->bind();
        if (object->materialKey != 0 && object->bindMaterialFn != nullptr) object->bindMaterialFn(object);
        if (object->drawFn != nullptr) object->drawFn(object);
        renderer_->clearCurrentProgram();
    }
}

void SimpleRenderManager::endFrame() {
    renderer_ = nullptr;
    drawList_.clear();
}

void SimpleRenderManager::setFilter(void* user, FilterFn filter) {
    filterUser_ = user;
    filter_ = filter;
}

RenderManager* createRenderManager(uint32_t type, float halfExtent, float minNodeSize) {
    switch (type) {
        case LayerTypeSimple: return new SimpleRenderManager();
        case LayerTypeOctree: return new OctreeRenderManager({halfExtent, halfExtent, halfExtent}, minNodeSize);
        default: return nullptr;
    }
}

}  // namespace vell
