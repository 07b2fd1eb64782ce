/*
 * Draws a quad, or a strip stretched along a line, at the entity's position by filling a
 * BillboardDesc for the world's batcher. onRegister resolves material and layers, takes a
 * renderable object and a batch material, and listens to the spatial; onUnregister gives them
 * back. At draw time describe works out the quad from properties, material and render transform.
 * For animated billboards the fixed tick records the property values and the pre-render tick
 * blends from them to the current ones; the results in scale_, offset_ and line_ are what gets
 * drawn.
 */
#include "components/BillboardComponent.h"

#include "components/MaterialComponent.h"
#include "components/MaterialUniformTable.h"
#include "core/HashId.h"
#include "core/math/Transform.h"
#include "core/properties/PropertyDefinitions.h"
#include "render/BillboardBatcher.h"
#include "render/RenderableObject.h"
#include "render/TextureCell.h"
#include "render/Viewport.h"
#include "gpu/Renderer.h"
#include "scene/ComponentManager.h"
#include "scene/SpatialComponent.h"
#include "scene/UpdateDispatcher.h"
#include "scene/World.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace vell {

namespace {

const NamedId kBillboardType("billboard");

// Run-time properties: a change is read at the next use.
constexpr int32_t kRuntimePropertyFlags = 4;
constexpr int32_t kFixedTickPriority = -8;

// The null entry ends the list, as addEnum is given no count. The order has to agree with the
// BillboardStyle constants, to which the stored value is compared.
const char* const kStyleNames[] = {"spherical",    "cylindrical-x",    "cylindrical-y",
                                   "cylindrical-z", "cylindrical-free", "plane-xz",
                                   nullptr};

}  // namespace

// Billboards with a batch material (their instance key) are drawn in batches; the others one by
// one.
const RenderableFunctions BillboardComponent::kDrawFunctions{&BillboardComponent::draw,
                                                             &BillboardComponent::drawInstances};

BillboardComponent::BillboardComponent(Entity* entity, uint32_t id, const char* name)
    : RenderableComponent(entity, id, name) {}

uint32_t BillboardComponent::typeId() { return kBillboardType; }

void BillboardComponent::registerType(ComponentManager& manager) {
    manager.beginType("BillboardComponent", static_cast<int32_t>(typeId()),
                      static_cast<int32_t>(RenderableComponent::typeId()));
    manager.setFactory(&BillboardComponent::create);
    PropertyDefinitions* properties = manager.getCurrentTypeProperties();
    properties->addVector2("billboard-scale", Vector2{1.0f, 1.0f}, kRuntimePropertyFlags);
    properties->addFloat("billboard-offset", 0.0f, kRuntimePropertyFlags);
    properties->addBool("animated", false);
    properties->addEnum("style", kStyleNames, BillboardStyleSpherical);
    properties->addBool("as-line", false);
    properties->addVector3("line-delta", Vector3{}, kRuntimePropertyFlags);
    properties->addUInt("frame", 0, kRuntimePropertyFlags);
    properties->addUInt("frame-count", 1);
    properties->addVector2("frame-size", Vector2{1.0f, 1.0f});
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* BillboardComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new BillboardComponent(entity, instanceId, instanceName);
}

// A failure returns early and leaves the members not yet set as they were. onUnregister tests
// listening_, the batcher, the batch material and object_ before releasing them, so it can follow
// any of these exits.
void BillboardComponent::onRegister() {
    setRegistered();
    if (!resolveMaterialAndLayers()) return;
    MaterialComponent* material = getMaterialComponent();
    // A texture set makes the billboard batchable. Its batch material is then shared with others
    // and looked up by the material's alias, so an alias is required.
    const bool batchable = material->hasTextureSet();
    const HashId& alias = material->getProperties().value(MaterialComponent::AliasProperty).hashId();
    if (batchable && alias.hash == 0) {
        logError("Batchable billboard requires valid 'alias' property for MaterialComponent");
        return;
    }
    // The quad stands at the entity's position: without a spatial there is nothing to place.
    SpatialComponent* spatial = getSpatial();
    if (spatial == nullptr) {
        logError("SpatialComponent missing");
        return;
    }
    const PropertyContainer& properties = getProperties();
    // Current and previous values start out equal, so the first blend does not sweep in from zero.
    // Later changes of the scale and offset properties reach scale_ and offset_ through the
    // pre-render tick, which only animated billboards register.
    scale_ = previousScale_ = properties.value(BillboardScaleProperty).vector2;
    offset_ = previousOffset_ = properties.value(BillboardOffsetProperty).floatValue;
    line_ = previousLine_ = properties.value(LineDeltaProperty).vector3;
    computeLocalBox();

    object_ = allocateRenderableObject();
    if (object_ == nullptr) return;
    object_->sortKey = getZOrder();
    object_->visibilityMode = VisibilityFrustum;
    object_->setBox(localBox_.transform(spatial->getWorldMatrix()));
    object_->owner = this;
    object_->functions = &kDrawFunctions;
    // Billboards add their light to what lies behind them: they are drawn with the blended
    // objects, farthest first.
    object_->depthOrder = DepthOrderBackToFront;
    updateLayerPresence();

    if (properties.value(AnimatedProperty).boolValue) {
        registerTicks(kFixedTickPriority, TickFixedTick, &BillboardComponent::onFixedTick);
        registerTicks(0, TickPreRender, &BillboardComponent::onPreRender);
    }

    // A world of another class gives null here. batcher_ then stays null, and the draw functions
    // do nothing.
    auto* world = dynamic_cast<World*>(getWorld());
    batcher_ = world != nullptr ? world->getBillboardBatcher() : nullptr;
    if (batcher_ != nullptr) {
        if (batchable) {
            // The first billboard with an alias adds the batch material and later ones find it.
            // The alias alone is the key: a later component does not pass on its own material
            // entry.
            batchMaterial_ = batcher_->findMaterial(alias);
            if (batchMaterial_ == nullptr) batchMaterial_ = batcher_->addMaterial(alias, material->getMaterialEntry());
        } else {
            batchMaterial_ = batcher_->createUnsharedMaterial(material->getRendererMaterial(), material->getShaderEntry());
        }
        batcher_->setNamedUniformsFn(&MaterialUniformTable::applyToProgram);
        // Billboards of one batch material next to each other in the order go in one batch.
        object_->instanceKey = batchMaterial_;
    }

    const uint32_t mask = getLayerMask();
    if (mask == 0) {
        logError("Not active on any layer");
        return;
    }
    // The lowest set bit picks the one layer named to the batcher: a mask of binary 1100 gives
    // layer 2. An empty mask would give 32, hence the test above.
    layer_ = static_cast<uint8_t>(std::countr_zero(mask));
    // Style and depth test are copied once here, so a change to either shows after the next
    // registration.
    style_ = properties.value(StyleProperty).uintValue;
    flags_ = material->getProperties().value(MaterialComponent::DepthTestProperty).boolValue ? kBillboardDepthTest : 0;
    spatial->addRenderListener(this, &BillboardComponent::onRenderTransform);
    listening_ = true;
}

void BillboardComponent::onUnregister() {
    if (listening_) {
        if (SpatialComponent* spatial = getSpatial()) spatial->removeRenderListener(this);
        listening_ = false;
    }
    // Done while batcher_ is still set, since the material goes back through the batcher it came
    // from.
    if (batcher_ != nullptr && batchMaterial_ != nullptr) batcher_->releaseMaterial(batchMaterial_);
    batcher_ = nullptr;
    batchMaterial_ = nullptr;
    releaseMaterialAndLayers();
    if (object_ != nullptr) {
        freeRenderableObject(object_);
        object_ = nullptr;
    }
    unregisterTicks();
}

void BillboardComponent::addToLayers() { addObjectToLayers(object_); }

void BillboardComponent::removeFromLayers() { removeObjectFromLayers(object_); }

// Writes the property and announces the change but leaves line_ alone, so an animated billboard
// blends towards the new line.
void BillboardComponent::setLine(const Vector3& line) {
    getMutableProperties().mutableValue(LineDeltaProperty).vector3 = line;
    const uint8_t changed = LineDeltaProperty;
    getMutableProperties().notifyChanged(&changed, 1);
}

void BillboardComponent::resetLine(const Vector3& line) {
    // Sets both ends of the blend as well, so the line jumps to its new value without a sweep from
    // the old one.
    previousLine_ = line;
    line_ = line;
    setLine(line);
}

void BillboardComponent::computeLocalBox() {
    if (getProperties().value(AsLineProperty).boolValue) {
        // Each half extent is half the line's size on that axis plus the width scale_.x: a line of
        // (4, 0, 0) with a width of 1 gives (3, 1, 1).
        const Vector3 half{std::fabs(line_.x) * 0.5f + scale_.x, std::fabs(line_.y) * 0.5f + scale_.x,
                           std::fabs(line_.z) * 0.5f + scale_.x};
        localBox_ = BoundingBox::fromMinMax(-half, half);
    } else {
        // One half size serves all three axes, as the quad's facing changes with the view: a scale
        // of 2 by 1 gives 1.
        const float h = std::max(scale_.x, scale_.y) * 0.5f;
        localBox_ = BoundingBox::fromMinMax(Vector3{-h, -h, -h}, Vector3{h, h, h});
    }
}

// Returns false when there is nothing to draw: no batch material, no spatial, a zero line or a
// frame without height. desc may be partly filled by then, so a caller has to test the result
// before using it.
bool BillboardComponent::describe(const Vector3& eye, BillboardDesc& desc) const {
    const SpatialComponent* spatial = getSpatialConst();
    if (batchMaterial_ == nullptr || spatial == nullptr) return false;
    const PropertyContainer& properties = getProperties();
    const Vector3 p = spatial->getRenderPosition();
    // A billboard at the eye has no view ray to shift along: it stays where it is.
    const float toEye = distance(eye, p);
    // A positive offset moves the quad away from the eye: with the eye at (0, 0, 10), the entity
    // at the origin and an offset of 2, it lands at (0, 0, -2).
    desc.position = toEye > 0.0f ? p - (eye - p) / toEye * offset_ : p;

    TextureCell cell;
    // Below two frames the default cell stays, and "frame" and "frame-size" have no effect.
    if (properties.value(FrameCountProperty).uintValue >= 2)
        cell = textureCell(properties.value(FrameProperty).uintValue, properties.value(FrameSizeProperty).vector2);

    desc.width = scale_.x;
    desc.height = scale_.y;
    desc.direction = Vector3{};
    // These two styles take the entity's own Z axis; for the others the direction stays zero.
    if (style_ == BillboardStylePlaneXZ || style_ == BillboardStyleCylindricalFree)
        desc.direction = transformDirection(spatial->getRenderMatrix(), kVector3UnitZ);
    // Here the line replaces both the axis and scale_.y: a line of (0, 3, 4) gives the direction
    // (0, 0.6, 0.8) and a height of 5.
    if (style_ == BillboardStyleCylindricalFree && properties.value(AsLineProperty).boolValue) {
        const float l = length(line_);
        // A zero line has no direction to stretch along: nothing is drawn.
        if (!(l > 0.0f)) return false;
        desc.direction = line_ / l;
        desc.height = l;
    }
    const MaterialComponent* material = getMaterialComponent();
    desc.colour = material->getInterpolatedColor();
    // A frame from the material takes the place of the cell chosen above and widens the quad to
    // its shape: a 64 by 32 frame doubles the width, while the height stays.
    if (const MaterialFrame* frame = material->getFrame()) {
        // A frame without height has no shape to keep: nothing is drawn.
        if (frame->size.y == 0.0f) return false;
        cell.offset = frame->uvOffset;
        cell.scale = frame->uvScale;
        desc.width *= frame->size.x / frame->size.y;
    }
    desc.material = batchMaterial_;
    desc.namedUniforms = material->namedUniforms();
    desc.layer = layer_;
    desc.style = style_;
    desc.flags = flags_;
    desc.uvOffset = cell.offset;
    desc.uvScale = cell.scale;
    return true;
}

void BillboardComponent::draw(RenderableObject* object) {
    static_cast<BillboardComponent*>(object->owner)->drawBillboard();
}

// Stores the whole run in the batcher, then draws it with a single drawStored call and returns
// that call's result. The first object's renderer and batcher serve for the run, and count must be
// at least 1, as objects[0] is read before the loop.
uint32_t BillboardComponent::drawInstances(RenderableObject* const* objects, uint32_t count, InstanceRun&) {
    auto* first = static_cast<BillboardComponent*>(objects[0]->owner);
    Renderer* renderer = first->getRenderer();
    if (renderer == nullptr || first->batcher_ == nullptr) return 0;
    for (uint32_t k = 0; k < count; ++k) static_cast<BillboardComponent*>(objects[k]->owner)->drawBillboard();
    return first->batcher_->drawStored(*renderer);
}

void BillboardComponent::drawBillboard() {
    Renderer* renderer = getRenderer();
    if (renderer == nullptr || batcher_ == nullptr) return;
    BillboardDesc desc;
    // The quad is described anew at each draw, because the shift along the view ray depends on the
    // current viewport's eye.
    if (describe(renderer->getViewport().eyePosition, desc)) batcher_->addBillboard(*renderer, desc);
}

void BillboardComponent::onFixedTick(void* component, const TickEvent*) {
    auto* self = static_cast<BillboardComponent*>(component);
    const PropertyContainer& properties = self->getProperties();
    // Records the values as they stand when this tick runs; what is set afterwards becomes the
    // target of the blend.
    self->previousScale_ = properties.value(BillboardScaleProperty).vector2;
    self->previousOffset_ = properties.value(BillboardOffsetProperty).floatValue;
    self->previousLine_ = properties.value(LineDeltaProperty).vector3;
}

void BillboardComponent::onPreRender(void* component, const TickEvent* event) {
    auto* self = static_cast<BillboardComponent*>(component);
    const PropertyContainer& properties = self->getProperties();
    const float a = event->alpha;
    // At an alpha of 0.25 a scale going from 1 to 3 is drawn at 0.75 + 0.75 = 1.5.
    self->scale_ = self->previousScale_ * (1.0f - a) + properties.value(BillboardScaleProperty).vector2 * a;
    self->offset_ = self->previousOffset_ * (1.0f - a) + properties.value(BillboardOffsetProperty).floatValue * a;
    self->line_ = self->previousLine_ * (1.0f - a) + properties.value(LineDeltaProperty).vector3 * a;
    // Follows the blend, since the box is computed from the new scale_ and line_. It is done off
    // the layers too, so onRenderTransform finds a current local box.
    self->computeLocalBox();
    if (self->object_ != nullptr && self->isOnLayers()) {
        self->object_->setBox(self->localBox_.transform(self->getSpatialConst()->getRenderMatrix()));
        self->updateObjectInLayers(self->object_);
    }
}

// Keeps the box with the entity as it moves; for a billboard that is not animated, this is the
// only callback that does so. The spatial is used untested, because the listener is added only
// after onRegister has found one.
void BillboardComponent::onRenderTransform(void* component) {
    auto* self = static_cast<BillboardComponent*>(component);
    if (self->object_ == nullptr) return;
    self->object_->setBox(self->localBox_.transform(self->getSpatialConst()->getRenderMatrix()));
    if (self->isOnLayers()) self->updateObjectInLayers(self->object_);
}

}  // namespace vell
