/*
 * Builds a particle system from the properties at registration and afterwards reacts to two calls:
 * the system's update callback, which refits the render object's box and its place in the layers,
 * and the draw callback, which sets up the material and lets the system draw itself. system_ is
 * the shared state; it stays null when registration stops early, and the callbacks, pausing and
 * the deletion check allow for that. Deletion is a dialogue between isReadyForDeletion, which only
 * looks, and onSystemUpdated, which stops the continuous emitters of a doomed entity so that the
 * answer can become true.
 */
#include "components/ParticleSystemComponent.h"

#include "components/MaterialComponent.h"
#include "components/ParticleEmitterComponent.h"
#include "core/HashId.h"
#include "core/math/Vector4.h"
#include "core/properties/PropertyDefinitions.h"
#include "render/ParticleEmitter.h"
#include "render/ParticleManager.h"
#include "render/ParticleSystem.h"
#include "render/RenderUtils.h"
#include "render/RenderableObject.h"
#include "gpu/Renderer.h"
#include "gpu/RendererShader.h"
#include "scene/ComponentManager.h"
#include "scene/Entity.h"
#include "scene/SpatialComponent.h"
#include "scene/World.h"

#include <vector>

namespace vell {

namespace {

const NamedId kParticleSystemType("particle-system");

// The positions match ParticleDeletionPolicy, as deletesAfterEmission compares the stored number
// with it: "after-emission" is 1. The nullptr ends the list.
const char* const kDeletionPolicyNames[] = {"with-entity", "after-emission", nullptr};

// Angles are given in degrees and used in radians: 90 becomes about 1.5708.
constexpr float kDegreesToRadians = 3.1415927f / 180.0f;
constexpr float kGravity = -9.81f;

}  // namespace

const RenderableFunctions ParticleSystemComponent::kDrawFunctions =
    managerBoundFunctions(&ParticleSystemComponent::draw);

ParticleSystemComponent::ParticleSystemComponent(Entity* entity, uint32_t id, const char* name)
    : SingleObjectDrawable(entity, id, name) {}

uint32_t ParticleSystemComponent::typeId() { return kParticleSystemType; }

void ParticleSystemComponent::registerType(ComponentManager& manager) {
    manager.beginType("ParticleSystemComponent", static_cast<int32_t>(typeId()),
                      static_cast<int32_t>(RenderableComponent::typeId()));
    manager.setFactory(&ParticleSystemComponent::create);
    PropertyDefinitions* properties = manager.getCurrentTypeProperties();
    // These follow the inherited properties, whose count is where PropertyIndex starts, and must
    // stay in the order of that enum. A property added in the middle here but not there would
    // shift every later lookup.
    properties->addUInt("max-particles", 256);
    properties->addFloat("particle-min-start-size", 0.0f);
    properties->addFloat("particle-max-start-size", 1.0f);
    properties->addFloat("particle-growth-speed", 1.0f);
    properties->addFloat("particle-growth-speed-random", 0.0f);
    properties->addVector4("particle-intensity-curve", Vector4{1.0f, 1.0f, 1.0f, 1.0f});
    properties->addVector4("particle-alpha-curve", Vector4{1.0f, 1.0f, 1.0f, 1.0f});
    properties->addFloat("particle-min-life-time", 1.0f);
    properties->addFloat("particle-max-life-time", 2.0f);
    properties->addFloat("particle-start-angle", 0.0f);
    properties->addFloat("particle-start-angle-var", 0.0f);
    properties->addFloat("particle-angular-velocity", 0.0f);
    properties->addFloat("particle-angular-velocity-var", 0.0f);
    properties->addUInt("texture-animation-frame-count", 1);
    properties->addUInt("texture-animation-frame-var", 0);
    properties->addFloat("texture-animation-frame-rate", 0.0f);
    properties->addVector2("texture-animation-frame-size", Vector2{1.0f, 1.0f});
    properties->addFloat("init-run-time", 0.0f);
    properties->addEnum("deletion-policy", kDeletionPolicyNames, ParticleDeleteAfterEmission);
    properties->addVector3("gravity", Vector3{});
    properties->addBool("dynamic-lighting", false);
    properties->addVector3("lighting-offset", Vector3{});
    properties->addBool("sort-particles", false);
    manager.endType(static_cast<int32_t>(typeId()));
}

Component* ParticleSystemComponent::create(Entity* entity, uint32_t instanceId, const char* instanceName) {
    return new ParticleSystemComponent(entity, instanceId, instanceName);
}

bool ParticleSystemComponent::isInheritedFrom(uint32_t id) const {
    return id == typeId() || RenderableComponent::isInheritedFrom(id);
}

ParticleSystemConfig ParticleSystemComponent::buildConfig() const {
    const PropertyContainer& p = getProperties();
    ParticleSystemConfig config;
    config.maxParticles = p.value(MaxParticlesProperty).uintValue;
    config.initRunTime = p.value(InitRunTimeProperty).floatValue;
    // The property is a multiple of standard gravity, not an acceleration: (0, 1, 0) becomes (0,
    // -9.81, 0), and a negative factor turns the pull round. The default zero vector leaves the
    // particles without gravity.
    config.gravity = p.value(GravityProperty).vector3 * kGravity;
    config.dynamicLighting = p.value(DynamicLightingProperty).boolValue ? 1 : 0;
    config.minStartSize = p.value(MinStartSizeProperty).floatValue;
    config.maxStartSize = p.value(MaxStartSizeProperty).floatValue;
    config.growthSpeed = p.value(GrowthSpeedProperty).floatValue;
    config.growthSpeedRandom = p.value(GrowthSpeedRandomProperty).floatValue;
    config.intensityCurve = p.value(IntensityCurveProperty).vector4;
    config.alphaCurve = p.value(AlphaCurveProperty).vector4;
    config.minLifeTime = p.value(MinLifeTimeProperty).floatValue;
    config.maxLifeTime = p.value(MaxLifeTimeProperty).floatValue;
    config.startAngle = p.value(StartAngleProperty).floatValue * kDegreesToRadians;
    config.startAngleVar = p.value(StartAngleVarProperty).floatValue * kDegreesToRadians;
    config.angularVelocity = p.value(AngularVelocityProperty).floatValue * kDegreesToRadians;
    config.angularVelocityVar = p.value(AngularVelocityVarProperty).floatValue * kDegreesToRadians;
    config.frameCount = p.value(FrameCountProperty).uintValue;
    config.frameVar = p.value(FrameVarProperty).uintValue;
    config.frameRate = p.value(FrameRateProperty).floatValue;
    config.frameSize = p.value(FrameSizeProperty).vector2;
    config.sortParticles = p.value(SortParticlesProperty).boolValue ? 1 : 0;
    return config;
}

// The steps build on each other: material and shader first, then the system, its emitters, the
// pre-run and last the render object. An early return leaves the component registered but without
// what the later steps would have made.
void ParticleSystemComponent::onRegister() {
    setRegistered();
    if (!resolveMaterialAndLayers()) return;
    RendererShader* shader = findShader("No shader program", "No shader program");
    if (shader == nullptr) return;
    auto* world = dynamic_cast<World*>(getWorld());
    ParticleManager* particles = world != nullptr ? world->getParticleManager() : nullptr;
    if (particles == nullptr) {
        logError("No particle manager");
        return;
    }
    // A full pool is logged by the manager; the component then stays without a system.
    system_ = particles->createSystem(buildConfig(), this, &ParticleSystemComponent::onSystemUpdated);
    if (system_ == nullptr) return;

    Entity* entity = getEntity();
    // Only direct children are searched, not deeper descendants. A child with its own particle
    // system is passed over because an emitter component keeps a link to one emitter only, and
    // both systems would otherwise claim it.
    addEmittersOf(*entity);
    for (const Entity& child : entity->getChildren())
        if (child.getComponentByType(typeId()) == nullptr) addEmittersOf(child);
    // Comes after the emitters are added, so that the pre-run has something to emit from. The step
    // is converted from milliseconds to seconds: 20 becomes 0.02. world is not null here, since a
    // particle manager was found through it.
    system_->restart(static_cast<float>(world->getFixedStepMs()) / 1000.0f);

    // The box starts empty and gets its extent from onSystemUpdated.
    if (!takeRenderObject(shader, VisibilityFrustum, BoundingBox{}, kDrawFunctions)) return;
    updateLayerPresence();
}

// Needs system_ to be set. An entity may carry several emitter components, and each one gets its
// own emitter.
void ParticleSystemComponent::addEmittersOf(const Entity& entity) {
    std::vector<Component*> emitters;
    entity.getComponentsByType(ParticleEmitterComponent::typeId(), emitters);
    for (Component* emitter : emitters) static_cast<ParticleEmitterComponent*>(emitter)->createEmitter(*system_);
}

void ParticleSystemComponent::destroySystem() {
    if (system_ == nullptr) return;
    // The emitter components forget their emitters before the records go back to the pool.
    for (ParticleEmitter* emitter = system_->firstEmitter(); emitter != nullptr; emitter = emitter->nextInSystem()) {
        auto* user = static_cast<ParticleEmitterComponent*>(emitter->user());
        // The comparison spares a component that has since taken an emitter from another system:
        // its pointer no longer leads to this record and must stay.
        if (user != nullptr && user->getEmitter() == emitter) user->forgetEmitter();
    }
    auto* world = dynamic_cast<World*>(getWorld());
    ParticleManager* particles = world != nullptr ? world->getParticleManager() : nullptr;
    if (particles != nullptr) particles->destroySystem(system_);
    system_ = nullptr;
}

void ParticleSystemComponent::onUnregister() {
    destroySystem();
    releaseDrawable();
}

bool ParticleSystemComponent::isReadyForDeletion() const {
    if (!deletesAfterEmission()) return true;
    // Without a system nothing will ever finish: the entity may go.
    if (system_ == nullptr) return true;
    // While nobody has asked for the entity's deletion, the continuous emitters are left running,
    // and the system's own verdict decides.
    if (!isDeletionPending()) return system_->isFinished();
    // Doomed: the continuous emitters are stopped at the next step (onSystemUpdated), and an
    // emitter that is off will not be switched on for a going entity; only bursts under way and
    // the living particles are waited for. Otherwise a continuous emitter, never spent, would keep
    // the entity on the destroy list for ever. A paused system is not stepped, so nothing it
    // holds would ever end: it goes at once.
    if (system_->isPaused()) return true;
    if (system_->liveCount() != 0) return false;
    // A one-shot emitter still in its burst holds the entity back even when no particle lives at
    // this moment, as between two emissions. A continuous emitter does so only until
    // stopContinuousEmitters has disabled it.
    for (const ParticleEmitter* emitter = system_->firstEmitter(); emitter != nullptr; emitter = emitter->nextInSystem())
        if (emitter->isEnabled() && !emitter->isSpent()) return false;
    return true;
}

bool ParticleSystemComponent::deletesAfterEmission() const {
    return getProperties().value(DeletionPolicyProperty).uintValue == ParticleDeleteAfterEmission;
}

// The walk goes up to the root because a marked ancestor takes this entity with it, although the
// entity itself carries no mark.
bool ParticleSystemComponent::isDeletionPending() const {
    for (const Entity* entity = getEntityConst(); entity != nullptr; entity = entity->getParent())
        if (entity->isMarkedForDeletion()) return true;
    return false;
}

// The caller checks system_ first. One-shot emitters are left alone so that a burst under way can
// finish.
void ParticleSystemComponent::stopContinuousEmitters() {
    for (ParticleEmitter* emitter = system_->firstEmitter(); emitter != nullptr; emitter = emitter->nextInSystem())
        if (emitter->config().oneShot == 0) emitter->disable();
}

void ParticleSystemComponent::setPaused(bool paused) {
    Component::setPaused(paused);
    if (system_ == nullptr) return;
    if (paused)
        system_->pause();
    else
        system_->resume();
}

// An object with an invalid box counts as none, which keeps a system without living particles off
// the layers.
bool ParticleSystemComponent::hasRenderObject() const {
    return getRenderObject() != nullptr && getRenderObject()->boxValid;
}

void ParticleSystemComponent::onSystemUpdated(void* component) {
    auto* self = static_cast<ParticleSystemComponent*>(component);
    // Done before the render object is looked at, so that a system without one can still run out
    // and release its entity.
    if (self->system_ != nullptr && self->deletesAfterEmission() && self->isDeletionPending())
        self->stopContinuousEmitters();
    RenderableObject* object = self->getRenderObject();
    if (object == nullptr || self->system_ == nullptr) return;
    // The box has to be set first, as hasRenderObject below reads its validity.
    object->setBox(self->system_->getBounds());
    // An object that is on the layers and still has a valid box is only moved. The other cases are
    // changes of presence: the first particles bring it in, the death of the last takes it out.
    if (self->isOnLayers() && self->hasRenderObject())
        self->updateObjectInLayers(object);
    else
        self->updateLayerPresence();
}

void ParticleSystemComponent::draw(RenderableObject* object) {
    ownerOf<ParticleSystemComponent>(object)->drawParticles();
}

void ParticleSystemComponent::drawParticles() {
    Renderer* renderer = getRenderer();
    if (renderer == nullptr || system_ == nullptr) return;
    MaterialComponent* material = getMaterialComponent();
    const PropertyContainer& properties = getProperties();
    const SpatialComponent* spatial = getSpatialConst();
    if (properties.value(DynamicLightingProperty).boolValue && spatial != nullptr) {
        // The lighting is taken for one unit cube round the offset, not for the bounds of the
        // particles. An offset of (0, 2, 0) gives a box from (-0.5, 1.5, -0.5) to (0.5, 2.5, 0.5),
        // which the render matrix then carries into the world.
        const Vector3 centre = properties.value(LightingOffsetProperty).vector3;
        const Vector3 half{0.5f, 0.5f, 0.5f};
        const BoundingBox box = BoundingBox::fromMinMax(centre - half, centre + half).transform(spatial->getRenderMatrix());
        applyMaterialUniforms(&box);
    } else {
        material->applyOwnRenderState();
    }
    // Keeps a model matrix set for an earlier object from displacing the particles.
    resetModelMatrix(*renderer);
    system_->draw(*renderer);
    // Must follow the draw, which relies on the material's state.
    material->restoreRenderState();
}

}  // namespace vell
