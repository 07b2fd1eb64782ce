#pragma once
// A particle system: up to maxParticles particles simulated in the world's fixed steps with a
// closed-form motion (start position, velocity, gravity), a size that grows over the particle's
// life, a rotation angle, and intensity and alpha that follow cubic Bezier curves over the
// normalised age. Its emitters create the particles. A draw interpolates between the last two
// steps, optionally sorts by depth, and sends camera-facing quads (with a centre vertex and
// normals in the lit layout) to the renderer in one indexed draw call, in eye space.
//
// Records come from the particle manager's pool; the particle and draw arrays are allocated once
// at creation, so steps and draws allocate nothing. Frame thread only.

#include "core/LinkedList.h"
#include "core/math/BoundingBox.h"
#include "core/math/Vector2.h"
#include "core/math/Vector3.h"
#include "core/math/Vector4.h"

#include <cstdint>
#include <memory>

namespace vell {

class ParticleEmitter;
class ParticleManager;
class Random;
class Renderer;
struct ParticleEmitterConfig;

struct ParticleSystemConfig {
    uint32_t maxParticles = 0;  // at most kMaxParticlesPerSystem
    float initRunTime = 0.0f;   // seconds pre-simulated by restart, at most kMaxParticlePreRunSeconds
    Vector3 gravity;            // the acceleration term of the motion
    uint8_t dynamicLighting = 0;  // the lit vertex layout
    float minStartSize = 0.0f;
    float maxStartSize = 0.0f;
    float growthSpeed = 0.0f;
    float growthSpeedRandom = 0.0f;
    Vector4 intensityCurve;  // Bezier control values over the normalised age
    Vector4 alphaCurve;
    float minLifeTime = 0.0f;  // seconds
    float maxLifeTime = 0.0f;
    float startAngle = 0.0f;  // radians
    float startAngleVar = 0.0f;
    float angularVelocity = 0.0f;  // radians per second
    float angularVelocityVar = 0.0f;
    uint32_t frameCount = 0;  // frames of the texture animation
    uint32_t frameVar = 0;    // range of the random start frame
    float frameRate = 0.0f;   // frames per second
    Vector2 frameSize;        // one frame in texture coordinates
    uint8_t sortParticles = 0;
};

struct Particle {
    Vector3 origin;       // world position at spawn
    Vector3 eyePosition;  // interpolated, eye space, written by the last draw
    float startSize = 0.0f;
    float growth = 0.0f;
    Vector3 velocity;
    Vector3 gravity;
    float lifeTime = 0.0f;
    float startAngle = 0.0f;
    float angularVelocity = 0.0f;
    Vector3 previousPosition;
    float previousSize = 0.0f;
    float previousAngle = 0.0f;
    Vector3 position;
    float size = 0.0f;
    float angle = 0.0f;
    float age = 0.0f;
    uint32_t startFrame = 0;
    float previousIntensity = 0.0f;
    float intensity = 0.0f;
    float previousAlpha = 0.0f;
    float alpha = 0.0f;
};

// (1 − u)³·c.x + 3(1 − u)²u·c.y + 3(1 − u)u²·c.z + u³·c.w.
float particleCurve(const Vector4& c, float u);

class ParticleSystem : public LinkedListElement {
public:
    using UpdateCallback = void (*)(void* owner);

    // A new emitter (disabled) at the front of the system's chain; null, logged, when the
    // emitter pool is empty.
    ParticleEmitter* addEmitter(const ParticleEmitterConfig& config);
    void pause() { paused_ = true; }
    void resume() { paused_ = false; }
    bool isPaused() const { return paused_; }
    // Kills every particle and pre-simulates initRunTime in steps of stepSeconds.
    void restart(float stepSeconds);
    // One simulation step of dt seconds.
    void step(float dt);
    // Draws the live particles in the renderer's current view; the caller has reset the per-object
    // matrices to identity.
    void draw(Renderer& renderer);
    // No counted emitter and no particle alive.
    bool isFinished() const { return activeEmitterCount_ == 0 && liveCount_ == 0; }
    // The union of the last two steps' particle boxes.
    const BoundingBox& getBounds() const { return bounds_; }
    const BoundingBox& getStepBounds() const { return stepBox_; }

    const ParticleSystemConfig& config() const { return config_; }
    uint32_t liveCount() const { return liveCount_; }
    // Live particle i (0 … liveCount − 1), in the order the last step or draw left them.
    const Particle& live(uint32_t i) const { return *live_[i]; }
    uint32_t activeEmitterCount() const { return activeEmitterCount_; }
    ParticleEmitter* firstEmitter() const { return firstEmitter_; }
    float interpolation() const { return interpolation_; }
    void setInterpolation(float alpha) { interpolation_ = alpha; }
    void* owner() const { return owner_; }

    ParticleSystem() = default;
    ~ParticleSystem() override = default;

private:
    friend class ParticleManager;

    void spawn(ParticleEmitter& emitter);
    void emit(ParticleEmitter& emitter, float dt);
    void sortByDepth();
    void releaseArrays();

    std::unique_ptr<Particle[]> particles_;
    std::unique_ptr<Particle*[]> live_;
    uint32_t liveCount_ = 0;
    std::unique_ptr<Particle*[]> free_;
    uint32_t freeCount_ = 0;
    std::unique_ptr<Particle*[]> sortScratch_;
    Random* random_ = nullptr;
    // Planar vertex arrays: positions, normals (lit only), texture coordinates, colours.
    std::unique_ptr<float[]> vertices_;
    float* positions_ = nullptr;
    float* normals_ = nullptr;
    float* uvs_ = nullptr;
    float* colours_ = nullptr;
    std::unique_ptr<uint32_t[]> indices_;
    BoundingBox previousStepBox_;
    BoundingBox stepBox_;
    BoundingBox bounds_;
    ParticleEmitter* firstEmitter_ = nullptr;
    ParticleManager* manager_ = nullptr;
    ParticleSystemConfig config_;
    uint32_t activeEmitterCount_ = 0;
    void* owner_ = nullptr;
    UpdateCallback updateCallback_ = nullptr;
    bool paused_ = false;
    float interpolation_ = 0.0f;
};

}  // namespace vell
