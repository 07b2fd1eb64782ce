#include "render/SimpleRenderManager.h"

#include "render/OctreeRenderManager.h"
#include "render/RenderableObject.h"
#include "gpu/Renderer.h"
#include "gpu/RendererShader.h"

#include <algorithm>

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
        drawList_.push_back({object, object->sortKey});
    }
    std::sort(drawList_.begin(), drawList_.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
}

void SimpleRenderManager::draw() {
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
