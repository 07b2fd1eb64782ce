#pragma once
// The "text-material" component: a material that shows the text its entity's text-data component
// lays out. It draws with a renderer material of its own whose channel-0 texture is the latest
// text image (transparent until the first one arrives), uploaded at the post-tick after each
// layout, and gives image-like drawables the quad frame the text is drawn with. Everything else,
// the script class included, is the material's.
//
// Frame thread only.

#include "components/MaterialComponent.h"

#include <cstdint>

namespace vell {

class RendererTexture;
class TextDataComponent;

// What a registered text material keeps.
struct TextMaterialState {
    MaterialFrame frame;                     // filled by getFrame
    RendererMaterial* material = nullptr;    // owned
    RendererTexture* texture = nullptr;      // owned
    TextDataComponent* textData = nullptr;   // the entity's, not owned
};

class TextMaterialComponent : public MaterialComponent {
public:
    TextMaterialComponent(Entity* entity, uint32_t id, const char* name);
    ~TextMaterialComponent() override;

    static uint32_t typeId();
    static void registerType(ComponentManager& manager);
    static Component* create(Entity* entity, uint32_t instanceId, const char* instanceName);

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "text-material"; }
    // Finds the entity's text data (without one the failure is logged and the material never
    // becomes ready), then registers as a material.
    void onRegister() override;
    // Frees the text texture, the own material and the state.
    void onUnregister() override;
    RendererMaterial* getRendererMaterial() const override;
    // The text image's UV mapping, its size in points and its offset by the descent; null
    // without text data.
    const MaterialFrame* getFrame() const override;
    // Uploads a newly laid-out text image as the texture, deleting the previous one.
    void onPostTick() override;
    // Makes the own material with a transparent 2 × 2 texture.
    void onMaterialCreated() override;

    const TextMaterialState* getState() const { return state_; }

private:
    TextMaterialState* state_ = nullptr;  // owned; only while registered
};

}  // namespace vell
