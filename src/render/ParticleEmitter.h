#pragma once
// A source of particles attached to one particle system: it spawns at a rate or as a one-shot
// burst, in one of the spawn shapes, from the transform its owner last gave it, and passes on
// part of its own velocity. Records come from the particle manager's pool and live as long as
// their system. Frame thread only.

#include "core/LinkedList.h"
#include "core/math/Matrix44.h"
#include "core/math/Vector3.h"

#include <cstdint>

namespace vell {

class Random;
class ParticleSystem;
struct Particle;
struct ParticleSystemConfig;

// Spawn shapes of ParticleEmitterConfig::type. Any other value acts as a point.
enum ParticleSpawnType : uint32_t {
    ParticleSpawnPoint = 0,   // at the origin, in a random direction
    ParticleSpawnBox = 1,     // in the box of half-extent size, heading along +z
    ParticleSpawnSpray = 2,   // at the origin, within ±size.x / 2 and ±size.y / 2 degrees of +z
    ParticleSpawnSphere = 3,  // in the ellipsoid of radii size, heading outward
};

struct ParticleEmitterConfig {
    void* user = nullptr;  // the emitter component
    void (*stepCallback)(void* user, float seconds) = nullptr;  // called by every step of the system
    Vector3 offset;  // kept; no part of the simulation reads it
    uint32_t type = ParticleSpawnPoint;
    Vector3 size;  // shape parameter
    float particlesPerSecond = 0.0f;  // negative or non-finite counts as 0
    uint8_t oneShot = 0;
    uint32_t particlesToEmit = 0;  // the one-shot budget
    float minStartSpeed = 0.0f;
    float maxStartSpeed = 0.0f;
    Matrix44 transform = kMatrix44Identity;  // the owner's world matrix at creation; kept
    Vector3 velocity;                        // initial inherited velocity
};

// Sets the local position and direction of a new particle (its own draws first).
using ParticleSpawnFunction = void (*)(Random& random, const ParticleSystemConfig& system,
                                       const ParticleEmitterConfig& emitter, Vector3& position, Vector3& direction);

class ParticleEmitter : public LinkedListElement {
public:
    void setTransform(const Matrix44& transform, const Vector3& velocity) {
        worldTransform_ = transform;
        worldVelocity_ = velocity;
    }
    bool isEnabled() const { return enabled_; }
    // A one-shot emitter whose budget is used up; it never emits again until its system restarts.
    bool isSpent() const { return config_.oneShot != 0 && emittedCount_ >= config_.particlesToEmit; }
    void enable() { enabled_ = true; }
    void disable() { enabled_ = false; }
    // Forgets the owner: no more step callbacks reach it. For an owner that goes before the system.
    void detachUser() {
        config_.user = nullptr;
        config_.stepCallback = nullptr;
    }

    const ParticleEmitterConfig& config() const { return config_; }
    void* user() const { return config_.user; }
    uint32_t emittedCount() const { return emittedCount_; }
    float accumulator() const { return accumulator_; }
    // The next emitter of the same system (added before this one), or null.
    ParticleEmitter* nextInSystem() const { return nextInSystem_; }
    ParticleSystem* system() const { return system_; }

    // The spawn function of a type; unknown types spawn as points.
    static ParticleSpawnFunction spawnFunction(uint32_t type);

private:
    friend class ParticleSystem;
    friend class ParticleManager;

    ParticleSpawnFunction spawn_ = nullptr;
    ParticleEmitterConfig config_;
    uint32_t emittedCount_ = 0;
    bool enabled_ = false;
    ParticleEmitter* nextInSystem_ = nullptr;
    ParticleSystem* system_ = nullptr;
    float accumulator_ = 0.0f;
    Matrix44 worldTransform_ = kMatrix44Identity;
    Vector3 worldVelocity_;
};

}  // namespace vell
