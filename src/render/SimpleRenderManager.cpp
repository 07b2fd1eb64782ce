#include "render/SimpleRenderManager.h"

#include "render/OctreeRenderManager.h"
#include "render/RenderableObject.h"
#include "render/Viewport.h"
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
    drawCount_ = 0;
    const Viewport& view = renderer.getViewport();
    const FrustumBoxTest test(view.frustum);
    if (orderStale_) {
        order_.assign(objects_.begin(), objects_.end());
        orderStale_ = false;
    }
    if (drawList_.size() < order_.size()) drawList_.resize(order_.size());
    // The previous entry is kept aside, not read back from the list.
    RenderableObject** out = drawList_.data();
    Entry previous{nullptr, 0, nullptr, 0};
    bool sorted = true;
    for (RenderableObject* object : order_) {
        if (filter_ != nullptr && !filter_(filterUser_, object)) continue;
        if (!test.isVisible(*object, view)) continue;
        const Entry entry = entryOf(object);
        if (previous.object != nullptr && before(entry, previous)) sorted = false;
        *out++ = object;
        previous = entry;
    }
    drawCount_ = size_t(out - drawList_.data());
    if (sorted) return;
    std::sort(drawList_.data(), out, objectBefore);
    // The next view finds every object in this order, the hidden ones too.
    std::sort(order_.begin(), order_.end(), objectBefore);
}

// One by one, as the objects may rely on it: each object's own shader bind and material binding,
// however many before it share them (the renderer's state cache drops the repeated GL work).
void SimpleRenderManager::draw() {
    if (renderer_ == nullptr) return;
    renderer_->forgetDeviceState();
    RenderableObject* const* const list = drawList_.data();
    for (size_t i = 0; i < drawCount_; ++i) {
        RenderableObject* object = list[i];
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
    drawCount_ = 0;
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
