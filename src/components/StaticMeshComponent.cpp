#include "components/StaticMeshComponent.h"

#include "components/MaterialComponent.h"
#include "components/MeshDataComponent.h"
#include "core/HashId.h"
#include "core/math/BoundingBox.h"
#include "core/properties/PropertyDefinitions.h"
#include "render/RenderableObject.h"
#include "gpu/Renderer.h"
#include "gpu/RendererShader.h"
#include "scene/ComponentManager.h"
#include "scene/SpatialComponent.h"

namespace vell {

namespace {

const NamedId kStaticMeshType("static-mesh");

}  // namespace

StaticMeshComponent::StaticMeshComponent(Entity* entity, uint32_t id, const char* name)
    : SingleObjectDrawable(entity, id, name) {}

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
    RendererShader* shader = findShader("RendererMaterial missing", "RendererShader missing");
    if (shader == nullptr) return;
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
    const BoundingBox box = mesh_->getBoundingBox()->transform(spatial->getWorldMatrix());
    if (!takeRenderObject(shader, VisibilityFrustum, box, &StaticMeshComponent::draw)) return;
    renderer_ = getRenderer();
    updateLayerPresence();
    followRenderTransform(*spatial);
}

void StaticMeshComponent::onUnregister() {
    mesh_ = nullptr;
    renderer_ = nullptr;
    releaseDrawable();
}

const BoundingBox* StaticMeshComponent::followedBounds() const {
    return mesh_ != nullptr ? mesh_->getBoundingBox() : nullptr;
}

void StaticMeshComponent::draw(RenderableObject* object) { ownerOf<StaticMeshComponent>(object)->drawMesh(); }

void StaticMeshComponent::drawMesh() {
    RendererMesh* mesh = mesh_->getRendererMesh();
    if (mesh == nullptr || renderer_ == nullptr) return;
    const bool dynamicLighting = getProperties().value(DynamicLightingProperty).boolValue;
    applyMaterialUniforms(dynamicLighting ? &getRenderObject()->box : nullptr);
    const SpatialComponent* spatial = getSpatialConst();
    getRenderObject()->shader->setObjectMatrices(spatial->getRenderMatrix(), spatial->getRenderNormalMatrix());
    renderer_->drawMesh(*mesh);
    getMaterialComponent()->restoreRenderState();
}

}  // namespace vell
