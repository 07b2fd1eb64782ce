/*
 * Carries one pooled render object through a drawable's life: filled at registration, moved with
 * the entity, drawn with its material and given back at the end. object_ is the shared state; the
 * layer operations, the transform listener and the blend update all work on it. The material has
 * to be resolved before findShader and takeRenderObject, which use the material component without
 * testing it for null.
 */
#include "components/SingleObjectDrawable.h"

#include "components/MaterialComponent.h"
#include "core/math/Vector4.h"
#include "render/LightManager.h"
#include "gpu/RendererMaterial.h"
#include "gpu/RendererShader.h"
#include "scene/SpatialComponent.h"

namespace vell {

SingleObjectDrawable::SingleObjectDrawable(Entity* entity, uint32_t id, const char* name)
    : RenderableComponent(entity, id, name) {}

RendererShader* SingleObjectDrawable::findShader(const char* noMaterial, const char* noShader) {
    const MaterialComponent* materialComponent = getMaterialComponent();
    RendererMaterial* material = materialComponent->getRendererMaterial();
    if (material == nullptr) {
        // A style whose program failed was named once with its files; its drawables add nothing.
        if (materialComponent->drawStyleFailed())
            markError();
        else
            logError(noMaterial);
        return nullptr;
    }
    RendererShader* shader = material->getShader();
    if (shader == nullptr) logError(noShader);
    return shader;
}

bool SingleObjectDrawable::takeRenderObject(RendererShader* shader, VisibilityMode visibility, const BoundingBox& box,
                                            const RenderableFunctions& functions) {
    object_ = allocateRenderableObject();
    if (object_ == nullptr) return false;
    object_->sortKey = getZOrder();
    object_->shader = shader;
    object_->visibilityMode = visibility;
    object_->setBox(box);
    object_->owner = this;
    // Only the address is kept, so the table has to outlive the render object.
    object_->functions = &functions;
    // Sets the depth order for the first time; it comes after object_ is assigned because the
    // override does nothing without an object.
    onMaterialBlendChanged();
    // Only tables that let the render managers bind the material get a key here, taken from the
    // renderer material's address, so drawables sharing a renderer material share the key.
    if (functions.bindMaterialFn != nullptr)
        object_->materialKey = reinterpret_cast<uintptr_t>(getMaterialComponent()->getRendererMaterial());
    return true;
}

// Blended drawables are drawn after the opaque ones, farthest first, so that each blends over what
// lies behind it.
void SingleObjectDrawable::onMaterialBlendChanged() {
    if (object_ != nullptr) object_->depthOrder = materialBlends() ? DepthOrderBackToFront : DepthOrderFrontToBack;
}

void SingleObjectDrawable::followRenderTransform(SpatialComponent& spatial) {
    spatial.addRenderListener(this, &SingleObjectDrawable::onRenderTransform);
    following_ = true;
}

void SingleObjectDrawable::releaseDrawable() {
    // The order matters: the listener goes first so that no transform reaches a freed object, and
    // the layers are left before the object returns to the pool, since removeFromLayers still
    // passes object_.
    if (following_) {
        if (SpatialComponent* spatial = getSpatial()) spatial->removeRenderListener(this);
        following_ = false;
    }
    releaseMaterialAndLayers();
    if (object_ != nullptr) {
        freeRenderableObject(object_);
        object_ = nullptr;
    }
    unregisterTicks();
}

void SingleObjectDrawable::applyMaterialUniforms(const BoundingBox* lightingBox) {
    MaterialUniforms uniforms;
    fillDrawUniforms(uniforms, lightingBox);
    getMaterialComponent()->applyRenderState(uniforms);
}

void SingleObjectDrawable::fillDrawUniforms(MaterialUniforms& uniforms, const BoundingBox* lightingBox) const {
    // White is set before the material fills in its values, so it stands wherever the material
    // leaves the colour alone.
    uniforms.colour = Vector4{1.0f, 1.0f, 1.0f, 1.0f};
    getMaterialComponent()->fillMaterialUniforms(uniforms);
    // Filled anew for every object: an unlit one gets no light of what the values held before.
    uniforms.light0 = OmniLightUniform{};
    uniforms.light1 = OmniLightUniform{};
    if (lightingBox != nullptr) {
        if (LightManager* lights = getLightManager())
            lights->resolveLights(*lightingBox, getSpatialConst()->getRenderPosition(), uniforms);
    }
}

void SingleObjectDrawable::onRenderTransform(void* drawable) {
    // The cast back from void* is valid because followRenderTransform registers this very class's
    // pointer, not a derived one.
    auto* self = static_cast<SingleObjectDrawable*>(drawable);
    const BoundingBox* bounds = self->followedBounds();
    if (self->object_ == nullptr || bounds == nullptr) return;
    // The box is updated even while the object is off its layers, so that it is current when the
    // object is added again; only the render managers' update is skipped.
    self->object_->setBox(bounds->transform(self->getSpatialConst()->getRenderMatrix()));
    if (self->isOnLayers()) self->updateObjectInLayers(self->object_);
}

void SingleObjectDrawable::bindMaterial(RenderableObject* object) {
    // The owner set by takeRenderObject leads from the render object back to the drawable, and
    // from there to its material component.
    ownerOf<SingleObjectDrawable>(object)->getMaterialComponent()->bindRendererMaterial();
}

void SingleObjectDrawable::unbindMaterial(RenderableObject* object) {
    ownerOf<SingleObjectDrawable>(object)->getMaterialComponent()->unbindRendererMaterial();
}

}  // namespace vell
