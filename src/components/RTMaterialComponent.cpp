/*
 * Provides a material whose texture can be rendered into. onMaterialCreated() makes the private
 * material and texture, and bind() lends that texture to an offscreen target of the shared
 * RenderTargetSet. Two records track the loans: lentSlots_ has one bit for each target lent to,
 * boundSlot_ just the latest. unbind() takes back the latest, while onUnregister() takes back all
 * of them before the texture is deleted.
 */
#include "components/RTMaterialComponent.h"

#include "core/HashId.h"
#include "core/Log.h"
#include "render/RenderTargetSet.h"
#include "gpu/RenderLimits.h"
#include "gpu/Renderer.h"
#include "gpu/RendererMaterial.h"
#include "gpu/RendererTexture.h"
#include "gpu/TextureDescription.h"
#include "scene/ComponentManager.h"

namespace vell {

namespace {

const char* const kModule = "RTMaterialComponent";
const NamedId kRTMaterialType("rt-material");
constexpr int32_t kTargetTextureSize = 256;

TextureDescription targetTextureDescription() {
    TextureDescription description;
    description.setLoadDefaults();  // 2-D, clamped, gamma 1, not premultiplied
    description.filtering = FilterBilinear;
    return description;
}

}  // namespace

RTMaterialComponent::RTMaterialComponent(Entity* entity, uint32_t id, const char* name)
    : MaterialComponent(entity, id, name) {}

RTMaterialComponent::~RTMaterialComponent() {
    // Unregistration frees both; this only guards against a leak.
    delete material_;
    delete texture_;
}

uint32_t RTMaterialComponent::typeId() { return kRTMaterialType; }

void RTMaterialComponent::registerType(ComponentManager& manager) {
    manager.beginType("RTMaterialComponent", static_cast<int32_t>(typeId()),
                      static_cast<int32_t>(MaterialComponent::typeId()));
    manager.setFactory(&RTMaterialComponent::create);
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* RTMaterialComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new RTMaterialComponent(entity, instanceId, instanceName);
}

void RTMaterialComponent::onMaterialCreated() {
    // Made whenever the shared material is, not only when its assets were there at registration:
    // drawables register after that and find this material.
    RendererShader* shader = getRendererShader();
    Renderer* renderer = getRenderer();
    // An existing material is kept, so a repeated call does not replace a texture that targets may
    // be holding.
    if (shader == nullptr || renderer == nullptr || material_ != nullptr) return;
    material_ = renderer->createMaterial(*shader);
    texture_ = renderer->createRenderTargetTexture(kTargetTextureSize, kTargetTextureSize, targetTextureDescription());
    if (material_ != nullptr && texture_ != nullptr) material_->addTexture(0, texture_);
}

// Clears the target only if it still holds this texture, because something else may have been set
// there since. The bit goes either way: with targets 1 and 3 lent, lentSlots_ is 10, and
// withdrawing 3 leaves 2.
void RTMaterialComponent::withdrawFrom(uint32_t target) {
    RenderTargetSet* targets = getRenderTargets();
    if (targets != nullptr && texture_ != nullptr && targets->getTargetTexture(target) == texture_)
        targets->clearTargetTexture(target);
    lentSlots_ = static_cast<uint16_t>(lentSlots_ & ~(1u << target));
}

void RTMaterialComponent::onUnregister() {
    MaterialComponent::onUnregister();
    // Every target that was lent the texture and still holds it lets it go before it is deleted,
    // not only the last one bound.
    for (uint32_t target = 1; target <= kMaxOffscreenTargets; ++target)
        if ((lentSlots_ & (1u << target)) != 0) withdrawFrom(target);
    lentSlots_ = 0;
    boundSlot_ = kNotBound;
    // The material goes first, as it was given the texture.
    delete material_;
    material_ = nullptr;
    delete texture_;
    texture_ = nullptr;
}

void RTMaterialComponent::bind(uint32_t target, const char* where) {
    // With a caller's name the message starts "name: bind: Entity"; with null it starts at
    // "Entity".
    const char* before = where != nullptr ? where : "";
    const char* between = where != nullptr ? ": bind: " : "";
    // Checked before anything else because target is later used as a shift count and a bit
    // position in lentSlots_.
    if (target < 1 || target > kMaxOffscreenTargets) {
        log(kModule, LogWarning, "%s%sEntity '%s': bind to render target %u refused (1 to %u)", before, between,
            getEntityName(), target, kMaxOffscreenTargets);
        return;
    }
    RenderTargetSet* targets = getRenderTargets();
    if (targets == nullptr || texture_ == nullptr) {
        log(kModule, LogWarning, "%s%sEntity '%s': bind to render target %u without a target texture", before, between,
            getEntityName(), target);
        return;
    }
    targets->setTargetTexture(target, texture_);
    // Binding again does not withdraw the earlier loan: after targets 1 and 3, boundSlot_ is 3 and
    // lentSlots_ is 2 | 8 = 10. unbind() then frees 3, and target 1 keeps the texture until
    // onUnregister().
    boundSlot_ = static_cast<uint8_t>(target);
    lentSlots_ = static_cast<uint16_t>(lentSlots_ | (1u << target));
}

void RTMaterialComponent::unbind() {
    // Makes a second unbind() in a row, or one before any bind(), do nothing.
    if (boundSlot_ == kNotBound) return;
    withdrawFrom(boundSlot_);
    boundSlot_ = kNotBound;
}

}  // namespace vell
