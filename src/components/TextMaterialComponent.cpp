/*
 * Shows laid-out text on a material of its own. Registering allocates the state and finds the
 * entity's text data. Creating the material gives it a small transparent texture, and a post-tick
 * that finds a waiting bitmap uploads it in that texture's place. The quad's size and offset are
 * worked out from the text metrics on request. The state pointer is null outside registration, so
 * the methods test it, and the parts they need, before use.
 */
#include "components/TextMaterialComponent.h"

#include "assets/formats/Bitmap.h"
#include "components/TextDataComponent.h"
#include "core/HashId.h"
#include "gpu/Renderer.h"
#include "gpu/RendererMaterial.h"
#include "gpu/RendererTexture.h"
#include "gpu/TextureDescription.h"
#include "scene/ComponentManager.h"
#include "scene/Entity.h"

#include <cmath>
#include <cstdio>

namespace vell {

namespace {

const NamedId kTextMaterialType("text-material");

// The placeholder and the real text images share this description, so replacing one with the other
// changes the pixels but not the sampling.
TextureDescription textTextureDescription() {
    TextureDescription description;
    description.setLoadDefaults();  // 2-D, clamped, gamma 1, not premultiplied
    description.filtering = FilterBilinear;
    return description;
}

}  // namespace

TextMaterialComponent::TextMaterialComponent(Entity* entity, uint32_t id, const char* name)
    : MaterialComponent(entity, id, name) {}

TextMaterialComponent::~TextMaterialComponent() {
    // Unregistration frees the state; this only guards against a leak.
    if (state_ != nullptr) {
        delete state_->texture;
        delete state_->material;
        delete state_;
    }
}

uint32_t TextMaterialComponent::typeId() { return kTextMaterialType; }

void TextMaterialComponent::registerType(ComponentManager& manager) {
    manager.beginType("TextMaterialComponent", static_cast<int32_t>(typeId()),
                      static_cast<int32_t>(MaterialComponent::typeId()));
    manager.setFactory(&TextMaterialComponent::create);
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* TextMaterialComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new TextMaterialComponent(entity, instanceId, instanceName);
}

void TextMaterialComponent::onRegister() {
    setRegistered();
    // Made before the base class registers, because onMaterialCreated does nothing without a
    // state. It stays allocated when the text data is missing, and onUnregister or the destructor
    // frees it.
    if (state_ == nullptr) state_ = new TextMaterialState();
    Component* textData = getEntity()->getComponentInheritedFrom(TextDataComponent::typeId());
    if (textData == nullptr) {
        char message[128];
        std::snprintf(message, sizeof(message), "Component type '%s' requested for entity '%s'",
                      typeIdName(TextDataComponent::typeId()).c_str(), getEntityName());
        logError(message);
        return;
    }
    state_->textData = static_cast<TextDataComponent*>(textData);
    MaterialComponent::onRegister();
}

void TextMaterialComponent::onUnregister() {
    // The base class goes first, while getRendererMaterial can still return a live material.
    MaterialComponent::onUnregister();
    // Also called for a component that never registered: only what exists is freed.
    if (state_ == nullptr) return;
    delete state_->texture;
    delete state_->material;
    delete state_;
    // Cleared so that a second call, or the destructor, finds nothing left to free.
    state_ = nullptr;
}

RendererMaterial* TextMaterialComponent::getRendererMaterial() const {
    return state_ != nullptr ? state_->material : nullptr;
}

void TextMaterialComponent::onMaterialCreated() {
    RendererShader* shader = getRendererShader();
    Renderer* renderer = getRenderer();
    // A material that already exists is kept, so a repeated call cannot leak it.
    if (shader == nullptr || renderer == nullptr || state_ == nullptr || state_->material != nullptr) return;
    state_->material = renderer->createMaterial(*shader);
    Bitmap transparent;
    transparent.create(2, 2, PixelRGBA);
    transparent.fillZero();
    state_->texture = renderer->createBitmapTexture(transparent, textTextureDescription());
    if (state_->material != nullptr && state_->texture != nullptr) state_->material->addTexture(0, state_->texture);
}

void TextMaterialComponent::onPostTick() {
    if (state_ == nullptr || state_->material == nullptr || state_->textData == nullptr) return;
    TextDataComponent& text = *state_->textData;
    Renderer* renderer = getRenderer();
    // Without a renderer the bitmap is left unreleased, for a later post-tick to upload.
    if (!text.hasTextBitmap() || renderer == nullptr) return;
    // The material lets go of its textures before the old one is deleted, so that it does not keep
    // a pointer to a freed texture.
    state_->material->clearTextures();
    delete state_->texture;
    state_->texture = renderer->createBitmapTexture(text.getTextBitmap(), textTextureDescription());
    if (state_->texture != nullptr) state_->material->addTexture(0, state_->texture);
    // Comes last because the upload reads the bitmap, and runs even when no texture could be made.
    text.releaseTextBitmap();
}

const MaterialFrame* TextMaterialComponent::getFrame() const {
    if (state_ == nullptr || state_->textData == nullptr) return nullptr;
    const TextDataComponent& text = *state_->textData;
    const TextMetrics& metrics = text.getTextMetrics();
    // The frame lives in the state: each call rewrites it, and the returned pointer is good until
    // the component unregisters.
    MaterialFrame& frame = state_->frame;
    frame.uvOffset = Vector2{metrics.uvOffset[0], metrics.uvOffset[1]};
    frame.uvScale = Vector2{metrics.uvScale[0], metrics.uvScale[1]};
    // Image pixels to points; a density that is not a positive number is taken as 1.
    const float density = getPixelDensity();
    // An image 300 pixels wide at density 2 and layout scale 1 gives s = 0.5 and 150 points; at
    // layout scale 2 the same image covers 300 points.
    const float s = text.getLayoutScale() / (std::isfinite(density) && density > 0.0f ? density : 1.0f);
    frame.size = Vector2{float(metrics.width) * s, float(metrics.height) * s};
    frame.offset = Vector2{0.0f, float(metrics.descent) * s};
    return &frame;
}

}  // namespace vell
