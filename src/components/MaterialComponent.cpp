/*
 * Turns a draw style and an optional texture set into a shared renderer material, and switches the
 * renderer's state around a draw. Registration orders the assets; assetLoaded collects them, and
 * the last one needed leads to createRendererMaterial, which takes entries from the material cache
 * and then lets the drawables know. For a draw, applyRenderState and restoreRenderState form a
 * pair driven by the same properties. Colour, time and named uniforms live in a record made on
 * first use, and one global version number, renewed by the changes here, tells holders of derived
 * results when to work them out again.
 */
#include "components/MaterialComponent.h"

#include "assets/AssetOrder.h"
#include "assets/AssetStorage.h"
#include "assets/Collective.h"
#include "assets/formats/TextureAsset.h"
#include "assets/formats/TextureChannel.h"
#include "assets/formats/TextureSetAsset.h"
#include "components/AssetReference.h"
#include "components/RenderableComponent.h"
#include "core/Log.h"
#include "core/ReportOnce.h"
#include "core/math/Random.h"
#include "core/properties/PropertyDefinitions.h"
#include "render/DrawStyleAsset.h"
#include "render/MaterialCache.h"
#include "gpu/Renderer.h"
#include "gpu/RendererMaterial.h"
#include "gpu/RendererShader.h"
#include "scene/ComponentManager.h"
#include "scene/ComponentReport.h"
#include "scene/Entity.h"

#include <string>
#include <vector>

namespace vell {

namespace {

const NamedId kMaterialType("material");
const NamedId kTextMaterialType("text-material");
const NamedId kDrawStyleType("DrawStyle");
const NamedId kTextureSetType("TextureSet");

// In the order of the renderer's blend modes 1 to 11.
const char* const kBlendNames[] = {"normal", "premul", "add",    "adda",
                                   "sub",    "mula",   "invmula", "mul",
                                   "invmul", "invmul_src_by_dst", "add_invmul_src_by_dst", nullptr};
// Leaves out the closing nullptr: the last valid index is 10, "add_invmul_src_by_dst".
constexpr uint32_t kBlendNameCount = 11;

constexpr int32_t kColorPropertyFlags = 2;

// The sampler through which programs read the texture-set channel "shadow0".
const char* const kShadowMapSampler = "tShadow0";

}  // namespace

MaterialComponent::MaterialComponent(Entity* entity, uint32_t id, const char* name) : Component(entity, id, name) {
    hearOwnProperties();
}

MaterialComponent::~MaterialComponent() = default;

// A drawable takes its material from its own entity (RenderableComponent::findComponentFor), so
// the entity's few components are all the drawables a material can have: none keeps a list.
template <typename Function>
void MaterialComponent::forEachDrawable(Function&& function) {
    const Entity* entity = getEntityConst();
    if (entity == nullptr) return;
    Component* const* components = entity->getComponents();
    for (uint32_t i = 0, count = entity->getComponentCount(); i < count; ++i) {
        if (!components[i]->isInheritedFrom(RenderableComponent::typeId())) continue;
        auto* drawable = static_cast<RenderableComponent*>(components[i]);
        // The back pointer decides, so a drawable on the same entity that has taken another
        // material, or none yet, is passed over.
        if (drawable->material_ == this) function(drawable);
    }
}

namespace {

// Shared by all materials. It starts at 1, so a holder that remembers 0 for "nothing worked out
// yet" does not match it. The increment is unsynchronised and relies on the frame-thread rule.
uint64_t gDrawnValuesVersion = 1;

}  // namespace

uint64_t MaterialComponent::drawnValuesVersion() { return gDrawnValuesVersion; }

void MaterialComponent::drawnValuesChanged() { ++gDrawnValuesVersion; }

// A blend turned on or off moves each drawable's objects between the opaque and the blended ones.
void MaterialComponent::onOwnPropertiesChanged(const uint8_t* indices, uint32_t count) {
    drawnValuesChanged();
    for (uint32_t i = 0; i < count; ++i) {
        // One notification per drawable covers the whole batch, so the scan stops at the first
        // match. A change of "blend-mode" alone renews the version and goes no further, since the
        // drawable stays on the same side of the opaque and blended split.
        if (indices[i] == BlendProperty) {
            forEachDrawable([](RenderableComponent* d) { d->onMaterialBlendChanged(); });
            return;
        }
    }
}

uint32_t MaterialComponent::typeId() { return kMaterialType; }

void MaterialComponent::registerType(ComponentManager& manager) {
    manager.beginType("MaterialComponent", static_cast<int32_t>(typeId()), 0);
    manager.setFactory(&MaterialComponent::create);
    PropertyDefinitions* properties = manager.getCurrentTypeProperties();
    // The order of these calls matches PropertyIndex, by which values are read: "draw-style" is 0
    // and "alias" is 12. A property added or moved here needs the same place in the enum, and
    // derived materials start their own at MaterialPropertyCount.
    properties->addAssetRef("draw-style", HashId(), static_cast<int32_t>(kDrawStyleType.id));
    properties->addAssetRef("texture-set", HashId(), static_cast<int32_t>(kTextureSetType.id));
    properties->addBool("blend", false);
    properties->addEnum("blend-mode", kBlendNames, 0);
    properties->addBool("depth-test", true);
    properties->addBool("depth-mask", true);
    properties->addBool("polygon-offset", false);
    properties->addFloat("polygon-offset-factor", 1.0f);
    properties->addFloat("polygon-offset-units", 1.0f);
    properties->addVector4("color", Vector4{1.0f, 1.0f, 1.0f, 1.0f}, kColorPropertyFlags);
    properties->addBool("culling", true);
    properties->addBool("animated", false);
    properties->addHashId("alias", HashId());
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* MaterialComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new MaterialComponent(entity, instanceId, instanceName);
}

bool MaterialComponent::isInheritedFrom(uint32_t id) const { return id == typeId() || Component::isInheritedFrom(id); }

uint32_t MaterialComponent::getTextureSetId() const {
    return getProperties().value(TextureSetProperty).hashId().hash;
}

void MaterialComponent::onRegister() {
    setRegistered();
    drawnValuesChanged();
    const PropertyContainer& properties = getProperties();
    const HashId& drawStyle = properties.value(DrawStyleProperty).hashId();
    // Without a draw style registration ends here: nothing is ordered, no tick is booked and no
    // announcement follows, although the component already counts as registered.
    if (drawStyle.hash == 0) {
        logError("MaterialComponent requires draw-style to be set");
        return;
    }
    // Colours and phase first: a cached asset is delivered inside orderAsset, and the drawables
    // that register on the announcement read them.
    if (extras_ != nullptr) {
        // The extras outlive an unregistration, so a second registration puts the colours back to
        // the property and the time back to 0. The named uniforms in the same record are left as
        // the scripts set them.
        extras_->previous = extras_->current = extras_->interpolated = properties.value(ColorProperty).vector4;
        extras_->time = 0;
    }
    Random* random = getRandom();
    phase_ = random != nullptr ? random->nextFloat() : 0.0f;

    Collective* collective = getCollective();
    if (collective != nullptr) {
        // A cached draw style may arrive within this call, before the texture set is even ordered.
        // readyToCreate then holds creation back, because the property names a set that is not
        // there yet.
        drawStyleOrder_.place(*collective, kDrawStyleType, assetKeyFromReference(drawStyle), this);
        const HashId& textureSet = properties.value(TextureSetProperty).hashId();
        if (textureSet.hash != 0)
            textureSetOrder_.place(*collective, kTextureSetType, assetKeyFromReference(textureSet), this);
    }
    // This class reads the property here and nowhere else, so switching "animated" on a registered
    // material adds or removes no ticks until it registers again.
    if (properties.value(AnimatedProperty).boolValue) {
        registerTicks(-8, TickFixedTick, &MaterialComponent::onFixedTick);
        registerTicks(0, TickPreRender, &MaterialComponent::onPreRender);
    }
    // The type id decides this, not an override: another derived material that implements
    // onPostTick gets no call through this path.
    if (getTypeId() == kTextMaterialType.id) registerTicks(0, TickPostTick, &MaterialComponent::onPostTickEvent);
}

void MaterialComponent::releaseMaterial() {
    // The shader entry and its cache are fetched before anything is released, because once a
    // material entry is held the shader entry can be reached only through it. The material entry
    // goes back first, then the shader entry.
    if (ShaderCacheEntry* shader = getShaderEntry()) {
        MaterialCache* cache = shader->cache;
        if (hasMaterialEntry_) cache->releaseMaterial(entry_.material);
        cache->releaseShader(shader);
    }
    // Clearing one member of the union empties it for both uses. The flag has to fall with it,
    // since getShaderEntry follows the material pointer unchecked while the flag is set.
    entry_.shader = nullptr;
    hasMaterialEntry_ = false;
    MaterialUniformTable::releaseIdlePrograms();
}

void MaterialComponent::onUnregister() {
    drawnValuesChanged();
    drawStyleLoadFailed_ = false;
    releaseMaterial();
    if (drawStyle_ != nullptr) {
        drawStyle_->release();
        drawStyle_ = nullptr;
    }
    if (textureSet_ != nullptr) {
        textureSet_->release();
        textureSet_ = nullptr;
    }
    Collective* collective = getCollective();
    // An order still under way is withdrawn, so that its delivery does not hand an asset to a
    // component that has already let go of its own.
    drawStyleOrder_.withdraw(collective, kDrawStyleType, this);
    textureSetOrder_.withdraw(collective, kTextureSetType, this);
    unregisterTicks();
}

void MaterialComponent::assetLoaded(AssetOrder& order) {
    // Two asset types are ordered here, so whatever is not a draw style is handled as the texture
    // set below.
    const bool isDrawStyle = order.assetType() == kDrawStyleType.id;
    drawStyleOrder_.delivered(order, kDrawStyleType);
    textureSetOrder_.delivered(order, kTextureSetType);
    if (!order.succeeded()) {
        // The entity stays unready: its drawables never register. The asset service told the
        // failure once, with the file; each entity that uses the asset says nothing more.
        if (isDrawStyle) drawStyleLoadFailed_ = true;
        return;
    }
    Asset* asset = assetCast(order.asset(), order.assetType());
    // From here the material holds the asset, and onUnregister releases it.
    order.takeAsset();
    if (isDrawStyle)
        drawStyle_ = static_cast<DrawStyleAsset*>(asset);
    else
        textureSet_ = static_cast<TextureSetAsset*>(asset);
    // A missing set earns a warning but is kept like a loaded one, so the material is still made
    // with it.
    if (!isDrawStyle && textureSet_->isMissing()) reportMissingTextureSet();
    // The first of two assets stops here; the second passes. A material whose texture set failed
    // to load also stops here for good, as the property still names a set.
    if (!readyToCreate()) return;
    createRendererMaterial();
    // Sent even when createRendererMaterial came back early without a material. The drawables then
    // register without one, and retryFailedDrawStyle registers them again once the program builds.
    notifyListeners(componentDataLoadedId().id, componentDataLoadedId().name.text);
}

void MaterialComponent::giveTextures(RendererMaterial& material, const TextureSetAsset& set) {
    const TextureSetEntry* entries = set.entries();
    for (uint32_t i = 0; i < set.count(); ++i) {
        const TextureSetEntry& entry = entries[i];
        // Entries with a channel below 0 or from ChannelNone upwards are skipped, which also makes
        // the cast to unsigned below valid.
        if (entry.channel < 0 || entry.channel >= ChannelNone) continue;
        const auto channel = static_cast<uint32_t>(entry.channel);
        // The name is tested before the texture, so a render target is passed on by name even if
        // the entry holds no texture. An entry with neither leaves its channel unset.
        if (isRenderTargetName(entry.textureName.text)) {
            material.addRenderTarget(channel, entry.textureName);
        } else if (entry.texture != nullptr) {
            RendererTexture* texture = static_cast<TextureAsset*>(entry.texture)->rendererTexture();
            if (texture != nullptr) material.addTexture(channel, texture);
        }
    }
}

void MaterialComponent::reportMissingTextureSet() const {
    // The textures its name stands for, "crate_A, crate_Alpha ... or crate_O".
    std::string textures;
    const TextureSetEntry* entries = textureSet_->entries();
    for (uint32_t i = 0; i < textureSet_->count(); ++i) {
        // With three entries the second is preceded by ", " and the third, where i + 1 equals 3,
        // by " or "; a single entry gets neither.
        if (!textures.empty()) textures += i + 1 == textureSet_->count() ? " or " : ", ";
        textures += entries[i].textureName.text;
    }
    const std::string& file = textureSet_->expectedFile();
    reportAtComponent(*this, "texture-set", "MaterialComponent", LogWarning,
                      "'%s' names no texture set: there is no file %s, nor any texture %s", textureSet_->name(),
                      file.empty() ? "for it" : file.c_str(), textures.c_str());
}

bool MaterialComponent::readyToCreate() const {
    // The second half lets a material without a "texture-set" property go ahead on its draw style
    // alone.
    return drawStyle_ != nullptr && (textureSet_ != nullptr || !hasTextureSet());
}

void MaterialComponent::createRendererMaterial() {
    drawnValuesChanged();
    MaterialCache* cache = getMaterialCache();
    if (cache == nullptr) return;
    ShaderProgramDesc desc;
    drawStyle_->getShaderDesc(desc);
    bool created = false;
    ShaderCacheEntry* shader = cache->acquireShader(drawStyle_->getId(), desc, created);
    // Written on each attempt that reaches the cache, so a later success clears an earlier
    // failure. Without a cache the flag keeps its old value.
    drawStyleFailed_ = shader == nullptr;
    if (shader == nullptr) return;
    entry_.shader = shader;
    // Until the material entry is acquired the union holds the shader entry. If the next call
    // yields null, the component keeps that shader entry alone, and releaseMaterial still gives it
    // back.
    hasMaterialEntry_ = false;
    // The key is the texture set's id together with the shader entry, with 0 standing for no set,
    // so materials with the same style and set can share one entry. Colour and render state stay
    // with the component.
    MaterialCacheEntry* material = cache->acquireMaterial(static_cast<int32_t>(getTextureSetId()), shader, created);
    if (material == nullptr) return;
    entry_.material = material;
    hasMaterialEntry_ = true;
    // Uniform locations belong to one program. Scripts may have set uniforms before this program
    // was acquired, so the table must look its locations up afresh.
    if (MaterialUniformTable* uniforms = namedUniforms()) uniforms->resetLocations();
    // Whoever created the shared entry fills in its textures; a material that finds the entry
    // already made relies on that and adds nothing.
    if (created && textureSet_ != nullptr && material->material != nullptr)
        giveTextures(*material->material, *textureSet_);
    if (RendererShader* program = MaterialCache::getShader(shader)) reportUnboundShadowMap(*program);
    onMaterialCreated();
}

bool MaterialComponent::retryFailedDrawStyle() {
    if (!drawStyleFailed_ || drawStyle_ == nullptr || !isRegistered()) return false;
    createRendererMaterial();
    // createRendererMaterial lowers the flag once the shader entry is acquired, so a flag still up
    // means that the program failed again.
    if (drawStyleFailed_) return false;
    // A drawable takes its material's program and renderer material as it registers; one that
    // registered without them registers again. Each leaves and joins the list as it does.
    std::vector<RenderableComponent*> drawables;
    forEachDrawable([&](RenderableComponent* d) {
        if (d->isRegistered()) drawables.push_back(d);
    });
    for (RenderableComponent* drawable : drawables) {
        drawable->onUnregister();
        drawable->onRegister();
    }
    return true;
}

bool MaterialComponent::reorderFailedDrawStyle(uint32_t styleKey) {
    if (!drawStyleLoadFailed_ || !isRegistered()) return false;
    // Built the same way as the key ordered in onRegister, so that it compares with the caller's
    // key.
    const HashId key = assetKeyFromReference(getProperties().value(DrawStyleProperty).hashId());
    Collective* collective = getCollective();
    if (key.hash != styleKey || collective == nullptr) return false;
    // Lowered before the order is placed, because the delivery can come within place. Lowering it
    // afterwards would wipe out a new failure that assetLoaded had just recorded.
    drawStyleLoadFailed_ = false;
    drawStyleOrder_.place(*collective, kDrawStyleType, key, this);
    return true;
}

void MaterialComponent::reportUnboundShadowMap(RendererShader& shader) const {
    if (textureSet_ != nullptr) {
        const TextureSetEntry* entries = textureSet_->entries();
        for (uint32_t i = 0; i < textureSet_->count(); ++i)
            if (entries[i].channel == ChannelShadow0) return;
    }
    // A location of -1 means that the program has no such sampler, so there is nothing to bind and
    // nothing to report.
    if (shader.getUniformLocation(kShadowMapSampler) == -1) return;
    const std::string style = drawStyle_->sourceFile(AssetFileText);
    if (textureSet_ == nullptr) {
        reportAtComponentItem(*this, "texture-set", style.c_str(), "MaterialComponent", LogWarning,
                              "the draw style %s samples the shadow map (tShadow0), but the material names no "
                              "texture set to give it, so no depth map is bound to it and its shadows are undefined "
                              "(usually all dark); name a texture set whose \"shadow0\" channel is the depth target "
                              "(\"@rt0\"...)",
                              style.c_str());
        return;
    }
    const std::string file = textureSet_->sourceFile(AssetFileText);
    Collective* collective = getCollective();
    AssetStorage* storage = collective != nullptr ? collective->storage() : nullptr;
    // One warning is enough for each pair of texture-set file and draw style: ten entities sharing
    // both log one line, while a second style with the same set logs its own. Without a storage to
    // remember the pair, the warning is logged on each call.
    if (storage != nullptr &&
        !storage->firstReport(ReportPlace("MaterialShadowMap").file(file.c_str()).item(style.c_str())))
        return;
    log("MaterialComponent", LogWarning,
        "%s: the draw style %s samples the shadow map (tShadow0), but this texture set has no \"shadow0\" "
        "channel, so no depth map is bound to it and its shadows are undefined (usually all dark); add "
        "{\"channel\": \"shadow0\", \"asset\": \"@rt0\"} naming the depth target (first met on entity '%s')",
        file.c_str(), style.c_str(), getEntityName());
}

RendererMaterial* MaterialComponent::getRendererMaterial() const {
    return hasMaterialEntry_ ? MaterialCache::getMaterial(entry_.material) : nullptr;
}

ShaderCacheEntry* MaterialComponent::getShaderEntry() const {
    // The flag tells which union member is live. Reading the other one would take a material entry
    // for a shader entry, or the reverse.
    return hasMaterialEntry_ ? entry_.material->shaderEntry : entry_.shader;
}

RendererShader* MaterialComponent::getRendererShader() const {
    ShaderCacheEntry* shader = getShaderEntry();
    return shader != nullptr ? MaterialCache::getShader(shader) : nullptr;
}

void MaterialComponent::bindRendererMaterial() {
    if (RendererMaterial* material = getRendererMaterial()) material->bind();
}

void MaterialComponent::unbindRendererMaterial() {
    if (RendererMaterial* material = getRendererMaterial()) material->unbind();
}

void MaterialComponent::fillMaterialUniforms(MaterialUniforms& uniforms) const {
    uniforms.colour = getInterpolatedColor();
    uniforms.time = getMaterialTime();
    uniforms.animationPhase = phase_;
}

uint32_t MaterialComponent::getRendererBlendMode() const {
    const uint32_t index = getProperties().value(BlendModeProperty).uintValue;
    // The index is unsigned, so this single comparison also catches a negative number stored in
    // the property.
    if (index >= kBlendNameCount)
        fatal("MaterialComponent", "Unrecognized blending mode %s in %s", getProperties().enumName(BlendModeProperty),
              getEntityName());
    // "normal" has index 0 and becomes mode 1, and the last name, index 10, becomes mode 11.
    return index + 1;
}

void MaterialComponent::applyRenderState(const MaterialUniforms& uniforms) {
    Renderer* renderer = getRenderer();
    if (renderer == nullptr) return;
    const PropertyContainer& properties = getProperties();
    // The switches assume a baseline of blending and polygon offset off, and depth test, depth
    // write and culling on; a property that agrees with the baseline costs no call. The state must
    // therefore be back at that baseline before the next material is applied.
    if (properties.value(BlendProperty).boolValue) {
        renderer->enableState(RenderStateBlend);
        renderer->setBlendMode(getRendererBlendMode());
    }
    if (!properties.value(DepthTestProperty).boolValue) renderer->disableState(RenderStateDepthTest);
    if (!properties.value(DepthMaskProperty).boolValue) renderer->disableState(RenderStateDepthWrite);
    if (properties.value(PolygonOffsetProperty).boolValue) {
        renderer->enableState(RenderStatePolygonOffset);
        renderer->setPolygonOffset(properties.value(PolygonOffsetFactorProperty).floatValue,
                                   properties.value(PolygonOffsetUnitsProperty).floatValue);
    }
    if (!properties.value(CullingProperty).boolValue) renderer->disableState(RenderStateCullFace);
    RendererMaterial* material = getRendererMaterial();
    RendererShader* shader = material != nullptr ? material->getShader() : nullptr;
    // The state switches above have already been made at this point, so restoreRenderState is due
    // even when there is no shader.
    if (shader == nullptr) return;
    shader->setMaterialUniforms(uniforms);
    // A null table is passed on purpose: the program may still carry named values from another
    // material, and these have to be put back for a material that sets none.
    if (ShaderCacheEntry* entry = getShaderEntry()) MaterialUniformTable::applyToProgram(namedUniforms(), *entry);
}

void MaterialComponent::applyOwnRenderState() {
    MaterialUniforms uniforms;
    uniforms.colour = Vector4{1.0f, 1.0f, 1.0f, 1.0f};
    fillMaterialUniforms(uniforms);
    applyRenderState(uniforms);
}

// Nothing was saved when the state was applied: the properties are read again to find what to
// undo. They must not change between the two calls, or a switch would be left on or undone without
// having been made.
void MaterialComponent::restoreRenderState() {
    Renderer* renderer = getRenderer();
    if (renderer == nullptr) return;
    const PropertyContainer& properties = getProperties();
    if (properties.value(BlendProperty).boolValue) {
        renderer->disableState(RenderStateBlend);
        renderer->resetBlendMode(getRendererBlendMode());
    }
    if (!properties.value(DepthTestProperty).boolValue) renderer->enableState(RenderStateDepthTest);
    if (!properties.value(DepthMaskProperty).boolValue) renderer->enableState(RenderStateDepthWrite);
    if (properties.value(PolygonOffsetProperty).boolValue) renderer->disableState(RenderStatePolygonOffset);
    if (!properties.value(CullingProperty).boolValue) renderer->enableState(RenderStateCullFace);
}

MaterialComponent::Extras& MaterialComponent::ownExtras() {
    if (extras_ == nullptr) {
        extras_ = std::make_unique<Extras>();
        // Starting from the property keeps the picture unchanged when the record is made. From
        // then on the getters read the record, so a later change of the "color" property shows at
        // the next registration.
        extras_->previous = extras_->current = extras_->interpolated = colourProperty();
    }
    return *extras_;
}

MaterialUniformTable& MaterialComponent::ownUniforms() {
    // The setters reach the table through this method, so the version is renewed before the value
    // is written, and also when the name is then refused.
    drawnValuesChanged();
    Extras& extras = ownExtras();
    if (extras.uniforms == nullptr) extras.uniforms = std::make_unique<MaterialUniformTable>();
    return *extras.uniforms;
}

const MaterialUniformTable& MaterialComponent::getUniformTable() const {
    // One shared empty table stands in for materials without uniforms, so a reader needs no null
    // test and no extras are made just by looking.
    static const MaterialUniformTable kNone;
    const MaterialUniformTable* uniforms = namedUniforms();
    return uniforms != nullptr ? *uniforms : kNone;
}

MaterialComponent::DrawState MaterialComponent::drawState() const {
    const PropertyContainer& properties = getProperties();
    DrawState state;
    state.material = getRendererMaterial();
    const bool blend = properties.value(BlendProperty).boolValue;
    const bool offset = properties.value(PolygonOffsetProperty).boolValue;
    // With the default properties this gives 2 + 4 + 16 = 22; turning "blend" on makes it 23.
    state.switches = uint32_t(blend) | uint32_t(properties.value(DepthTestProperty).boolValue) << 1 |
                     uint32_t(properties.value(DepthMaskProperty).boolValue) << 2 | uint32_t(offset) << 3 |
                     uint32_t(properties.value(CullingProperty).boolValue) << 4;
    // Copied just while blending, so two opaque materials whose unused "blend-mode" differs still
    // compare equal.
    if (blend) state.blendMode = properties.value(BlendModeProperty).uintValue;
    if (offset) {
        state.offsetFactor = properties.value(PolygonOffsetFactorProperty).floatValue;
        state.offsetUnits = properties.value(PolygonOffsetUnitsProperty).floatValue;
    }
    const MaterialUniformTable* uniforms = namedUniforms();
    state.namedUniforms = uniforms != nullptr && uniforms->count() != 0;
    return state;
}

bool MaterialComponent::drawsLike(const MaterialComponent& other) const {
    if (&other == this) return true;
    const DrawState state = drawState();
    // Testing one side is enough: the comparison covers the namedUniforms flag too, so the other
    // side must be without them as well. A material matches itself above even when it has some.
    return !state.namedUniforms && state == other.drawState();
}

bool MaterialComponent::sameMaterialValues(const MaterialComponent& other, uint32_t read) const {
    // A value whose bit is absent from read counts as equal, so with read at 0 any two materials
    // match. For the time, 10 and 65546 are the same, as both leave 10 modulo 65536.
    return ((read & MaterialValueColour) == 0 || getInterpolatedColor() == other.getInterpolatedColor()) &&
           ((read & MaterialValueTime) == 0 || getMaterialTime() % 65536 == other.getMaterialTime() % 65536) &&
           ((read & MaterialValuePhase) == 0 || phase_ == other.phase_);
}

const Vector4& MaterialComponent::colourProperty() const { return getProperties().value(ColorProperty).vector4; }

void MaterialComponent::resetColor(const Vector4& colour) {
    // A still material drawing this colour already stays without extras.
    if (extras_ != nullptr || !(colour == colourProperty())) {
        // Once the record exists it is what gets drawn, so it is written even if the colour equals
        // the property. Setting all three colours at once leaves no blend from the old one.
        Extras& extras = ownExtras();
        extras.previous = extras.current = extras.interpolated = colour;
    }
    drawnValuesChanged();
}

void MaterialComponent::advanceTime(uint32_t milliseconds) {
    Extras& extras = ownExtras();
    // A setColor made after this step is blended in from the old colour until the next step, when
    // previous catches up and the colour comes to rest. The version is not renewed here, as time
    // is not part of it.
    extras.previous = extras.current;
    extras.time += milliseconds;
}

void MaterialComponent::interpolateColor(float alpha) {
    Extras& extras = ownExtras();
    const Vector4& previous = extras.previous;
    const Vector4& current = extras.current;
    Vector4& interpolated = extras.interpolated;
    // A copy, because interpolated is a reference into the record; without it the test at the end
    // would compare the new colour with itself.
    const Vector4 was = interpolated;
    // An alpha of 0 gives the previous step's colour and 1 the current one: going from 0 to 1 with
    // alpha 0.25 yields 0 * 0.75 + 1 * 0.25 = 0.25.
    interpolated.x = previous.x * (1.0f - alpha) + current.x * alpha;
    interpolated.y = previous.y * (1.0f - alpha) + current.y * alpha;
    interpolated.z = previous.z * (1.0f - alpha) + current.z * alpha;
    interpolated.w = previous.w * (1.0f - alpha) + current.w * alpha;
    // A colour at rest leaves the version alone, so animated materials that do not change colour
    // do not force others to redo their work each frame.
    if (!(interpolated == was)) drawnValuesChanged();
}

void MaterialComponent::onFixedTick(void* component, const TickEvent* event) {
    // A cast from a void pointer adjusts nothing, so the callback must be given the address of the
    // component itself and not that of its AssetDelegate base. The other two callbacks depend on
    // the same thing.
    static_cast<MaterialComponent*>(component)->advanceTime(event->milliseconds);
}

void MaterialComponent::onPreRender(void* component, const TickEvent* event) {
    static_cast<MaterialComponent*>(component)->interpolateColor(event->alpha);
}

void MaterialComponent::onPostTickEvent(void* component, const TickEvent*) {
    static_cast<MaterialComponent*>(component)->onPostTick();
}

}  // namespace vell
