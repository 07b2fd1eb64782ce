#pragma once
// The world's particle manager: fixed pools of particle systems and emitters, the list of active
// ones in creation order, and the generator all systems draw from (MT19937 seeded with
// kParticleRandomSeed). The world steps it in every fixed step and hands it the render
// interpolation factor of every frame. Frame thread only; the generator is not locked.

#include "core/LinkedList.h"
#include "render/ParticleEmitter.h"
#include "render/ParticleSystem.h"
#include "render/SlotPool.h"
#include "gpu/RenderLimits.h"

#include <cstdint>

namespace vell {

class CoreContext;
class Random;

class ParticleManager {
public:
    // The generator comes from the core context's small-block allocator (the heap without one).
    static ParticleManager* create(CoreContext* core);
    // Destroys every active system, then the generator and the manager; null is ignored.
    static void destroy(ParticleManager* manager);

    // A system with a sanitised copy of the configuration: non-finite numbers count as 0,
    // negative run times as 0, run times beyond kMaxParticlePreRunSeconds and particle counts
    // beyond kMaxParticlesPerSystem as those limits. Null, logged, when the pool is empty.
    ParticleSystem* createSystem(const ParticleSystemConfig& config, void* owner,
                                 ParticleSystem::UpdateCallback updateCallback);
    // Returns the system's emitters and the system to their pools and frees its arrays; null is
    // ignored.
    void destroySystem(ParticleSystem* system);
    // One fixed step of every system that is not paused, then their update callbacks.
    void update(uint64_t milliseconds);
    // Stores the factor in every system that is not paused.
    void setInterpolation(float alpha);

    Random& random() { return *random_; }
    uint32_t activeSystemCount() const { return systems_.size(); }
    uint32_t activeEmitterCount() const { return emitters_.size(); }
    uint32_t freeSystemCount() const { return systemPool_.freeCount(); }
    uint32_t freeEmitterCount() const { return emitterPool_.freeCount(); }

    ParticleManager(const ParticleManager&) = delete;
    ParticleManager& operator=(const ParticleManager&) = delete;

private:
    friend class ParticleSystem;

    ParticleManager() = default;
    ~ParticleManager() = default;
    ParticleEmitter* takeEmitter();

    CoreContext* core_ = nullptr;
    ParticleSystem systemRecords_[kParticleSystemPoolSize];
    SlotPool<ParticleSystem>::Slot systemSlots_[kParticleSystemPoolSize];
    uint8_t systemInUse_[kParticleSystemPoolSize] = {};
    SlotPool<ParticleSystem> systemPool_;
    ParticleEmitter emitterRecords_[kParticleEmitterPoolSize];
    SlotPool<ParticleEmitter>::Slot emitterSlots_[kParticleEmitterPoolSize];
    uint8_t emitterInUse_[kParticleEmitterPoolSize] = {};
    SlotPool<ParticleEmitter> emitterPool_;
    LinkedList<ParticleSystem> systems_;
    LinkedList<ParticleEmitter> emitters_;
    Random* random_ = nullptr;
};

}  // namespace vell
