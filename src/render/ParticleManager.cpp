/*
 * Takes particle systems and emitters from fixed pools, prepares a system's arrays from a cleaned
 * configuration, and drives the active systems in creation order. Creation allocates the
 * simulation and draw memory, so the sizes derived here from the particle limit must match what
 * the system later writes. An update first steps the systems that are not paused and then runs
 * their owners' callbacks, so a callback sees the other systems already advanced. The systems
 * share one generator, which makes the random sequence depend on the order in which they step and
 * spawn. Destruction runs the other way: emitters, then the system, and the generator last.
 */
#include "render/ParticleManager.h"

#include "core/CoreContext.h"
#include "core/Log.h"
#include "core/math/Random.h"

#include <cmath>
#include <cstdlib>

namespace vell {

namespace {

constexpr const char* kModule = "ParticleManager";

const AllocatorCallbacks kHeapAllocator{nullptr, [](void*, uint32_t size) { return std::malloc(size); },
                                        [](void*, void* pointer, uint32_t) { std::free(pointer); }};

// Used for both creating and destroying the generator, so the block returns to the allocator it
// came from. The core context must therefore outlive the manager.
const AllocatorCallbacks& generatorAllocator(CoreContext* core) {
    return core != nullptr ? *core->smallAllocator() : kHeapAllocator;
}

void finite(float& value) {
    if (!std::isfinite(value)) value = 0.0f;
}

void finite(Vector3& value) {
    finite(value.x);
    finite(value.y);
    finite(value.z);
}

void finite(Vector4& value) {
    finite(value.x);
    finite(value.y);
    finite(value.z);
    finite(value.w);
}

// Works on a copy, so the caller's configuration keeps its values. The particle limit is applied
// before any array is sized from it.
ParticleSystemConfig sanitised(const ParticleSystemConfig& in) {
    ParticleSystemConfig c = in;
    if (c.maxParticles > kMaxParticlesPerSystem) {
        log(kModule, LogWarning, "max-particles %u limited to %u", c.maxParticles, kMaxParticlesPerSystem);
        c.maxParticles = kMaxParticlesPerSystem;
    }
    // A negative run time would give a negative step count, a huge one a pre-run without end.
    if (!std::isfinite(c.initRunTime) || c.initRunTime < 0.0f) c.initRunTime = 0.0f;
    // An infinite run time was already turned into 0 above, so only finite values end up at the
    // limit.
    if (c.initRunTime > kMaxParticlePreRunSeconds) c.initRunTime = kMaxParticlePreRunSeconds;
    finite(c.gravity);
    for (float* value : {&c.minStartSize, &c.maxStartSize, &c.growthSpeed, &c.growthSpeedRandom, &c.minLifeTime,
                         &c.maxLifeTime, &c.startAngle, &c.startAngleVar, &c.angularVelocity, &c.angularVelocityVar,
                         &c.frameRate, &c.frameSize.x, &c.frameSize.y})
        finite(*value);
    finite(c.intensityCurve);
    finite(c.alphaCurve);
    return c;
}

}  // namespace

ParticleManager* ParticleManager::create(CoreContext* core) {
    auto* manager = new ParticleManager();
    manager->core_ = core;
    manager->systemPool_.init(manager->systemRecords_, manager->systemSlots_, manager->systemInUse_,
                              kParticleSystemPoolSize);
    manager->emitterPool_.init(manager->emitterRecords_, manager->emitterSlots_, manager->emitterInUse_,
                               kParticleEmitterPoolSize);
    manager->random_ = Random::create(kParticleRandomSeed, generatorAllocator(core));
    return manager;
}

void ParticleManager::destroy(ParticleManager* manager) {
    if (manager == nullptr) return;
    while (ParticleSystem* system = manager->systems_.front()) manager->destroySystem(system);
    // Waits until the systems are gone, because each of them holds a plain pointer to this
    // generator.
    Random::destroy(manager->random_, generatorAllocator(manager->core_));
    delete manager;
}

ParticleSystem* ParticleManager::createSystem(const ParticleSystemConfig& config, void* owner,
                                              ParticleSystem::UpdateCallback updateCallback) {
    ParticleSystem* system = systemPool_.take();
    if (system == nullptr) {
        log(kModule, LogError, "All %u particle systems in use; no system created", kParticleSystemPoolSize);
        return nullptr;
    }
    // A pooled record still carries its last user's values, so the fields are set again before the
    // system joins the active list.
    system->config_ = sanitised(config);
    system->random_ = random_;
    system->firstEmitter_ = nullptr;
    system->manager_ = this;
    system->owner_ = owner;
    system->updateCallback_ = updateCallback;
    system->paused_ = false;
    system->interpolation_ = 0.0f;
    system->activeEmitterCount_ = 0;
    system->previousStepBox_ = system->stepBox_ = system->bounds_ = BoundingBox{};

    const uint32_t n = system->config_.maxParticles;
    system->particles_.reset(new Particle[n]);
    system->live_.reset(new Particle*[n]);
    system->free_.reset(new Particle*[n]);
    system->sortScratch_.reset(new Particle*[n]);
    system->liveCount_ = 0;
    system->freeCount_ = n;
    // The free array is a stack popped from its end: the highest slot is handed out first. From
    // here on, liveCount_ + freeCount_ equals maxParticles.
    for (uint32_t i = 0; i < n; ++i) system->free_[i] = &system->particles_[i];

    const bool lit = system->config_.dynamicLighting != 0;
    // One vertex takes 3 position, 2 texture and 4 colour floats, plus 3 for a lit normal: 4 × 9 =
    // 36 or 5 × 12 = 60 per particle. With 10 unlit particles, positions start at float 0, texture
    // coordinates at 120 and colours at 200, ending at 360.
    const size_t vertices = static_cast<size_t>(n) * (lit ? 5 : 4);
    system->vertices_.reset(new float[static_cast<size_t>(n) * (lit ? 60 : 36)]);
    float* cursor = system->vertices_.get();
    system->positions_ = cursor;
    cursor += 3 * vertices;
    system->normals_ = lit ? cursor : nullptr;
    if (lit) cursor += 3 * vertices;
    system->uvs_ = cursor;
    cursor += 2 * vertices;
    system->colours_ = cursor;

    const uint32_t perParticle = lit ? 12 : 6;
    system->indices_.reset(new uint32_t[static_cast<size_t>(n) * perParticle]);
    static constexpr uint32_t kUnlit[6] = {0, 1, 2, 0, 2, 3};
    // Lit particles are a fan around centre vertex 0 with corners 1 to 4. Lit particle 2 starts at
    // vertex 10, so its last triangle is 10, 14, 11.
    static constexpr uint32_t kLit[12] = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1};
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t k = 0; k < perParticle; ++k)
            system->indices_[static_cast<size_t>(i) * perParticle + k] = i * (lit ? 5 : 4) + (lit ? kLit[k] : kUnlit[k]);

    systems_.pushBack(system);
    return system;
}

// Clearing manager_ at the end makes a second call with the same record fail the check below, as
// long as the record has not been handed out again.
void ParticleManager::destroySystem(ParticleSystem* system) {
    if (system == nullptr) return;
    if (system->manager_ != this || !systemPool_.isTaken(system))
        fatal(kModule, "Particle system %p is not active here", static_cast<void*>(system));
    for (ParticleEmitter* emitter = system->firstEmitter_; emitter != nullptr;) {
        // Read before the link is cleared and the record goes back to the pool, where it may be
        // reused.
        ParticleEmitter* next = emitter->nextInSystem_;
        emitters_.remove(emitter);
        emitter->nextInSystem_ = nullptr;
        emitter->system_ = nullptr;
        emitter->config_.user = nullptr;
        emitter->config_.stepCallback = nullptr;
        emitterPool_.give(emitter);
        emitter = next;
    }
    system->firstEmitter_ = nullptr;
    system->activeEmitterCount_ = 0;
    systems_.remove(system);
    system->releaseArrays();
    system->owner_ = nullptr;
    system->updateCallback_ = nullptr;
    system->manager_ = nullptr;
    systemPool_.give(system);
}

// The record comes back with old contents; ParticleSystem::addEmitter fills it and puts it in the
// lists.
ParticleEmitter* ParticleManager::takeEmitter() {
    ParticleEmitter* emitter = emitterPool_.take();
    if (emitter == nullptr)
        log(kModule, LogError, "All %u particle emitters in use; no emitter created", kParticleEmitterPoolSize);
    return emitter;
}

// Emitter step callbacks run inside the first loop, which reads the next system only after the
// step; they must not destroy the system being stepped.
void ParticleManager::update(uint64_t milliseconds) {
    const float dt = static_cast<float>(milliseconds) / 1000.0f;
    for (ParticleSystem* system = systems_.front(); system != nullptr; system = systems_.nextOf(system))
        if (!system->paused_) system->step(dt);
    // A callback may destroy its own system: the next one is taken first.
    for (ParticleSystem* system = systems_.front(); system != nullptr;) {
        ParticleSystem* next = systems_.nextOf(system);
        if (!system->paused_ && system->updateCallback_ != nullptr) system->updateCallback_(system->owner_);
        system = next;
    }
}

// A paused system keeps its last factor, so its drawn particles stand still instead of swinging
// between their last two steps.
void ParticleManager::setInterpolation(float alpha) {
    for (ParticleSystem* system = systems_.front(); system != nullptr; system = systems_.nextOf(system))
        if (!system->paused_) system->interpolation_ = alpha;
}

}  // namespace vell
