#include "components/StaticMeshComponent.h"

#include "components/MaterialComponent.h"
#include "components/MeshDataComponent.h"
#include "core/HashId.h"
#include "core/math/BoundingBox.h"
#include "core/properties/PropertyDefinitions.h"
#include "render/LightManager.h"
#include "render/RenderableObject.h"
#include "render/device/Renderer.h"
#include "render/device/RendererMaterial.h"
#include "render/device/RendererShader.h"
#include "scene/ComponentManager.h"
#include "scene/SpatialComponent.h"

namespace vell {

namespace {

const NamedId kStaticMeshType("static-mesh");

}  // namespace

StaticMeshComponent::StaticMeshComponent(Entity* entity, uint32_t id, const char* name)
    : RenderableComponent(entity, id, name) {}

uint32_t StaticMeshComponent::typeId() { return kStaticMeshType; }

void StaticMeshComponent::registerType(ComponentManager& manager) {
    manager.beginType("StaticMeshComponent", static_cast<int32_t>(typeId()),
                      static_cast<int32_t>(RenderableComponent::typeId()));
    manager.setFactory(&StaticMeshComponent::create);
    PropertyDefinitions* properties = manager.getCurrentTypeProperties();
    properties->addHashId("mesh", HashId());
    properties->addBool("dynamic-lighting", false);
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* StaticMeshComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new StaticMeshComponent(entity, instanceId, instanceName);
}

void StaticMeshComponent::onRegister() {
    setRegistered();
    if (!resolveMaterialAndLayers()) return;
    MaterialComponent* material = getMaterialComponent();
    RendererMaterial* rendererMaterial = material->getRendererMaterial();
    if (rendererMaterial == nullptr) {
        logError("RendererMaterial missing");
        return;
    }
    RendererShader* shader = rendererMaterial->getShader();
    if (shader == nullptr) {
        logError("RendererShader missing");
        return;
    }
    Component* mesh = findComponentFor(MeshDataComponent::typeId(), getProperties().value(MeshProperty).hashId().hash);
    if (mesh == nullptr) return;
    mesh_ = static_cast<MeshDataComponent*>(mesh);
    if (!mesh_->isReady()) {
        logError("Mesh asset missing");
        return;
    }
    // Bounds and matrices come from the entity's spatial: without one there is nothing to place.
    SpatialComponent* spatial = getSpatial();
    if (spatial == nullptr) {
        logError("SpatialComponent missing");
        return;
    }
    object_ = allocateRenderableObject();
    if (object_ == nullptr) return;
    renderer_ = getRenderer();
    object_->sortKey = getZOrder();
    object_->shader = shader;
    object_->materialKey = material->getTextureSetId();
    object_->visibilityMode = VisibilityFrustum;
    object_->box = mesh_->getBoundingBox()->transform(spatial->getWorldMatrix());
    object_->owner = this;
    object_->bindMaterialFn = &StaticMeshComponent::bindMaterial;
    object_->unbindMaterialFn = &StaticMeshComponent::unbindMaterial;
    object_->drawFn = &StaticMeshComponent::draw;
    updateLayerPresence();
    spatial->addRenderListener(this, &StaticMeshComponent::onRenderTransform);
    listening_ = true;
}

void StaticMeshComponent::onUnregister() {
    if (listening_) {
        if (SpatialComponent* spatial = getSpatial()) spatial->removeRenderListener(this);
        listening_ = false;
    }
    mesh_ = nullptr;
    releaseMaterialAndLayers();
    if (object_ != nullptr) {
        freeRenderableObject(object_);
        object_ = nullptr;
    }
    renderer_ = nullptr;
    unregisterTicks();
}

void StaticMeshComponent::addToLayers() { addObjectToLayers(object_); }

void StaticMeshComponent::removeFromLayers() { removeObjectFromLayers(object_); }

void StaticMeshComponent::onRenderTransform(void* component) {
    auto* self = static_cast<StaticMeshComponent*>(component);
    if (self->object_ == nullptr || self->mesh_ == nullptr) return;
    const SpatialComponent* spatial = self->getSpatialConst();
    self->object_->box = self->mesh_->getBoundingBox()->transform(spatial->getRenderMatrix());
    if (self->isOnLayers()) self->updateObjectInLayers(self->object_);
}

void StaticMeshComponent::bindMaterial(RenderableObject* object) {
    static_cast<StaticMeshComponent*>(object->owner)->getMaterialComponent()->bindRendererMaterial();
}

void StaticMeshComponent::unbindMaterial(RenderableObject* object) {
    static_cast<StaticMeshComponent*>(object->owner)->getMaterialComponent()->unbindRendererMaterial();
}

void StaticMeshComponent::draw(RenderableObject* object) { static_cast<StaticMeshComponent*>(object->owner)->drawMesh(); }

void StaticMeshComponent::drawMesh() {
    RendererMesh* mesh = mesh_->getRendererMesh();
    if (mesh == nullptr || renderer_ == nullptr) return;
    MaterialComponent* material = getMaterialComponent();
    MaterialUniforms uniforms;
    uniforms.colour = Vector4{1.0f, 1.0f, 1.0f, 1.0f};
    material->fillMaterialUniforms(uniforms);
    if (getProperties().value(DynamicLightingProperty).boolValue) {
        if (LightManager* lights = getLightManager())
            lights->resolveLights(object_->box, getSpatialConst()->getRenderPosition(), uniforms);
    }
    material->applyRenderState(uniforms);
    const SpatialComponent* spatial = getSpatialConst();
    object_->shader->setObjectMatrices(spatial->getRenderMatrix(), spatial->getRenderNormalMatrix());
    renderer_->drawMesh(*mesh);
    material->restoreRenderState();
}

}  // namespace vell
