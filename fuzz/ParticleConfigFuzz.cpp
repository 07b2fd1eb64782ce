// Builds particle systems and emitters from arbitrary bytes (every configuration field, extreme
// and non-finite numbers among them), runs 60 fixed steps with emitter moves, pauses and restarts,
// and draws into the device-free recording renderer now and then: no crash, no endless pre-run,
// and no NaN in any vertex drawn, nor an index past the vertices.

#include "RecordingRenderer.h"
#include "render/ParticleManager.h"
#include "render/Viewport.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace vell;

// Unlike assert, this also ends the run in builds where NDEBUG is defined.
void require(bool condition) {
    if (!condition) std::abort();
}

// Reads the input front to back without owning it. Past the end it yields zeros, so a short input
// still fills a complete configuration.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t u32() {
        uint32_t v = 0;
        // The first byte ends up highest: 01 02 03 04 gives 0x01020304 on any host.
        for (int i = 0; i < 4; ++i) v = v << 8 | u8();
        return v;
    }
    // Mostly moderate values, sometimes the edges of the float range.
    float number() {
        const uint8_t kind = u8();
        static const float kSpecial[] = {0.0f, -0.0f, 1.0f, -1.0f, NAN, INFINITY, -INFINITY, 1e30f, -1e30f,
                                         3.4e38f, -3.4e38f, 1e-30f, 1e-45f, 60.0f, 1e9f, 0.016f};
        // Kinds 240 to 255 pick one of the 16 entries: 240 gives 0.0f, 244 NaN, 255 0.016f. The
        // table must keep 16 entries, or the index runs past it.
        if (kind >= 240) return kSpecial[kind - 240];
        const auto raw = static_cast<int16_t>(u8() << 8 | u8());
        // A raw value of 384 becomes 1.5 for kinds below 128 and 24 for kinds 128 to 239, so the
        // ranges are about ±128 and ±2048.
        return static_cast<float>(raw) / (kind < 128 ? 256.0f : 16.0f);
    }
    // Braces evaluate left to right, so x is read before y; a call with parentheses would not fix
    // that order.
    Vector2 vector2() { return {number(), number()}; }
    Vector3 vector3() { return {number(), number(), number()}; }
    Vector4 vector4() { return {number(), number(), number(), number()}; }
    bool empty() const { return at_ >= size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Stands in for the device and checks the arrays of a 3D draw as they arrive. Only NaN is refused;
// an infinite value passes.
class CheckingRenderer : public test::RecordingRenderer {
public:
    void drawElements3D(uint32_t, const float* positions, const float* normals, const float* uvs, const float* colours,
                        int32_t vertexCount, const uint32_t* indices, int32_t indexCount) override {
        // A draw with nothing in it counts as a failure, so a system without visible particles
        // must not call this at all.
        require(vertexCount > 0 && indexCount > 0);
        for (int32_t i = 0; i < 3 * vertexCount; ++i) require(!std::isnan(positions[i]));
        // Normals are the only array that may be null; the others are read unconditionally.
        if (normals != nullptr)
            for (int32_t i = 0; i < 3 * vertexCount; ++i) require(!std::isnan(normals[i]));
        for (int32_t i = 0; i < 2 * vertexCount; ++i) require(!std::isnan(uvs[i]));
        for (int32_t i = 0; i < 4 * vertexCount; ++i) require(!std::isnan(colours[i]));
        // Four vertices allow the indices 0 to 3; an index of 4 ends the run.
        for (int32_t i = 0; i < indexCount; ++i) require(indices[i] < static_cast<uint32_t>(vertexCount));
        ++draws;
    }
    uint32_t draws = 0;
};

// Reads the fields in a fixed order. Moving or adding a read shifts the bytes of all later fields
// and so changes what a stored input tests.
ParticleSystemConfig systemConfig(Bytes& in) {
    ParticleSystemConfig c;
    c.maxParticles = in.u8() % 2 == 0 ? in.u32() : in.u8();
    // The extra byte is read only for counts above 4096. Values below 250 reduce the count, 5000
    // to 904 for example; 250 to 255 let the huge count through.
    if (c.maxParticles > 4096 && in.u8() < 250) c.maxParticles %= 4096;  // mostly small, sometimes capped
    c.initRunTime = in.number();
    c.gravity = in.vector3();
    c.dynamicLighting = in.u8() & 1;
    c.minStartSize = in.number();
    c.maxStartSize = in.number();
    c.growthSpeed = in.number();
    c.growthSpeedRandom = in.number();
    c.intensityCurve = in.vector4();
    c.alphaCurve = in.vector4();
    c.minLifeTime = in.number();
    c.maxLifeTime = in.number();
    c.startAngle = in.number();
    c.startAngleVar = in.number();
    c.angularVelocity = in.number();
    c.angularVelocityVar = in.number();
    c.frameCount = in.u8() % 2 == 0 ? in.u8() : in.u32();
    c.frameVar = in.u8() % 2 == 0 ? in.u8() : in.u32();
    c.frameRate = in.number();
    c.frameSize = in.vector2();
    c.sortParticles = in.u8() & 1;
    return c;
}

ParticleEmitterConfig emitterConfig(Bytes& in) {
    ParticleEmitterConfig e;
    e.offset = in.vector3();
    // Gives types 0 to 5.
    e.type = in.u8() % 6;
    e.size = in.vector3();
    e.particlesPerSecond = in.number();
    e.oneShot = in.u8() & 1;
    e.particlesToEmit = in.u8() % 2 == 0 ? in.u8() : in.u32();
    e.minStartSpeed = in.number();
    e.maxStartSpeed = in.number();
    e.velocity = in.vector3();
    return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Bytes in(data, size);
    ParticleManager* manager = ParticleManager::create(nullptr);
    CheckingRenderer renderer;
    Viewport view;
    view.reset();
    // The eye's x may be NaN or infinite, so the view can be as extreme as the configurations.
    view.setLookAt({in.number(), -10.0f, 5.0f}, {0, 0, 0}, {0, 0, 1});
    renderer.setViewport(view);

    // Plain pointers used until the manager is destroyed; nothing here deletes them singly.
    std::vector<ParticleSystem*> systems;
    std::vector<ParticleEmitter*> emitters;
    // One to three systems, so the remainders by systems.size() below never divide by zero.
    // Emitters can be absent, which is why their branches test for that first.
    const uint32_t systemCount = 1 + in.u8() % 3;
    for (uint32_t s = 0; s < systemCount; ++s) {
        ParticleSystem* system = manager->createSystem(systemConfig(in), nullptr, nullptr);
        require(system != nullptr);
        systems.push_back(system);
        const uint32_t emitterCount = in.u8() % 4;
        for (uint32_t e = 0; e < emitterCount; ++e) {
            ParticleEmitter* emitter = system->addEmitter(emitterConfig(in));
            require(emitter != nullptr);
            if (in.u8() % 4 != 0) emitter->enable();
            emitters.push_back(emitter);
        }
        system->restart(in.u8() % 8 == 0 ? in.number() : 0.016f);
    }

    for (uint32_t step = 0; step < 60; ++step) {
        // Once the input is used up the action is 0, which matches no branch, and the remaining
        // steps only update and draw.
        const uint8_t action = in.empty() ? 0 : in.u8();
        if (!emitters.empty() && action % 4 == 1) {
            Matrix44 m = kMatrix44Identity;
            // The three axes are arbitrary, so the matrix may be skewed, flat or not finite.
            for (int i = 0; i < 3; ++i) m.setColumn(i, {in.number(), in.number(), in.number(), 0.0f});
            m.setTranslation(in.vector3());
            emitters[in.u8() % emitters.size()]->setTransform(m, in.vector3());
        } else if (action % 16 == 2) {
            ParticleSystem* system = systems[in.u8() % systems.size()];
            system->isPaused() ? system->resume() : system->pause();
        } else if (action % 32 == 3) {
            systems[in.u8() % systems.size()]->restart(0.016f);
        } else if (!emitters.empty() && action % 16 == 4) {
            ParticleEmitter* emitter = emitters[in.u8() % emitters.size()];
            emitter->isEnabled() ? emitter->disable() : emitter->enable();
        }
        manager->update(16);
        // Actions such as 5 or 13 also satisfy action % 4 == 1, so with emitters present the same
        // step moves one and sets an arbitrary factor.
        manager->setInterpolation(action % 8 == 5 ? in.number() : 0.5f);
        // Draws after the updates of steps 9, 19 and so on to 59, six times per system.
        if (step % 10 == 9)
            for (ParticleSystem* system : systems) system->draw(renderer);
    }
    // The limit is read back from the system, and this must come before the manager is destroyed.
    for (ParticleSystem* system : systems) require(system->liveCount() <= system->config().maxParticles);
    ParticleManager::destroy(manager);
    return 0;
}
