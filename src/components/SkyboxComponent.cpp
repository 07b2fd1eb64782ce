#include "components/SkyboxComponent.h"

#include "components/MaterialComponent.h"
#include "core/HashId.h"
#include "render/RenderUtils.h"
#include "render/RenderableObject.h"
#include "render/device/RendererMaterial.h"
#include "scene/ComponentManager.h"

namespace vell {

namespace {

const NamedId kSkyboxType("skybox");

}  // namespace

SkyboxComponent::SkyboxComponent(Entity* entity, uint32_t id, const char* name) : RenderableComponent(entity, id, name) {
    buildSkyboxCube(cube_, 1.0f);
}

uint32_t SkyboxComponent::typeId() { return kSkyboxType; }

void SkyboxComponent::registerType(ComponentManager& manager) {
    manager.beginType("SkyboxComponent", static_cast<int32_t>(typeId()),
                      static_cast<int32_t>(RenderableComponent::typeId()));
    manager.setFactory(&SkyboxComponent::create);
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* SkyboxComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new SkyboxComponent(entity, instanceId, instanceName);
}

void SkyboxComponent::onRegister() {
    setRegistered();
    if (!resolveMaterialAndLayers()) return;
    RendererMaterial* material = getMaterialComponent()->getRendererMaterial();
    if (material == nullptr) {
        logError("No material");
        return;
    }
    RendererShader* shader = material->getShader();
    if (shader == nullptr) {
        logError("No shader");
        return;
    }
    object_ = allocateRenderableObject();
    if (object_ == nullptr) return;
    renderer_ = getRenderer();
    object_->sortKey = getZOrder();
    object_->shader = shader;
    object_->visibilityMode = VisibilityAlways;
    object_->owner = this;
    object_->drawFn = &SkyboxComponent::draw;
    updateLayerPresence();
}

void SkyboxComponent::onUnregister() {
    releaseMaterialAndLayers();
    if (object_ != nullptr) {
        freeRenderableObject(object_);
        object_ = nullptr;
    }
    renderer_ = nullptr;
    unregisterTicks();
}

void SkyboxComponent::addToLayers() { addObjectToLayers(object_); }

void SkyboxComponent::removeFromLayers() { removeObjectFromLayers(object_); }

void SkyboxComponent::draw(RenderableObject* object) {
    auto* self = static_cast<SkyboxComponent*>(object->owner);
    if (self->renderer_ == nullptr) return;
    MaterialComponent* material = self->getMaterialComponent();
    material->bindRendererMaterial();
    material->applyOwnRenderState();
    resetModelMatrix(*self->renderer_);
    drawSkyboxCube(*self->renderer_, self->cube_);
    material->restoreRenderState();
    material->unbindRendererMaterial();
}

}  // namespace vell
