/*
 * Simulates particles in fixed steps and turns the live ones into quads in eye space. Pointers to
 * the particle records move between a live array and a free stack, and no record is copied. A step
 * ages and removes particles first, then lets the emitters spawn, and finally updates the bounds.
 * Each particle keeps its previous and current state, which a draw blends by the interpolation
 * factor before it sorts, skips invisible particles and packs the rest into the vertex arrays. A
 * restart empties the system and may run many steps at once.
 */
#include "render/ParticleSystem.h"

#include "assets/formats/MeshData.h"
#include "core/math/Matrix44.h"
#include "core/math/Random.h"
#include "core/math/Transform.h"
#include "render/ParticleEmitter.h"
#include "render/ParticleManager.h"
#include "render/TextureCell.h"
#include "render/Viewport.h"
#include "gpu/Renderer.h"

#include <cmath>

namespace vell {

namespace {

// Corners run from lower left through lower right and upper right to upper left, the order that
// the index patterns in ParticleManager::createSystem rely on. The texture corners below follow
// the same order.
constexpr float kCornerX[4] = {-1.0f, 1.0f, 1.0f, -1.0f};
constexpr float kCornerY[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
constexpr float kCornerU[4] = {0.0f, 1.0f, 1.0f, 0.0f};
constexpr float kCornerV[4] = {0.0f, 0.0f, 1.0f, 1.0f};
// The float just below 0.2: the share of the eye direction in a lit corner's normal.
constexpr float kLitNormalFacing = 0.19999999f;

float mix(float previous, float current, float alpha) { return (1.0f - alpha) * previous + alpha * current; }

}  // namespace

// The curve starts at c.x and ends at c.w. Halfway the weights are 1/8, 3/8, 3/8 and 1/8, so (0,
// 1, 1, 0) gives 0.75.
float particleCurve(const Vector4& c, float u) {
    const float v = 1.0f - u;
    return v * v * v * c.x + 3.0f * v * v * u * c.y + 3.0f * v * u * u * c.z + u * u * u * c.w;
}

// Needs a system that is active in a manager, since the record comes from that manager's pool. A
// null result has already been logged by takeEmitter.
ParticleEmitter* ParticleSystem::addEmitter(const ParticleEmitterConfig& config) {
    ParticleEmitter* emitter = manager_->takeEmitter();
    if (emitter == nullptr) return nullptr;
    emitter->spawn_ = ParticleEmitter::spawnFunction(config.type);
    emitter->config_ = config;
    // Rates that are negative or not finite would give negative or endless spawn counts.
    float& rate = emitter->config_.particlesPerSecond;
    if (!std::isfinite(rate) || rate < 0.0f) rate = 0.0f;
    for (float* value : {&emitter->config_.size.x, &emitter->config_.size.y, &emitter->config_.size.z,
                         &emitter->config_.minStartSpeed, &emitter->config_.maxStartSpeed,
                         &emitter->config_.velocity.x, &emitter->config_.velocity.y, &emitter->config_.velocity.z})
        if (!std::isfinite(*value)) *value = 0.0f;
    emitter->emittedCount_ = 0;
    emitter->enabled_ = false;
    emitter->accumulator_ = 0.0f;
    // Spawning reads these two fields and not the transform and velocity of the configuration, so
    // particles start around the world origin until setTransform is called.
    emitter->worldTransform_ = kMatrix44Identity;
    emitter->worldVelocity_ = kVector3Zero;
    emitter->system_ = this;
    manager_->emitters_.pushBack(emitter);
    // New emitters go to the front, so a step visits the newest first, which also sets the order
    // of their random draws.
    emitter->nextInSystem_ = firstEmitter_;
    firstEmitter_ = emitter;
    // Counted at once so that isFinished does not report an end before the first step; each step
    // counts again from zero.
    ++activeEmitterCount_;
    return emitter;
}

// Emitters keep their enabled state. A disabled one adds nothing to the pre-run unless its step
// callback enables it, and the system's update callback is not called here.
void ParticleSystem::restart(float stepSeconds) {
    for (uint32_t i = 0; i < config_.maxParticles; ++i) free_[i] = &particles_[i];
    freeCount_ = config_.maxParticles;
    liveCount_ = 0;
    previousStepBox_ = BoundingBox{};
    stepBox_ = BoundingBox{};
    bounds_ = BoundingBox{};
    for (ParticleEmitter* emitter = firstEmitter_; emitter != nullptr; emitter = emitter->nextInSystem_) {
        emitter->emittedCount_ = 0;
        emitter->accumulator_ = 0.0f;
    }
    // The run time is within 0 … kMaxParticlePreRunSeconds (createSystem); a step that is not
    // positive runs nothing.
    if (!(stepSeconds > 0.0f) || !std::isfinite(stepSeconds)) return;
    // Rounds to the nearest whole step: 0.7 s in steps of 0.25 s gives 2.8, plus 0.5 is 3.3, cut
    // to 3 steps.
    const double steps = std::trunc(static_cast<double>(config_.initRunTime) / stepSeconds + 0.5);
    // A tiny step would still pre-run for ever; no more steps than a 1 ms step over the limit.
    const double limit = static_cast<double>(kMaxParticlePreRunSeconds) * 1000.0;
    const uint32_t n = static_cast<uint32_t>(steps < limit ? steps : limit);
    for (uint32_t i = 0; i < n; ++i) step(stepSeconds);
}

// The caller must make sure that a free slot exists. The random draws have a fixed order, position
// and direction first; changing it changes the sequence for every system on the shared generator.
void ParticleSystem::spawn(ParticleEmitter& emitter) {
    Particle* particle = free_[--freeCount_];
    live_[liveCount_++] = particle;
    Random& random = *random_;

    Vector3 localPosition, localDirection;
    emitter.spawn_(random, config_, emitter.config_, localPosition, localDirection);
    const Matrix44& m = emitter.worldTransform_;
    particle->origin = transformPoint(m, localPosition);
    const Vector3 direction = transformDirection(m, localDirection);
    particle->velocity =
        direction * random.nextFloatInRange(emitter.config_.minStartSpeed, emitter.config_.maxStartSpeed) +
        emitter.worldVelocity_;
    particle->startSize = random.nextFloatInRange(config_.minStartSize, config_.maxStartSize);
    particle->growth = config_.growthSpeed + random.nextSignedFloat() * config_.growthSpeedRandom;
    particle->lifeTime = random.nextFloatInRange(config_.minLifeTime, config_.maxLifeTime);
    particle->gravity = config_.gravity;
    particle->startAngle = config_.startAngle + random.nextFloat() * config_.startAngleVar;
    particle->angularVelocity = config_.angularVelocity + random.nextSignedFloat() * config_.angularVelocityVar;
    // A range of 0 would wrap to the largest unsigned value after the subtraction, so it is
    // handled apart and takes no random number.
    particle->startFrame = config_.frameVar != 0 ? random.nextIntInRange(0, config_.frameVar - 1) : 0;
    // Previous and current state start equal, so a draw before the next step does not blend with
    // the values of the slot's former particle. The curves start at their x value, which is what
    // age 0 gives.
    particle->previousPosition = particle->position = particle->origin;
    particle->previousSize = particle->size = particle->startSize;
    particle->previousAngle = particle->angle = particle->startAngle;
    particle->previousIntensity = particle->intensity = config_.intensityCurve.x;
    particle->previousAlpha = particle->alpha = config_.alphaCurve.x;
    particle->age = 0.0f;
}

// Fractions of a particle carry over to later steps. At 50 per second and 0.03 s, the first step
// adds 1.5 and spawns 1; the second reaches 2.0 and spawns 2.
void ParticleSystem::emit(ParticleEmitter& emitter, float dt) {
    const ParticleEmitterConfig& config = emitter.config_;
    const float added = config.particlesPerSecond * dt;
    emitter.accumulator_ += std::isfinite(added) && added > 0.0f ? added : 0.0f;
    const float whole = std::trunc(emitter.accumulator_);
    emitter.accumulator_ -= whole;
    // Counted in 64 bits: a high rate gives more attempts than 32 bits hold.
    uint64_t attempts = whole >= 1.8e19f ? UINT64_MAX : static_cast<uint64_t>(whole);
    while (attempts > 0) {
        if (config.oneShot != 0 && emitter.emittedCount_ >= config.particlesToEmit) return;
        if (freeCount_ == 0) {
            // The remaining attempts count without spawning; a one-shot budget stops them.
            uint64_t counted = attempts;
            if (config.oneShot != 0) {
                // Cannot go below zero, as the budget was tested just above. With 10 to emit, 4
                // emitted, 20 attempts and no free slot, 6 are counted and the emitter is spent
                // without waiting for room.
                const uint64_t left = config.particlesToEmit - emitter.emittedCount_;
                if (counted > left) counted = left;
            }
            emitter.emittedCount_ += static_cast<uint32_t>(counted);
            return;
        }
        spawn(emitter);
        ++emitter.emittedCount_;
        --attempts;
    }
}

// Particles spawned at the end of a step stay at age 0 and outside the step box until the next
// step.
void ParticleSystem::step(float dt) {
    previousStepBox_ = stepBox_;
    stepBox_ = BoundingBox{};

    // The union of the particle boxes, built once from its corners.
    Vector3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
    bool any = false;
    for (uint32_t j = 0; j < liveCount_;) {
        Particle& p = *live_[j];
        p.age += dt;
        if (p.age > p.lifeTime) {
            // The last live particle fills the gap and j stays, so that it is handled next. With 5
            // alive and j = 1, entry 4 moves to 1 and 4 remain. This changes the order of the live
            // array.
            live_[j] = live_[--liveCount_];
            free_[freeCount_++] = &p;
            continue;
        }
        // A particle without life time only lives through steps of no length; its age counts as 0.
        const float u = p.lifeTime > 0.0f ? p.age / p.lifeTime : 0.0f;
        p.previousPosition = p.position;
        // Computed from the spawn values each time, so position errors do not add up over steps.
        // Gravity has no factor of one half: -5 on y moves a particle by -20 after 2 s.
        p.position = p.origin + p.velocity * p.age + p.gravity * (p.age * p.age);
        p.previousSize = p.size;
        // Growth is the change over the whole life, not per second: start size 1 and growth 2 give
        // size 2 at half life.
        p.size = p.startSize + p.growth * u;
        p.previousAngle = p.angle;
        p.angle = p.startAngle + p.angularVelocity * p.age;
        p.previousIntensity = p.intensity;
        p.intensity = particleCurve(config_.intensityCurve, u);
        p.previousAlpha = p.alpha;
        p.alpha = particleCurve(config_.alphaCurve, u);
        // A quad's corners lie √2 × size from its centre, so twice the size holds the quad at any
        // rotation and for any view direction.
        const float h = 2.0f * p.size;
        const Vector3 a = p.position - Vector3{h, h, h}, b = p.position + Vector3{h, h, h};
        // As BoundingBox::merged: a negative size turns the box inside out, its corners still count.
        lo = componentMin(lo, componentMin(a, b));
        hi = componentMax(hi, componentMax(a, b));
        any = true;
        ++j;
    }
    if (any) stepBox_ = BoundingBox::fromMinMax(lo, hi);

    activeEmitterCount_ = 0;
    for (ParticleEmitter* emitter = firstEmitter_; emitter != nullptr; emitter = emitter->nextInSystem_) {
        // Runs before the checks, so the callback can move or enable the emitter for this very
        // step. Spent emitters are still called.
        if (emitter->config_.stepCallback != nullptr) emitter->config_.stepCallback(emitter->config_.user, dt);
        if (emitter->isSpent()) continue;
        if (!emitter->enabled_) {
            // Dropping the fraction keeps time spent disabled from adding to the spawns after
            // enabling. A disabled emitter still counts as active, so it keeps isFinished false.
            emitter->accumulator_ = 0.0f;
            ++activeEmitterCount_;
            continue;
        }
        emit(*emitter, dt);
        ++activeEmitterCount_;
    }

    if (stepBox_.valid)
        bounds_ = previousStepBox_.valid ? BoundingBox::merged(previousStepBox_, stepBox_) : stepBox_;
    else
        bounds_ = BoundingBox{};
}

// Reads the eye positions that draw writes just before the call.
void ParticleSystem::sortByDepth() {
    // A stable bottom-up merge sort by ascending eye z (farthest first) over the scratch array:
    // O(n log n), no allocation, and well defined for any z, NaN included.
    Particle** source = live_.get();
    Particle** target = sortScratch_.get();
    const uint32_t n = liveCount_;
    // Runs of kRun sorted by insertion first, then merged in pairs.
    constexpr uint32_t kRun = 16;
    for (uint32_t start = 0; start < n; start += kRun) {
        const uint32_t end = start + kRun < n ? start + kRun : n;
        for (uint32_t i = start + 1; i < end; ++i) {
            Particle* moving = source[i];
            const float z = moving->eyePosition.z;
            uint32_t k = i;
            // The strict comparison keeps equal depths in their order and never moves a NaN.
            for (; k > start && z < source[k - 1]->eyePosition.z; --k) source[k] = source[k - 1];
            source[k] = moving;
        }
    }
    // The arrays swap roles after each pass. With 40 particles, runs of 16, 16 and 8 become 32 and
    // 8, then 40, and the result is back in live_; with 20, a single pass ends in the scratch
    // array and is copied back.
    for (uint32_t width = kRun; width < n; width *= 2) {
        for (uint32_t left = 0; left < n; left += 2 * width) {
            const uint32_t middle = left + width < n ? left + width : n;
            const uint32_t right = left + 2 * width < n ? left + 2 * width : n;
            uint32_t i = left, j = middle, k = left;
            while (i < middle && j < right)
                target[k++] = source[j]->eyePosition.z < source[i]->eyePosition.z ? source[j++] : source[i++];
            while (i < middle) target[k++] = source[i++];
            while (j < right) target[k++] = source[j++];
        }
        Particle** swap = source;
        source = target;
        target = swap;
    }
    if (source != live_.get())
        for (uint32_t i = 0; i < n; ++i) live_[i] = source[i];
}

void ParticleSystem::draw(Renderer& renderer) {
    if (liveCount_ == 0) return;
    const float a = interpolation_;
    const Matrix44& view = renderer.getViewport().view;
    // All eye positions are written before the sort, which compares them. A factor of 0.25 takes
    // three quarters of the previous position and one quarter of the current one.
    for (uint32_t i = 0; i < liveCount_; ++i) {
        Particle& p = *live_[i];
        p.eyePosition = transformPoint(view, p.previousPosition * (1.0f - a) + p.position * a);
    }
    if (config_.sortParticles != 0) sortByDepth();

    const bool lit = config_.dynamicLighting != 0;
    const Vector2 scale = config_.frameCount >= 2 ? config_.frameSize : Vector2{1.0f, 1.0f};
    uint32_t vertexCount = 0;
    uint32_t written = 0;
    for (uint32_t i = 0; i < liveCount_; ++i) {
        const Particle& p = *live_[i];
        const float s = mix(p.previousSize, p.size, a);
        const float intensity = mix(p.previousIntensity, p.intensity, a);
        const float alpha = mix(p.previousAlpha, p.alpha, a);
        // Written as "not above 0" so that NaN values are skipped too.
        if (!(s > 0.0f) || !(intensity > 0.0f) || !(alpha > 0.0f)) continue;
        // A particle that left the float range (a huge speed or gravity) would give NaN corners.
        const float theta = mix(p.previousAngle, p.angle, a);
        const Vector3& e = p.eyePosition;
        if (!std::isfinite(s) || !std::isfinite(theta) || !std::isfinite(e.x) || !std::isfinite(e.y) ||
            !std::isfinite(e.z))
            continue;
        Vector2 offset;
        Vector2 cellScale = scale;
        if (config_.frameCount != 0) {
            // Uses the age of the last step, so the frame changes only with steps. A product frame
            // of 5 and a start frame of 3 in a sheet of 8 wrap to frame 0.
            const uint32_t frame = (frameFromProduct(config_.frameRate * p.age) + p.startFrame) % config_.frameCount;
            const TextureCell cell = textureCell(frame, config_.frameSize);
            offset = cell.offset;
            // A sheet without a whole cell a row is drawn as the whole texture.
            if (config_.frameCount >= 2) cellScale = cell.scale;
        }
        const float c = std::cos(theta), sn = std::sin(theta);
        const Vector4 colour{intensity, intensity, intensity, alpha};

        auto put = [&](uint32_t v, const Vector3& position, float u, float w) {
            positions_[3 * v] = position.x;
            positions_[3 * v + 1] = position.y;
            positions_[3 * v + 2] = position.z;
            uvs_[2 * v] = u * cellScale.x + offset.x;
            uvs_[2 * v + 1] = w * cellScale.y + offset.y;
            colours_[4 * v] = colour.x;
            colours_[4 * v + 1] = colour.y;
            colours_[4 * v + 2] = colour.z;
            colours_[4 * v + 3] = colour.w;
        };
        uint32_t v = vertexCount;
        if (lit) {
            put(v, e, 0.5f, 0.5f);
            normals_[3 * v] = 0.0f;
            normals_[3 * v + 1] = 0.0f;
            normals_[3 * v + 2] = 1.0f;
            ++v;
        }
        for (uint32_t k = 0; k < 4; ++k, ++v) {
            const float cx = kCornerX[k], cy = kCornerY[k];
            // Turns the corner about the view axis and keeps the centre's depth, so the quad faces
            // the camera. At angle 0 the first corner is (e.x - s, e.y - s).
            const Vector3 corner{e.x + c * cx * s - sn * cy * s, e.y + sn * cx * s + c * cy * s, e.z};
            put(v, corner, kCornerU[k], kCornerV[k]);
            if (lit) {
                // Corner normals lean outward to round the quad's shading and are not unit length
                // here: size 1 at angle 0 gives (0.8, 0.8, about 0.2) at the upper right corner,
                // and larger particles lean more.
                const Vector3 n = (corner - e) * 0.8f + Vector3{0.0f, 0.0f, kLitNormalFacing};
                normals_[3 * v] = n.x;
                normals_[3 * v + 1] = n.y;
                normals_[3 * v + 2] = n.z;
            }
        }
        // Skipped particles leave no gap, so the first index patterns fit the vertices written.
        // Three unlit particles with one skipped give 8 vertices and 12 indices.
        vertexCount = v;
        ++written;
    }
    if (written == 0) return;
    // The index array holds the pattern of every particle slot, filled at creation.
    renderer.drawElements3D(DRAW_MODE_TRIANGLES, positions_, lit ? normals_ : nullptr, uvs_, colours_,
                            static_cast<int32_t>(vertexCount), indices_.get(),
                            static_cast<int32_t>(written * (lit ? 12u : 6u)));
}

// Called when the manager destroys the system, before the record returns to the pool. The four
// plain pointers point into vertices_ and would dangle if kept; the zero live count makes a draw
// return at once.
void ParticleSystem::releaseArrays() {
    particles_.reset();
    live_.reset();
    free_.reset();
    sortScratch_.reset();
    vertices_.reset();
    indices_.reset();
    positions_ = normals_ = uvs_ = colours_ = nullptr;
    liveCount_ = freeCount_ = 0;
}

}  // namespace vell
