/*
 * Picks a new particle's start position and heading for each spawn shape. spawnFunction maps a
 * type to one of four functions with a common signature, so a caller can keep the pointer and call
 * it without looking at the type again.
 */
#include "render/ParticleEmitter.h"

#include "core/math/Random.h"

#include <cmath>

namespace vell {

namespace {

constexpr float kPi = 3.1415927f;

void spawnPoint(Random& random, const ParticleSystemConfig&, const ParticleEmitterConfig&, Vector3& position,
                Vector3& direction) {
    position = kVector3Zero;
    random.unitVector(direction);
}

void spawnBox(Random& random, const ParticleSystemConfig&, const ParticleEmitterConfig& emitter, Vector3& position,
              Vector3& direction) {
    const float ux = random.nextSignedFloat();
    const float uy = random.nextSignedFloat();
    const float uz = random.nextSignedFloat();
    position = {ux * emitter.size.x, uy * emitter.size.y, uz * emitter.size.z};
    direction = kVector3UnitZ;
}

void spawnSpray(Random& random, const ParticleSystemConfig&, const ParticleEmitterConfig& emitter, Vector3& position,
                Vector3& direction) {
    // The sizes are full opening angles in degrees: 60 with a random value of 0.5 gives 15
    // degrees, held in radians.
    const float a = emitter.size.x * kPi / 180.0f * random.nextSignedFloat() * 0.5f;
    const float b = emitter.size.y * kPi / 180.0f * random.nextSignedFloat() * 0.5f;
    position = kVector3Zero;
    // Has unit length for any a and b; both zero give +Z.
    direction = {std::cos(a) * std::sin(b), -std::sin(a), std::cos(a) * std::cos(b)};
}

void spawnSphere(Random& random, const ParticleSystemConfig&, const ParticleEmitterConfig& emitter, Vector3& position,
                 Vector3& direction) {
    Vector3 point;
    const float radius = random.pointInUnitSphere(point);
    // Only the position is scaled; the direction comes from the unscaled point, so unequal sizes
    // do not bend it.
    position = componentProduct(emitter.size, point);
    // Outward from the centre; a point at the centre itself heads anywhere.
    if (radius > 0.0f)
        direction = point / radius;
    else
        random.unitVector(direction);
}

}  // namespace

ParticleSpawnFunction ParticleEmitter::spawnFunction(uint32_t type) {
    switch (type) {
        case ParticleSpawnBox: return &spawnBox;
        case ParticleSpawnSpray: return &spawnSpray;
        case ParticleSpawnSphere: return &spawnSphere;
        // Types without a case of their own spawn at a point.
        default: return &spawnPoint;
    }
}

}  // namespace vell
