#include "components/StaticMeshComponent.h"

#include "components/MaterialComponent.h"
#include "components/MeshDataComponent.h"
#include "core/HashId.h"
#include "core/math/BoundingBox.h"
#include "core/math/Matrix44.h"
#include "core/properties/PropertyDefinitions.h"
#include "render/RenderableObject.h"
#include "gpu/Renderer.h"
#include "gpu/RendererShader.h"
#include "scene/ComponentManager.h"
#include "scene/SpatialComponent.h"

#include <vector>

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
    // Objects of one mesh, shader and material may go in one draw (from their first draw on,
    // when the renderer mesh exists).
    getRenderObject()->drawInstancesFn = &StaticMeshComponent::drawInstances;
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

void StaticMeshComponent::fillUniforms(MaterialUniforms& uniforms) const {
    const bool dynamicLighting = getProperties().value(DynamicLightingProperty).boolValue;
    fillDrawUniforms(uniforms, dynamicLighting ? &getRenderObject()->box : nullptr);
}

namespace {

// The model matrices of one instanced draw; frame thread only, grown to the largest draw.
std::vector<Matrix44>& instanceModels() {
    static std::vector<Matrix44> models;
    return models;
}

}  // namespace

uint32_t StaticMeshComponent::drawInstances(RenderableObject* const* objects, uint32_t count) {
    if (objects[0]->shader == nullptr || !objects[0]->shader->drawsInstanced()) {
        for (uint32_t k = 0; k < count; ++k) ownerOf<StaticMeshComponent>(objects[k])->drawMesh();
        return count;
    }
    uint32_t draws = 0;
    // Two buffers of uniforms: the run's, and the next object's, which become the next run's
    // when that object breaks the run on its uniforms alone.
    MaterialUniforms buffers[2];
    MaterialUniforms* uniforms = &buffers[0];
    MaterialUniforms* own = &buffers[1];
    bool filled = false;  // *uniforms already hold objects[i]'s
    uint32_t i = 0;
    while (i < count) {
        auto* first = ownerOf<StaticMeshComponent>(objects[i]);
        RendererMesh* mesh = first->mesh_ != nullptr ? first->mesh_->getRendererMesh() : nullptr;
        RendererShader* shader = objects[i]->shader;
        if (mesh == nullptr || first->renderer_ == nullptr || shader == nullptr) {
            first->drawMesh();
            if (mesh != nullptr && first->renderer_ != nullptr) ++draws;
            ++i;
            filled = false;
            continue;
        }
        // The run of objects drawn exactly as the first: same mesh, material switches and the
        // material uniforms the program reads.
        if (!filled) first->fillUniforms(*uniforms);
        filled = false;
        MaterialComponent* material = first->getMaterialComponent();
        std::vector<Matrix44>& models = instanceModels();
        models.clear();
        models.push_back(first->getSpatialConst()->getRenderMatrix());
        uint32_t end = i + 1;
        for (; end < count; ++end) {
            auto* next = ownerOf<StaticMeshComponent>(objects[end]);
            if (next->mesh_ == nullptr || next->mesh_->getRendererMesh() != mesh || next->renderer_ != first->renderer_ ||
                !next->getMaterialComponent()->drawsLike(*material))
                break;
            next->fillUniforms(*own);
            if (!shader->sameMaterialUniforms(*own, *uniforms)) {
                filled = true;
                break;
            }
            models.push_back(next->getSpatialConst()->getRenderMatrix());
        }
        bool drawn = false;
        if (end - i > 1) {
            material->applyRenderState(*uniforms);
            drawn = first->renderer_->drawMeshInstanced(*mesh, models.data(), uint32_t(models.size()));
            material->restoreRenderState();
        }
        if (!drawn) {
            first->drawMesh(*uniforms);
            for (uint32_t k = i + 1; k < end; ++k) ownerOf<StaticMeshComponent>(objects[k])->drawMesh();
        }
        draws += drawn ? 1 : end - i;
        if (filled) std::swap(uniforms, own);
        i = end;
    }
    return draws;
}

void StaticMeshComponent::drawMesh() {
    MaterialUniforms uniforms;
    fillUniforms(uniforms);
    drawMesh(uniforms);
}

void StaticMeshComponent::drawMesh(const MaterialUniforms& uniforms) {
    RendererMesh* mesh = mesh_->getRendererMesh();
    if (mesh == nullptr || renderer_ == nullptr) return;
    getRenderObject()->instanceKey = mesh;
    getMaterialComponent()->applyRenderState(uniforms);
    const SpatialComponent* spatial = getSpatialConst();
    getRenderObject()->shader->setObjectMatrices(spatial->getRenderMatrix(), spatial->getRenderNormalMatrix());
    renderer_->drawMesh(*mesh);
    getMaterialComponent()->restoreRenderState();
}

}  // namespace vell
