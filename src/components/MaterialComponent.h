#pragma once
// The "material" component: how an entity's drawables are drawn. It loads a draw style (the
// shader program) and optionally a texture set, shares the renderer material made from them
// through the engine's material cache, switches blending, depth, culling and polygon offset around
// each draw, feeds the colour, time and phase uniforms, and keeps the named uniforms scripts set.
// It is a data provider: it announces "ComponentDataLoaded" once the renderer material exists (or
// failed to be made), so the entity's drawables register only afterwards.
//
// Frame thread only; its assets arrive through the asset service's per-frame delivery.

#include "assets/AssetDelegate.h"
#include "assets/PlacedOrder.h"
#include "components/MaterialUniformTable.h"
#include "core/math/Vector2.h"
#include "core/math/Vector4.h"
#include "scene/Component.h"

#include <cstdint>
#include <memory>

namespace vell {

class ComponentManager;
class DrawStyleAsset;
class MaterialCache;
class RenderableComponent;
class RendererMaterial;
class RendererShader;
class TextureSetAsset;
struct MaterialCacheEntry;
struct MaterialUniforms;
struct ShaderCacheEntry;
struct TickEvent;
struct Vector3;

// What image-like drawables may take from a material of their own making.
struct MaterialFrame {
    Vector2 uvOffset;
    Vector2 uvScale;
    Vector2 size;
    Vector2 offset;
};

class MaterialComponent : public Component, public AssetDelegate {
public:
    enum PropertyIndex : uint8_t {
        DrawStyleProperty = 0,
        TextureSetProperty = 1,
        BlendProperty = 2,
        BlendModeProperty = 3,
        DepthTestProperty = 4,
        DepthMaskProperty = 5,
        PolygonOffsetProperty = 6,
        PolygonOffsetFactorProperty = 7,
        PolygonOffsetUnitsProperty = 8,
        ColorProperty = 9,
        CullingProperty = 10,
        AnimatedProperty = 11,
        AliasProperty = 12,
        // The first index of a derived material's own properties.
        MaterialPropertyCount = 13,
    };

    MaterialComponent(Entity* entity, uint32_t id, const char* name);
    ~MaterialComponent() override;

    static uint32_t typeId();
    static void registerType(ComponentManager& manager);
    static Component* create(Entity* entity, uint32_t instanceId, const char* instanceName);

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "material"; }
    const char* getClassName() const override { return "MaterialComponent"; }
    bool isInheritedFrom(uint32_t typeId) const override;
    int32_t getRegistrationGroup() const override { return RegistrationDataProvider; }
    // Orders the draw style and the texture set; registers the animation ticks with "animated".
    void onRegister() override;
    // Releases what registration made: cache entries, assets, outstanding orders, ticks.
    void onUnregister() override;

    // The material entry's renderer material; null while there is none.
    virtual RendererMaterial* getRendererMaterial() const;
    // Its draw style's shader program could not be made: the cache or the renderer said so, once,
    // with the style and its files, so the drawables using it say nothing more.
    bool drawStyleFailed() const { return drawStyleFailed_; }
    // Its draw style failed to load: the material waits without one, its drawables unregistered.
    bool drawStyleLoadFailed() const { return drawStyleLoadFailed_; }
    // Tries a failed draw style's program again, its files having been saved since: once it
    // builds, the renderer material is made and every drawable using the material registers again
    // to draw with it. False while the program still fails (the renderer names why) and for a
    // material whose program did not fail.
    bool retryFailedDrawStyle();
    // Orders the draw style of that key again when it is the material's and failed to load (its
    // file was saved since): the material is made when it arrives, and its drawables register
    // then. False when the material has no such failure.
    bool reorderFailedDrawStyle(uint32_t styleKey);
    // A frame of the material's own; null here.
    virtual const MaterialFrame* getFrame() const { return nullptr; }
    void assetLoaded(AssetOrder& order) override;
    // Hooks of the derived materials; nothing here.
    virtual void onPostTick() {}
    virtual void onMaterialCreated() {}

    // The render-object callbacks: bind and unbind the renderer material (nothing without one).
    void bindRendererMaterial();
    void unbindRendererMaterial();
    // The interpolated colour, the material time and the phase; the lights are the caller's.
    void fillMaterialUniforms(MaterialUniforms& uniforms) const;
    // Switches the render state for one draw and sets the uniforms on the material's program:
    // the named ones it has, and the program's own value of those another material set.
    void applyRenderState(const MaterialUniforms& uniforms);
    // The same with a record filled only by fillMaterialUniforms.
    void applyOwnRenderState();
    // Undoes applyRenderState's switches.
    void restoreRenderState();
    // What a draw under the material binds and switches, to compare many materials with one.
    // Values a switch leaves unused are 0, so that equal states switch alike.
    struct DrawState {
        RendererMaterial* material = nullptr;
        uint32_t switches = 0;      // blend, depth test, depth mask, polygon offset, culling as bits 0-4
        uint32_t blendMode = 0;     // the "blend-mode" index while blending
        float offsetFactor = 0.0f;  // the polygon offset's while it is on
        float offsetUnits = 0.0f;
        bool namedUniforms = false;  // a script set a named uniform: never alike another material
        friend bool operator==(const DrawState&, const DrawState&) = default;
    };
    DrawState drawState() const;
    // Whether a draw under the other material switches and sets the same: the same renderer
    // material and render-state properties, and no named uniforms on either.
    bool drawsLike(const MaterialComponent& other) const;
    // Whether fillMaterialUniforms writes the same of the values read (MaterialValue bits: the
    // colour, the time's low 16 bits, the phase) for both materials.
    bool sameMaterialValues(const MaterialComponent& other, uint32_t read) const;
    // 0 while no script has set a named uniform on the material; else a number no other
    // material's named uniforms have had, renewed by every set: two draws may share one instanced
    // draw only when theirs are equal.
    uint64_t getUniformsStamp() const { return namedUniforms() != nullptr ? namedUniforms()->stamp() : 0; }
    // A number renewed whenever a material's drawn values or draw state may have changed (its
    // interpolated colour, a named uniform, a property, its renderer material; not its time):
    // what was worked out from any materials under one number holds while the number stands.
    // Frame thread only.
    static uint64_t drawnValuesVersion();
    // Renderer blend mode: the "blend-mode" index + 1; an index outside the names is fatal.
    uint32_t getRendererBlendMode() const;

    // Feeds each channel of the set to the renderer material: its texture, or its render target.
    static void giveTextures(RendererMaterial& material, const TextureSetAsset& set);

    uint32_t getTextureSetId() const;
    bool hasTextureSet() const { return getTextureSetId() != 0; }
    MaterialCacheEntry* getMaterialEntry() const { return hasMaterialEntry_ ? entry_.material : nullptr; }
    ShaderCacheEntry* getShaderEntry() const;
    RendererShader* getRendererShader() const;
    DrawStyleAsset* getDrawStyleAsset() const { return drawStyle_; }
    TextureSetAsset* getTextureSetAsset() const { return textureSet_; }

    // Colours: setColor moves the current colour (drawn only when "animated"); resetColor sets
    // all three at once.
    const Vector4& getColor() const { return extras_ != nullptr ? extras_->current : colourProperty(); }
    const Vector4& getInterpolatedColor() const { return extras_ != nullptr ? extras_->interpolated : colourProperty(); }
    void setColor(const Vector4& colour) { ownExtras().current = colour; }
    void resetColor(const Vector4& colour);
    // One fixed step of an animated material, and the blend of its colours for drawing.
    void advanceTime(uint32_t milliseconds);
    void interpolateColor(float alpha);
    uint64_t getMaterialTime() const { return extras_ != nullptr ? extras_->time : 0; }
    float getPhase() const { return phase_; }

    // The named uniforms scripts set; a ninth name is refused (false).
    bool setUniformBool(const char* name, bool value) { return ownUniforms().setBool(name, value); }
    bool setUniformInt(const char* name, int32_t value) { return ownUniforms().setInt(name, value); }
    bool setUniformFloat(const char* name, float value) { return ownUniforms().setFloat(name, value); }
    bool setUniformVec3(const char* name, const Vector3& value) { return ownUniforms().setVec3(name, value); }
    const MaterialUniformTable& getUniformTable() const;
    // The table of named uniforms, null until a script sets the first: what a batch drawing many
    // materials' objects gives the program for this material's.
    MaterialUniformTable* namedUniforms() const { return extras_ != nullptr ? extras_->uniforms.get() : nullptr; }


protected:
    void createRendererMaterial();

private:
    // What only a material whose colour or time changes, or whose named uniforms a script set,
    // keeps. Made by the first such change and kept: a material without one draws its "color" as
    // it stands, with its previous, current and interpolated colours equal to it and its time at
    // 0, as a static one does.
    struct Extras {
        Vector4 previous;
        Vector4 current;
        Vector4 interpolated;
        uint64_t time = 0;
        // Made by the first uniform a script sets.
        std::unique_ptr<MaterialUniformTable> uniforms;
    };
    Extras& ownExtras();
    const Vector4& colourProperty() const;
    MaterialUniformTable& ownUniforms();
    static void drawnValuesChanged();
    static void onFixedTick(void* component, const TickEvent* event);
    static void onPreRender(void* component, const TickEvent* event);
    static void onPostTickEvent(void* component, const TickEvent* event);
    void onOwnPropertiesChanged(const uint8_t* indices, uint32_t count) override;
    bool readyToCreate() const;
    // Says, where the material was written, that its texture set names nothing.
    void reportMissingTextureSet() const;
    // A program that samples the shadow map ("tShadow0") reads nothing unless the texture set
    // gives the channel "shadow0": named once for each texture-set file (or, without a set, for
    // the material's place in its template) and draw style.
    void reportUnboundShadowMap(RendererShader& shader) const;
    void releaseMaterial();
    // Calls function with each registered drawable that uses the material.
    template <typename Function>
    void forEachDrawable(Function&& function);

    DrawStyleAsset* drawStyle_ = nullptr;
    TextureSetAsset* textureSet_ = nullptr;
    // The cache entries held: the material entry once it is made (the shader entry held with it
    // is the one it names), else the shader entry alone; both from the cache the shader entry
    // names.
    union {
        ShaderCacheEntry* shader;
        MaterialCacheEntry* material;
    } entry_ = {nullptr};
    std::unique_ptr<Extras> extras_;
    float phase_ = 0.0f;
    // The orders placed at registration and not yet delivered.
    PlacedOrder drawStyleOrder_;
    PlacedOrder textureSetOrder_;
    // Bits, so that with the orders they fill the record's last eight bytes: every drawn object
    // of a scene has a material.
    bool drawStyleFailed_ : 1 = false;
    bool drawStyleLoadFailed_ : 1 = false;  // the draw style's order was delivered failed
    bool hasMaterialEntry_ : 1 = false;     // entry_ is the material entry
};

}  // namespace vell
