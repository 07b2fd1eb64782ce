/*
 * Carries a route of points from its callers to a drawn ribbon. Points gather in route_, each
 * fixed step copies them with the settings into state_, and the draw blends the last two copies by
 * the factor stored before rendering. state_ exists only between a successful onRegister and
 * onUnregister, so the entry points that use it test it first.
 */
#include "components/ChainComponent.h"

#include "components/ChainState.h"
#include "components/DrawLimits.h"
#include "components/MaterialComponent.h"
#include "core/HashId.h"
#include "core/Log.h"
#include "core/properties/PropertyDefinitions.h"
#include "render/RenderUtils.h"
#include "render/RenderableObject.h"
#include "gpu/Renderer.h"
#include "scene/ComponentManager.h"
#include "scene/UpdateDispatcher.h"

namespace vell {

namespace {

const NamedId kChainType("chain");
const char* const kModule = "ChainComponent";

// The fixed step runs last, after the step's scripts have set the route.
constexpr int32_t kSnapshotPriority = 8;

}  // namespace

const RenderableFunctions ChainComponent::kDrawFunctions = managerBoundFunctions(&ChainComponent::draw);

ChainComponent::ChainComponent(Entity* entity, uint32_t id, const char* name) : SingleObjectDrawable(entity, id, name) {}

// Defined here because the header only forward-declares ChainState, and unique_ptr needs the
// complete type to delete it.
ChainComponent::~ChainComponent() = default;

uint32_t ChainComponent::typeId() { return kChainType; }

void ChainComponent::registerType(ComponentManager& manager) {
    manager.beginType("ChainComponent", static_cast<int32_t>(typeId()),
                      static_cast<int32_t>(RenderableComponent::typeId()));
    manager.setFactory(&ChainComponent::create);
    PropertyDefinitions* properties = manager.getCurrentTypeProperties();
    // These calls must keep the order of PropertyIndex, whose values continue after the inherited
    // renderable properties.
    properties->addFloat("chain-width", 0.25f);
    properties->addFloat("chain-step-length", 0.25f);
    properties->addFloat("chain-texture-repeat", 0.06f);
    properties->addBool("fade", false);
    properties->addFloat("fade-distance", 0.5f);
    properties->addBool("planar", false);
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* ChainComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new ChainComponent(entity, instanceId, instanceName);
}

void ChainComponent::onRegister() {
    setRegistered();
    if (!resolveMaterialAndLayers()) return;
    RendererShader* shader = findShader("No shader program", "No shader program");
    if (shader == nullptr) return;
    // Has to precede copySettings, which writes through state_ unchecked. The early returns above
    // leave it null, and the chain then stays inert.
    state_ = std::make_unique<ChainState>();
    copySettings();
    registerTicks(kSnapshotPriority, TickFixedTick, &ChainComponent::onFixedTick);
    registerTicks(0, TickPreRender, &ChainComponent::onPreRender);
    takeRenderObject(shader, VisibilityFrustum, BoundingBox{}, kDrawFunctions);
}

void ChainComponent::onUnregister() {
    // route_ is left alone, so points already added are still there if the component registers
    // again.
    state_.reset();
    releaseDrawable();
}

bool ChainComponent::hasRenderObject() const { return getRenderObject() != nullptr && route_.size() > 1; }

void ChainComponent::addToLayers() {
    if (state_ == nullptr || getRenderObject() == nullptr) return;
    // Settings come before the snapshot because the snapshot widens its box by the width. The
    // object thus enters the layers with a box that fits the present route.
    copySettings();
    snapshot();
    addObjectToLayers(getRenderObject());
}

void ChainComponent::resetRoute() { route_.clear(); }

void ChainComponent::addRoutePoint(const Vector3& point) {
    if (route_.size() >= kMaxChainPoints) {
        if (!routeFullWarned_)
            log(kModule, LogWarning, "Entity: '%s' Component: '%s': route holds %u points; further points are refused",
                getEntityName(), getName(), kMaxChainPoints);
        routeFullWarned_ = true;
        return;
    }
    route_.push_back(point);
}

// Unlike resetRoute, this also drops the snapshots, so the next one fills previous and current
// alike and the ribbon does not blend over from its old place.
void ChainComponent::reset() {
    if (state_ == nullptr) return;
    state_->reset();
    route_.clear();
}

void ChainComponent::copySettings() {
    const PropertyContainer& properties = getProperties();
    state_->width = properties.value(ChainWidthProperty).floatValue;
    state_->stepLength = properties.value(ChainStepLengthProperty).floatValue;
    state_->textureRepeat = properties.value(ChainTextureRepeatProperty).floatValue;
    state_->fade = properties.value(FadeProperty).boolValue;
    state_->fadeDistance = properties.value(FadeDistanceProperty).floatValue;
}

void ChainComponent::snapshot() {
    // The box covers the previous and current points, since a blended frame lies between them.
    // Points at x = 0 and x = 4 with width 0.25 give a range of -0.25 to 4.25.
    state_->takeSnapshot(route_.data(), static_cast<uint32_t>(route_.size()));
    getRenderObject()->setBox(state_->objectBox());
}

void ChainComponent::onFixedTick(void* component, const TickEvent*) {
    auto* self = static_cast<ChainComponent*>(component);
    if (self->state_ == nullptr || self->getRenderObject() == nullptr) return;
    self->copySettings();
    self->snapshot();
    // An object already on the layers only needs its place updated for the new box. The other
    // branch handles a route that has just reached two points or fallen below them.
    if (self->isOnLayers() && self->hasRenderObject())
        self->updateObjectInLayers(self->getRenderObject());
    else
        self->updateLayerPresence();
}

void ChainComponent::onPreRender(void* component, const TickEvent* event) {
    // With alpha 0.25, a point that moved from x = 0 to x = 4 between the snapshots is drawn at x
    // = 1.
    static_cast<ChainComponent*>(component)->alpha_ = event->alpha;
}

void ChainComponent::draw(RenderableObject* object) { ownerOf<ChainComponent>(object)->drawChain(); }

void ChainComponent::drawChain() {
    Renderer* renderer = getRenderer();
    if (renderer == nullptr || state_ == nullptr) return;
    MaterialComponent* material = getMaterialComponent();
    material->applyOwnRenderState();
    // The ribbon's vertices are already in the view frame, so a leftover model matrix would move
    // them a second time.
    resetModelMatrix(*renderer);
    // Passing true skips the spline: straight segments join the route points, and the step length
    // has no effect. The planar flag is read here, not in copySettings, so a change shows at the
    // next draw without waiting for a fixed step.
    state_->draw(*renderer, true, getProperties().value(PlanarProperty).boolValue, alpha_);
    material->restoreRenderState();
}

}  // namespace vell
