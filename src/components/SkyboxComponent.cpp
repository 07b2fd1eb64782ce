/*
 * Draws a cube around the origin with the entity's material. The cube is built once at
 * construction; registration takes a render object, and draw then does the whole job itself,
 * binding the material, drawing and restoring the state. No spatial is read here, so the draw does
 * not depend on where the entity stands.
 */
#include "components/SkyboxComponent.h"

#include "components/MaterialComponent.h"
#include "core/HashId.h"
#include "render/RenderUtils.h"
#include "render/RenderableObject.h"
#include "scene/ComponentManager.h"

namespace vell {

namespace {

const NamedId kSkyboxType("skybox");

}  // namespace

const RenderableFunctions SkyboxComponent::kDrawFunctions{&SkyboxComponent::draw};

SkyboxComponent::SkyboxComponent(Entity* entity, uint32_t id, const char* name) : SingleObjectDrawable(entity, id, name) {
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
    RendererShader* shader = findShader("No material", "No shader");
    if (shader == nullptr) return;
    // The draw binds the material itself: the render managers bind none around it.
    if (!takeRenderObject(shader, VisibilityAlways, BoundingBox{}, kDrawFunctions)) return;
    renderer_ = getRenderer();
    updateLayerPresence();
}

void SkyboxComponent::onUnregister() {
    renderer_ = nullptr;
    releaseDrawable();
}

void SkyboxComponent::draw(RenderableObject* object) {
    auto* self = ownerOf<SkyboxComponent>(object);
    if (self->renderer_ == nullptr) return;
    MaterialComponent* material = self->getMaterialComponent();
    material->bindRendererMaterial();
    material->applyOwnRenderState();
    // An earlier draw may have left its own model matrix in the renderer; without the reset the
    // cube would be moved or scaled by it.
    resetModelMatrix(*self->renderer_);
    drawSkyboxCube(*self->renderer_, self->cube_);
    // The state is restored while the material is still bound, the reverse of the order in which
    // it was set up.
    material->restoreRenderState();
    material->unbindRendererMaterial();
}

}  // namespace vell
