#include "render/SimpleRenderManager.h"

#include "render/OctreeRenderManager.h"
#include "render/RenderableObject.h"
#include "gpu/Renderer.h"
#include "gpu/RendererShader.h"

#include <algorithm>
#include <functional>

namespace vell {

void SimpleRenderManager::clear() { objects_.clear(); }

void SimpleRenderManager::add(RenderableObject* object) { objects_.insert(object); }

void SimpleRenderManager::update(RenderableObject*) {}

void SimpleRenderManager::remove(RenderableObject* object) { objects_.erase(object); }

void SimpleRenderManager::collect(Renderer& renderer) {
    renderer_ = &renderer;
    drawList_.clear();
    const Viewport& view = renderer.getViewport();
    for (RenderableObject* object : objects_) {
        if (filter_ != nullptr && !filter_(filterUser_, object)) continue;
        if (!object->isVisible(view)) continue;
        drawList_.push_back({object, object->sortKey, object->shader, object->materialKey});
    }
    std::sort(drawList_.begin(), drawList_.end(), [](const Entry& a, const Entry& b) {
        if (a.key != b.key) return a.key < b.key;
        if (a.shader != b.shader) return std::less<const RendererShader*>()(a.shader, b.shader);
        if (a.materialKey != b.materialKey) return a.materialKey < b.materialKey;
        return std::less<const RenderableObject*>()(a.object, b.object);
    });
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
