#pragma once
// The "rt-material" component: a material that draws with a renderer material of its own whose
// only texture (channel 0) is a 256 × 256 texture render targets can draw into. Scripts lend the
// texture to an off-screen target ("bind") and take it back ("unbind"); whatever draws with the
// material then shows the picture rendered into that target. Everything else is the material's.
//
// Frame thread only.

#include "components/MaterialComponent.h"

#include <cstdint>

namespace vell {

class RendererTexture;

class RTMaterialComponent : public MaterialComponent {
public:
    // The slot value of a texture lent nowhere.
    static constexpr uint8_t kNotBound = 255;

    RTMaterialComponent(Entity* entity, uint32_t id, const char* name);
    ~RTMaterialComponent() override;

    static uint32_t typeId();
    static void registerType(ComponentManager& manager);
    static Component* create(Entity* entity, uint32_t instanceId, const char* instanceName);

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "rt-material"; }
    const char* getClassName() const override { return "RTMaterialComponent"; }
    // Makes the own material and the target texture once the shared material exists, whether
    // its assets were loaded already at registration or arrive later.
    void onMaterialCreated() override;
    // Takes the texture back from every target that still holds it, then frees material and texture.
    void onUnregister() override;
    RendererMaterial* getRendererMaterial() const override { return material_; }

    // Lends the texture to target 1 to 8 (other numbers are refused, reported) and remembers the
    // target as the bound one; an earlier target keeps the texture too. A refusal's report begins
    // with where, when given (the script line that asked).
    void bind(uint32_t target, const char* where = nullptr);
    // Takes the texture back from the bound target; nothing when none is bound.
    void unbind();

    uint8_t getBoundSlot() const { return boundSlot_; }
    RendererTexture* getTargetTexture() const { return texture_; }

private:
    // Withdraws the texture from a target when that target still holds it.
    void withdrawFrom(uint32_t target);

    RendererMaterial* material_ = nullptr;  // owned
    RendererTexture* texture_ = nullptr;    // owned
    uint8_t boundSlot_ = kNotBound;
    uint16_t lentSlots_ = 0;  // bit n: target n was given the texture and may still hold it
};

}  // namespace vell
