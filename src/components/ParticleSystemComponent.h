#pragma once
// The "particle-system" component: builds a particle system in the world's particle manager from
// its properties, gives it one emitter for every particle-emitter component on its entity and on
// those children that have no particle system of their own, pre-runs it, and draws it through a
// render object whose box follows the particles (on the layers only while particles live). The
// world steps the system; the component only answers its update callback.
//
// Frame thread only.

#include "components/SingleObjectDrawable.h"

#include <cstdint>

namespace vell {

class ParticleSystem;
struct ParticleSystemConfig;

enum ParticleDeletionPolicy : uint32_t {
    ParticleDeleteWithEntity = 0,     // the entity may go at once
    ParticleDeleteAfterEmission = 1,  // once the emitters are spent and the particles dead
};

class ParticleSystemComponent : public SingleObjectDrawable {
public:
    enum PropertyIndex : uint8_t {
        MaxParticlesProperty = RenderablePropertyCount,
        MinStartSizeProperty,
        MaxStartSizeProperty,
        GrowthSpeedProperty,
        GrowthSpeedRandomProperty,
        IntensityCurveProperty,
        AlphaCurveProperty,
        MinLifeTimeProperty,
        MaxLifeTimeProperty,
        StartAngleProperty,
        StartAngleVarProperty,
        AngularVelocityProperty,
        AngularVelocityVarProperty,
        FrameCountProperty,
        FrameVarProperty,
        FrameRateProperty,
        FrameSizeProperty,
        InitRunTimeProperty,
        DeletionPolicyProperty,
        GravityProperty,
        DynamicLightingProperty,
        LightingOffsetProperty,
        SortParticlesProperty,
    };

    ParticleSystemComponent(Entity* entity, uint32_t id, const char* name);

    static uint32_t typeId();
    static void registerType(ComponentManager& manager);
    static Component* create(Entity* entity, uint32_t instanceId, const char* instanceName);

    uint32_t getTypeId() const override { return typeId(); }
    const char* getTypeName() const override { return "particle-system"; }
    const char* getClassName() const override { return "ParticleSystemComponent"; }
    bool isInheritedFrom(uint32_t typeId) const override;
    // Without a shader program ("No shader program") or a free system, no system exists.
    void onRegister() override;
    // Cuts the emitter components' links, then destroys the system.
    void onUnregister() override;
    // "with-entity", or no system: at once. "after-emission": once the system has finished; once
    // the entity or an ancestor is marked for deletion, once no particle lives and no burst is
    // under way (its continuous emitters stop at the next step).
    bool isReadyForDeletion() const override;
    void setPaused(bool paused) override;

    // A render object whose box is valid (particles live).
    bool hasRenderObject() const override;

    // The configuration the properties describe (angles in radians, gravity as acceleration).
    ParticleSystemConfig buildConfig() const;
    // The system's update callback: the box follows the particles, in and out of the layers; an
    // "after-emission" system of a doomed entity stops its continuous emitters.
    static void onSystemUpdated(void* component);

    ParticleSystem* getParticleSystem() const { return system_; }

private:
    // What every record of the kind is drawn with.
    static const RenderableFunctions kDrawFunctions;
    static void draw(RenderableObject* object);
    void addEmittersOf(const Entity& entity);
    bool deletesAfterEmission() const;
    // The entity or one of its ancestors is marked for deletion.
    bool isDeletionPending() const;
    void stopContinuousEmitters();
    void drawParticles();
    void destroySystem();

    ParticleSystem* system_ = nullptr;
};

}  // namespace vell
