// Particle systems and emitters: the motion, curves, spawning and draw rules as one table of
// cases, the generator's draw order against std::mt19937, the pools and the inputs that have no
// sound count (negative or endless rates and run times, frame sizes without a whole cell).

#include "render/ParticleManager.h"

#include "CapturingRenderer.h"
#include "TestSupport.h"
#include "core/math/Random.h"
#include "render/Viewport.h"
#include "gpu/RenderLimits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

namespace vell {
namespace {

using test::CapturingRenderer;

// The rotation part stays identity, so an emitter placed with this matrix shifts its spawn points
// and leaves their axes alone.
Matrix44 translation(const Vector3& t) {
    Matrix44 m = kMatrix44Identity;
    m.setTranslation(t);
    return m;
}

// A system with visible particles of fixed size and life that do not move by themselves.
ParticleSystemConfig plainConfig() {
    // Equal minimum and maximum values pin the random ranges to one number, and four equal curve
    // values give 1 at any age. That lets a case change one setting and predict the result
    // exactly. Several cases also count on the pool of 16 particles.
    ParticleSystemConfig c;
    c.maxParticles = 16;
    c.minStartSize = c.maxStartSize = 0.5f;
    c.minLifeTime = c.maxLifeTime = 10.0f;
    c.intensityCurve = {1, 1, 1, 1};
    c.alphaCurve = {1, 1, 1, 1};
    return c;
}

// A point emitter without speed: every particle starts and stays at the emitter's position.
ParticleEmitterConfig plainEmitter(float rate) {
    ParticleEmitterConfig e;
    e.particlesPerSecond = rate;
    return e;
}

// Holds one manager and one capturing renderer per test. Systems come from the manager's pools,
// and the destructor hands the manager back, so a test may leave systems undestroyed unless it
// checks the pool counts.
class ParticleSystemTest : public ::testing::Test {
protected:
    ParticleSystemTest() : manager_(ParticleManager::create(nullptr)) {
        Viewport view;
        view.reset();
        renderer_.setViewport(view);  // eye space = world space
    }
    ~ParticleSystemTest() override { ParticleManager::destroy(manager_); }

    ParticleSystem* make(const ParticleSystemConfig& config) { return manager_->createSystem(config, nullptr, nullptr); }
    // One particle at p from a 1000-a-second emitter over a 1 ms step.
    static void spawnAt(ParticleSystem* system, ParticleEmitter* emitter, const Vector3& p) {
        // The transform has to be set before the step, because the step spawns at the emitter's
        // current place. Particles spawned by earlier calls keep their own origin, so repeated
        // calls with different points scatter them.
        emitter->setTransform(translation(p), kVector3Zero);
        system->step(0.001f);
    }

    ParticleManager* manager_;
    CapturingRenderer renderer_;
};

// Each row has a configure function that edits the plain configs before the system is made, and a
// check function that steps and inspects the finished system. The loop below the table runs them,
// each row with a fresh system, emitter and counter.
TEST_F(ParticleSystemTest, EdgeCaseTable) {
    const struct {
        const char* name;
        std::function<void(ParticleSystemConfig&, ParticleEmitterConfig&)> configure;
        std::function<void(ParticleSystem&, ParticleEmitter&, CapturingRenderer&)> check;
    } cases[] = {
        {"dies in the step its age first exceeds its life time",
         [](ParticleSystemConfig& c, ParticleEmitterConfig& e) {
             // At 1000 a second a 16 ms step owes 16 particles, but the one-shot budget of 1 lets
             // a single one through, so its age can be followed alone.
             c.minLifeTime = c.maxLifeTime = 1.0f;
             e.oneShot = 1;
             e.particlesToEmit = 1;
             e.particlesPerSecond = 1000;
         },
         [](ParticleSystem& s, ParticleEmitter&, CapturingRenderer& r) {
             s.step(0.016f);  // spawns
             ASSERT_EQ(s.liveCount(), 1u);
             int steps = 0;
             // The spawning step leaves the particle at age 0. After 62 more steps the age is
             // 0.992 and it still lives. The cap of 100 ends the loop if the particle never dies.
             while (s.liveCount() == 1 && steps < 100) {
                 s.step(0.016f);
                 ++steps;
             }
             EXPECT_EQ(steps, 63);  // 63 × 0.016 = 1.008 is the first age above 1
             s.draw(r);
             EXPECT_TRUE(r.draws.empty());
         }},
        {"gravity term is g·t², not g·t²/2",
         [](ParticleSystemConfig& c, ParticleEmitterConfig& e) {
             c.gravity = {0, 0, -9.81f};
             e.oneShot = 1;
             e.particlesToEmit = 1;
             e.particlesPerSecond = 1000;
         },
         [](ParticleSystem& s, ParticleEmitter&, CapturingRenderer&) {
             // The first step spawns at age 0 and the next two bring the age to 1, where g·t²
             // gives -9.81 and the halved formula would give -4.905. One more step makes the age
             // 1.5, hence the factor 2.25.
             s.step(0.5f);
             s.step(0.5f);
             s.step(0.5f);
             EXPECT_FLOAT_EQ(s.live(0).position.z, -9.81f);  // age 1
             s.step(0.5f);
             EXPECT_FLOAT_EQ(s.live(0).position.z, -9.81f * 2.25f);
         }},
        {"size grows with the normalised age",
         [](ParticleSystemConfig& c, ParticleEmitterConfig& e) {
             c.growthSpeed = 1;
             c.minLifeTime = c.maxLifeTime = 2.0f;
             e.oneShot = 1;
             e.particlesToEmit = 1;
             e.particlesPerSecond = 1000;
         },
         [](ParticleSystem& s, ParticleEmitter&, CapturingRenderer&) {
             s.step(0.5f);
             s.step(0.5f);
             s.step(0.5f);
             // Age 1 of a life of 2 is a normalised age of 0.5, so the size is 0.5 + 1 × 0.5 = 1.
             EXPECT_FLOAT_EQ(s.live(0).size, 1.0f);
             s.step(0.5f);
             s.step(0.5f);
             // The age now equals the life time of 2, and the particle is still there because
             // death needs an age above it. The size is 0.5 + 1 × 1 = 1.5.
             EXPECT_FLOAT_EQ(s.live(0).size, 1.5f);
         }},
        {"intensity curves",
         [](ParticleSystemConfig& c, ParticleEmitterConfig& e) {
             // The four values weigh a cubic over the normalised age u. With 1, 0, 0, 0 just the
             // first term (1 - u)³ remains, which is 0.421875 at u = 0.25. Four ones add up to 1
             // at any u, so alpha stays constant.
             c.intensityCurve = {1, 0, 0, 0};
             c.alphaCurve = {1, 1, 1, 1};
             c.minLifeTime = c.maxLifeTime = 4.0f;
             e.oneShot = 1;
             e.particlesToEmit = 1;
             e.particlesPerSecond = 1000;
         },
         [](ParticleSystem& s, ParticleEmitter&, CapturingRenderer&) {
             s.step(1.0f);
             s.step(1.0f);  // age 1, u 0.25
             EXPECT_FLOAT_EQ(s.live(0).intensity, 0.75f * 0.75f * 0.75f);
             EXPECT_FLOAT_EQ(s.live(0).alpha, 1.0f);
         }},
        {"a rate of 10 over 16 ms steps spawns in the seventh step",
         [](ParticleSystemConfig&, ParticleEmitterConfig& e) { e.particlesPerSecond = 10; },
         [](ParticleSystem& s, ParticleEmitter& emitter, CapturingRenderer&) {
             // Each step adds 10 × 0.016 = 0.16 to the accumulator. Six steps reach 0.96, which is
             // no whole particle yet; the seventh reaches 1.12, spawns one and keeps the remaining
             // 0.12.
             for (int i = 0; i < 6; ++i) s.step(0.016f);
             EXPECT_EQ(s.liveCount(), 0u);
             s.step(0.016f);
             EXPECT_EQ(s.liveCount(), 1u);
             EXPECT_NEAR(emitter.accumulator(), 0.12f, 1e-5f);
         }},
        {"a one-shot emits its budget once, and again after restart",
         [](ParticleSystemConfig&, ParticleEmitterConfig& e) {
             // The rate owes 1600 particles in the first step, so the budget of 10 is what limits
             // the count, and the pool of 16 has room for all of them.
             e.oneShot = 1;
             e.particlesToEmit = 10;
             e.particlesPerSecond = 100000;
         },
         [](ParticleSystem& s, ParticleEmitter& emitter, CapturingRenderer&) {
             s.step(0.016f);
             EXPECT_EQ(s.liveCount(), 10u);
             s.step(0.016f);
             EXPECT_EQ(s.liveCount(), 10u);
             // A spent one-shot no longer counts as active even though its particles are still
             // alive.
             EXPECT_EQ(s.activeEmitterCount(), 0u);
             // Restart drops the live particles and sets the emitted count back to 0. The next
             // step emits again without another call to enable.
             s.restart(0.016f);
             EXPECT_EQ(s.liveCount(), 0u);
             EXPECT_EQ(emitter.emittedCount(), 0u);
             s.step(0.016f);
             EXPECT_EQ(s.liveCount(), 10u);
         }},
        {"a one-shot with 4 free particles spawns 4 and is spent",
         [](ParticleSystemConfig& c, ParticleEmitterConfig& e) {
             c.maxParticles = 4;
             c.minLifeTime = c.maxLifeTime = 0.01f;
             e.oneShot = 1;
             e.particlesToEmit = 10;
             e.particlesPerSecond = 100000;
         },
         [](ParticleSystem& s, ParticleEmitter& emitter, CapturingRenderer&) {
             s.step(0.016f);
             EXPECT_EQ(s.liveCount(), 4u);
             // The whole budget counts as emitted although the pool had room for 4. The missing 6
             // are given up, so they do not appear later when particles die and make room.
             EXPECT_EQ(emitter.emittedCount(), 10u);
             // Finished needs both a spent emitter and no live particles. The life time of 0.01 is
             // shorter than one step, so the next step removes all four and completes the
             // condition.
             EXPECT_FALSE(s.isFinished());
             s.step(0.016f);
             EXPECT_EQ(s.liveCount(), 0u);
             EXPECT_TRUE(s.isFinished());
         }},
        {"particles of no size, intensity or alpha are not drawn",
         [](ParticleSystemConfig& c, ParticleEmitterConfig& e) {
             c.intensityCurve = {1, 1, 0, 0};  // 0 at the end of life
             c.minLifeTime = c.maxLifeTime = 1.0f;
             c.growthSpeed = -1.0f;  // the size shrinks to 0 at the end of life
             c.minStartSize = c.maxStartSize = 1.0f;
             e.oneShot = 1;
             e.particlesToEmit = 1;
             e.particlesPerSecond = 1000;
         },
         [](ParticleSystem& s, ParticleEmitter&, CapturingRenderer& r) {
             s.step(0.5f);  // spawns
             s.step(0.5f);  // age 0.5: intensity 0.5, size 0.5
             s.step(0.5f);  // age 1: intensity 0, size 0
             // Interpolation blends the states of the last two steps. Halfway between ages 0.5 and
             // 1 the particle still has some size and intensity, so it is drawn; at 1 just the
             // latest state counts, which is 0, and the number of draws stays at 1.
             s.setInterpolation(0.5f);
             s.draw(r);
             EXPECT_EQ(r.draws.size(), 1u);
             s.setInterpolation(1.0f);
             s.draw(r);
             EXPECT_EQ(r.draws.size(), 1u);
         }},
        {"frame 3 of a 2 × 2 sheet at age 1.6",
         [](ParticleSystemConfig& c, ParticleEmitterConfig& e) {
             // Two frames a second at age 1.6 give 3.2, so frame 3. In rows of two cells that is
             // column 1, row 1, whose corners run from (0.5, 0.5) to (1, 1).
             c.frameCount = 4;
             c.frameSize = {0.5f, 0.5f};
             c.frameRate = 2;
             e.oneShot = 1;
             e.particlesToEmit = 1;
             e.particlesPerSecond = 1000;
         },
         [](ParticleSystem& s, ParticleEmitter&, CapturingRenderer& r) {
             s.step(0.4f);
             for (int i = 0; i < 4; ++i) s.step(0.4f);  // age 1.6
             s.setInterpolation(1.0f);
             s.draw(r);
             ASSERT_EQ(r.draws.size(), 1u);
             const Vector2 expected[4] = {{0.5f, 0.5f}, {1, 0.5f}, {1, 1}, {0.5f, 1}};
             for (int k = 0; k < 4; ++k) EXPECT_EQ(r.draws[0].uvs[k], expected[k]) << k;
         }},
        {"sorted particles are drawn farthest first",
         [](ParticleSystemConfig& c, ParticleEmitterConfig& e) {
             c.sortParticles = 1;
             e.particlesPerSecond = 1000;
         },
         [](ParticleSystem& s, ParticleEmitter& emitter, CapturingRenderer& r) {
             // The depths are spawned out of order, so neither spawn order nor its reverse would
             // pass. Eye space equals world space here and the view looks along -z, which makes z
             // = -10 the farthest.
             for (float z : {-10.0f, -2.0f, -5.0f}) spawnAt(&s, &emitter, {0, 0, z});
             // Without this the following step would spawn a fourth particle and spoil the count
             // of three.
             emitter.disable();
             s.step(0.001f);
             s.setInterpolation(1.0f);
             s.draw(r);
             ASSERT_EQ(r.draws.size(), 1u);
             // Each particle takes four vertices, so indices 0, 4 and 8 are the first corners of
             // the three quads in draw order.
             EXPECT_EQ(r.draws[0].positions[0].z, -10.0f);
             EXPECT_EQ(r.draws[0].positions[4].z, -5.0f);
             EXPECT_EQ(r.draws[0].positions[8].z, -2.0f);
             EXPECT_EQ(s.live(0).eyePosition.z, -10.0f);  // the live array keeps the order
         }},
        {"restart pre-runs initRunTime / step + 0.5 steps",
         [](ParticleSystemConfig& c, ParticleEmitterConfig& e) {
             c.initRunTime = 0.1f;
             // The callback runs once per emitter step and counts through the user pointer, which
             // the loop below has set to its counter before this function is called.
             e.stepCallback = [](void* user, float) { ++*static_cast<int*>(user); };
         },
         [](ParticleSystem& s, ParticleEmitter& emitter, CapturingRenderer&) {
             *static_cast<int*>(emitter.user()) = 0;
             // 0.1 / 0.016 + 0.5 = 6.75, cut down to 6 steps. The added half rounds the run time
             // to the nearest whole step.
             s.restart(0.016f);
             EXPECT_EQ(*static_cast<int*>(emitter.user()), 6);
         }},
        {"negative and non-finite rates spawn nothing",
         [](ParticleSystemConfig&, ParticleEmitterConfig& e) { e.particlesPerSecond = -1000; },
         [](ParticleSystem& s, ParticleEmitter& emitter, CapturingRenderer&) {
             for (int i = 0; i < 10; ++i) s.step(0.016f);
             EXPECT_EQ(s.liveCount(), 0u);
             EXPECT_EQ(emitter.emittedCount(), 0u);
             // The stored config shows the negative rate replaced by 0, so the accumulator cannot
             // run below zero and hold back later spawns.
             EXPECT_EQ(emitter.config().particlesPerSecond, 0.0f);
         }},
        {"an endless rate fills the pool and counts the rest",
         [](ParticleSystemConfig&, ParticleEmitterConfig& e) { e.particlesPerSecond = 3e38f; },
         [](ParticleSystem& s, ParticleEmitter&, CapturingRenderer&) {
             // The step owes about 4.8e36 particles, far more than a 32-bit count can hold, so the
             // number has to be limited before it is turned into an integer. The pool then fills
             // to its 16.
             s.step(0.016f);
             EXPECT_EQ(s.liveCount(), 16u);
         }},
        {"a huge run time pre-runs at most 60 s",
         [](ParticleSystemConfig& c, ParticleEmitterConfig& e) {
             c.initRunTime = 1e30f;
             e.stepCallback = [](void* user, float) { ++*static_cast<int*>(user); };
         },
         [](ParticleSystem& s, ParticleEmitter& emitter, CapturingRenderer&) {
             // The limit is applied when the system is made, so the config read back already holds
             // the lowered value.
             EXPECT_EQ(s.config().initRunTime, kMaxParticlePreRunSeconds);
             *static_cast<int*>(emitter.user()) = 0;
             s.restart(0.016f);
             EXPECT_EQ(*static_cast<int*>(emitter.user()), 3750);  // 60 / 0.016 + 0.5
             s.restart(-1.0f);
             s.restart(1e-30f);
             // A negative and a vanishing step must not lead to an endless pre-run. The bound of
             // 60000 equals 60 s in steps of 1 ms, and the two restarts together have to stay
             // within it.
             EXPECT_LE(*static_cast<int*>(emitter.user()), 3750 + 60000);
         }},
        {"particles beyond the float range are not drawn",
         [](ParticleSystemConfig& c, ParticleEmitterConfig& e) {
             c.gravity = {3e38f, 0, 0};
             e.particlesPerSecond = 1000;
         },
         [](ParticleSystem& s, ParticleEmitter&, CapturingRenderer& r) {
             s.step(0.001f);  // one particle at the origin
             // At age 2 the gravity term is 3e38 × 4, beyond the largest float, so the first
             // particle's x becomes infinite. The step owes 2000 new particles, but 15 places are
             // free.
             s.step(2.0f);    // the first at x = +inf; 15 new ones at the origin
             ASSERT_EQ(s.liveCount(), 16u);
             s.setInterpolation(1.0f);
             s.draw(r);
             ASSERT_EQ(r.draws.size(), 1u);
             // Skipping just the infinite particle leaves 15 quads of four vertices, so one bad
             // position must not drop the whole batch.
             EXPECT_EQ(r.draws[0].positions.size(), 4u * 15);
             for (const Vector3& v : r.draws[0].positions) EXPECT_TRUE(std::isfinite(v.x)) << v.x;
         }},
        {"frame widths without a whole cell draw the whole texture",
         [](ParticleSystemConfig& c, ParticleEmitterConfig& e) {
             c.frameCount = 2;
             // A frame width of 0 would mean dividing by zero to find the cells in a row. The uv
             // corner (1, 1) checked below shows the full texture is used instead.
             c.frameSize = {0.0f, 1.0f};
             c.frameRate = 1;
             e.oneShot = 1;
             e.particlesToEmit = 1;
             e.particlesPerSecond = 1000;
         },
         [](ParticleSystem& s, ParticleEmitter&, CapturingRenderer& r) {
             s.step(0.5f);
             s.step(1.0f);
             s.draw(r);
             ASSERT_EQ(r.draws.size(), 1u);
             EXPECT_EQ(r.draws[0].uvs[2], (Vector2{1, 1}));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ParticleSystemConfig config = plainConfig();
        ParticleEmitterConfig emitterConfig = plainEmitter(0);
        int counter = 0;
        // Set before configure so that a row's step callback has a counter to use. The counter
        // outlives the system, which is destroyed in the same pass of the loop.
        emitterConfig.user = &counter;
        c.configure(config, emitterConfig);
        ParticleSystem* system = make(config);
        ASSERT_NE(system, nullptr);
        ParticleEmitter* emitter = system->addEmitter(emitterConfig);
        ASSERT_NE(emitter, nullptr);
        emitter->enable();
        // The renderer is shared by all rows and gathers draws, so it is emptied to let each row
        // count from 0.
        renderer_.draws.clear();
        // A failing ASSERT inside the check returns from that function alone, so the system below
        // is still destroyed and the next rows run.
        c.check(*system, *emitter, renderer_);
        manager_->destroySystem(system);
    }
    // With each row's system destroyed, both pools must be full again. This would show a system or
    // emitter that was not given back.
    EXPECT_EQ(manager_->freeSystemCount(), kParticleSystemPoolSize);
    EXPECT_EQ(manager_->freeEmitterCount(), kParticleEmitterPoolSize);
}

// Replays the spawn with the standard generator and the same seed, then compares exactly. A spawn
// takes ten outputs in a fixed order, so one that is added, dropped or moved shifts the values
// after it and fails the test.
TEST_F(ParticleSystemTest, FirstSpawnsFollowTheStandardGenerator) {
    ParticleSystemConfig config = plainConfig();
    config.minStartSize = 0.5f;
    config.maxStartSize = 1.0f;
    config.growthSpeed = 0.1f;
    config.growthSpeedRandom = 0.2f;
    config.minLifeTime = 1.0f;
    config.maxLifeTime = 2.0f;
    config.frameVar = 3;
    ParticleSystem* system = make(config);
    ParticleEmitterConfig emitterConfig;
    emitterConfig.type = ParticleSpawnBox;
    emitterConfig.size = {1, 2, 3};
    emitterConfig.minStartSpeed = 1.0f;
    emitterConfig.maxStartSpeed = 3.0f;
    emitterConfig.particlesPerSecond = 3000;
    ParticleEmitter* emitter = system->addEmitter(emitterConfig);
    emitter->enable();
    // The second argument is the emitter's velocity. It is added to the particle's own, which is
    // why the expected velocity below has y = 1 beside the start speed along z.
    emitter->setTransform(translation({10, 0, 0}), {0, 1, 0});
    system->step(0.001f);  // three spawns
    ASSERT_EQ(system->liveCount(), 3u);

    std::mt19937 standard(12312414);
    for (uint32_t i = 0; i < 3; ++i) {
        // The declarators are evaluated left to right, so x, y and z take their outputs in that
        // order. As arguments of a single call their order would not be fixed.
        const float ux = Random::outputToSignedFloat(standard()), uy = Random::outputToSignedFloat(standard()),
                    uz = Random::outputToSignedFloat(standard());
        const float speed = Random::outputToFloatInRange(standard(), 1.0f, 3.0f);
        const float size = Random::outputToFloatInRange(standard(), 0.5f, 1.0f);
        // The random part is signed, so growth lies around 0.1 by up to 0.2 either way and may be
        // negative.
        const float growth = 0.1f + Random::outputToSignedFloat(standard()) * 0.2f;
        const float life = Random::outputToFloatInRange(standard(), 1.0f, 2.0f);
        // Both outputs are thrown away but must be taken, or the frame and all later particles
        // would read the wrong ones.
        standard();  // start angle
        standard();  // angular velocity
        // The upper bound is inclusive, so a frameVar of 3 gives start frames 0 to 2.
        const uint32_t frame = Random::outputToIntInRange(standard(), 0, 2);
        const Particle& p = system->live(i);
        EXPECT_EQ(p.origin, (Vector3{10 + ux * 1, uy * 2, uz * 3})) << i;
        EXPECT_EQ(p.velocity, (Vector3{0, 1, speed})) << i;
        EXPECT_EQ(p.startSize, size) << i;
        EXPECT_EQ(p.growth, growth) << i;
        EXPECT_EQ(p.lifeTime, life) << i;
        EXPECT_EQ(p.startFrame, frame) << i;
    }
}

TEST_F(ParticleSystemTest, SpawnShapes) {
    ParticleSystemConfig config = plainConfig();
    // More than the 100 particles each case spawns, so the pool does not cut the count short.
    config.maxParticles = 200;
    const struct {
        uint32_t type;
        Vector3 size;
        std::function<void(const Particle&)> check;
    } cases[] = {
        {ParticleSpawnPoint, {}, [](const Particle& p) {
             EXPECT_EQ(p.origin, kVector3Zero);
             EXPECT_NEAR(length(p.velocity), 1.0f, 1e-5f);
         }},
        {7, {}, [](const Particle& p) {  // unknown types act as points
             EXPECT_EQ(p.origin, kVector3Zero);
             EXPECT_NEAR(length(p.velocity), 1.0f, 1e-5f);
         }},
        {ParticleSpawnBox, {1, 2, 3}, [](const Particle& p) {
             // The size gives half extents: a size of 1 reaches from -1 to 1 about the emitter.
             EXPECT_LE(std::fabs(p.origin.x), 1.0f);
             EXPECT_LE(std::fabs(p.origin.y), 2.0f);
             EXPECT_LE(std::fabs(p.origin.z), 3.0f);
             EXPECT_EQ(p.velocity, kVector3UnitZ);
         }},
        {ParticleSpawnSpray, {20, 40, 0}, [](const Particle& p) {
             // Within ±10° about x and ±20° about y of +z.
             EXPECT_NEAR(length(p.velocity), 1.0f, 1e-5f);
             // For a unit vector the arc sine of y is its tilt out of the xz plane. The spray size
             // holds full angles in degrees, so 20 allows 10 to either side.
             EXPECT_LE(std::fabs(std::asin(p.velocity.y)), 10.0f * 3.1415927f / 180.0f + 1e-5f);
             // The widest corner has z = cos 10° × cos 20°, about 0.925, just above cos 0.4, about
             // 0.921.
             EXPECT_GT(p.velocity.z, std::cos(0.4f));
         }},
        {ParticleSpawnSphere, {2, 2, 2}, [](const Particle& p) {
             EXPECT_LE(length(p.origin), 2.0f + 1e-5f);
             EXPECT_NEAR(length(p.velocity), 1.0f, 1e-5f);
             // Sphere particles fly straight out from the centre. Very close to it the origin has
             // no dependable direction to compare with, so those are left out.
             if (length(p.origin) > 1e-3f) {
                 EXPECT_NEAR(dot(normalise(p.origin), p.velocity), 1.0f, 1e-4f);
             }
         }},
    };
    for (const auto& c : cases) {
        ParticleSystem* system = make(config);
        ParticleEmitterConfig emitterConfig;
        emitterConfig.type = c.type;
        emitterConfig.size = c.size;
        // A fixed speed of 1 makes the velocity a unit vector, so the checks can read it as a
        // direction.
        emitterConfig.minStartSpeed = emitterConfig.maxStartSpeed = 1.0f;
        emitterConfig.particlesPerSecond = 100000;
        ParticleEmitter* emitter = system->addEmitter(emitterConfig);
        emitter->enable();
        system->step(0.001f);
        ASSERT_EQ(system->liveCount(), 100u);
        for (uint32_t i = 0; i < system->liveCount(); ++i) {
            SCOPED_TRACE(testing::Message() << "type " << c.type << " particle " << i);
            c.check(system->live(i));
        }
        manager_->destroySystem(system);
    }
}

TEST_F(ParticleSystemTest, LitLayoutHasACentreVertexAndTiltedNormals) {
    ParticleSystemConfig config = plainConfig();
    config.dynamicLighting = 1;
    config.startAngle = 3.1415927f / 2;
    ParticleSystem* system = make(config);
    ParticleEmitter* emitter = system->addEmitter(plainEmitter(1000));
    emitter->enable();
    spawnAt(system, emitter, {1, 2, -3});
    spawnAt(system, emitter, {4, 2, -3});
    system->setInterpolation(0.0f);
    system->draw(renderer_);
    ASSERT_EQ(renderer_.draws.size(), 1u);
    const CapturingRenderer::Draw& draw = renderer_.draws[0];
    ASSERT_EQ(draw.positions.size(), 10u);
    // Each particle is a fan of four triangles around its centre vertex. The second particle
    // repeats the pattern shifted by its five vertices.
    EXPECT_EQ(draw.indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1, 5, 6, 7, 5, 7, 8, 5, 8, 9, 5, 9, 6}));
    EXPECT_EQ(draw.normals[0], kVector3UnitZ);
    EXPECT_EQ(draw.uvs[0], (Vector2{0.5f, 0.5f}));
    // Turned by 90°: corner (−1, −1) lies at (+s, −s) from the centre.
    const Vector3 centre = draw.positions[0];
    // The size of 0.5 is the distance from centre to edge. The corner offset (-0.5, -0.5) turned
    // by 90° becomes (0.5, -0.5).
    EXPECT_NEAR(draw.positions[1].x - centre.x, 0.5f, 1e-6f);
    EXPECT_NEAR(draw.positions[1].y - centre.y, -0.5f, 1e-6f);
    const Vector3 n = draw.normals[1];
    EXPECT_NEAR(n.x, 0.4f, 1e-6f);
    EXPECT_NEAR(n.y, -0.4f, 1e-6f);
    // Compared exactly: 0.2f is a neighbouring but different float and would fail. The normal is
    // left unnormalised, with a length of about 0.6.
    EXPECT_EQ(n.z, 0.19999999f);
    manager_->destroySystem(system);
}

TEST_F(ParticleSystemTest, PoolsRunningEmptyGiveNullWithAReport) {
    test::LogCapture log;
    ParticleSystemConfig config = plainConfig();
    config.maxParticles = 1;
    std::vector<ParticleSystem*> systems;
    for (uint32_t i = 0; i < kParticleSystemPoolSize; ++i) systems.push_back(make(config));
    EXPECT_EQ(make(config), nullptr);
    // Emitters come from one pool shared by all systems, so the first system can use it up and
    // leave none for the second, which has no emitter of its own yet.
    for (uint32_t i = 0; i < kParticleEmitterPoolSize; ++i) ASSERT_NE(systems[0]->addEmitter(plainEmitter(1)), nullptr);
    EXPECT_EQ(systems[1]->addEmitter(plainEmitter(1)), nullptr);
    // One report for the refused system and one for the refused emitter; the successful calls log
    // nothing.
    EXPECT_EQ(log.size(), 2u);
    // Destroying the system gives its emitters back.
    manager_->destroySystem(systems[0]);
    EXPECT_EQ(manager_->freeEmitterCount(), kParticleEmitterPoolSize);
    EXPECT_NE(systems[1]->addEmitter(plainEmitter(1)), nullptr);
}

TEST_F(ParticleSystemTest, ManagerStepsAndInterpolatesOnlyRunningSystems) {
    struct Counter {
        int updates = 0;
    } running, paused;
    auto onUpdate = [](void* owner) { ++static_cast<Counter*>(owner)->updates; };
    ParticleSystemConfig config = plainConfig();
    ParticleSystem* a = manager_->createSystem(config, &running, onUpdate);
    ParticleSystem* b = manager_->createSystem(config, &paused, onUpdate);
    // Changed after the first two systems were made, so just the third asks for too many particles
    // and is cut to the limit.
    config.maxParticles = 100000;
    ParticleSystem* big = manager_->createSystem(config, nullptr, nullptr);
    EXPECT_EQ(big->config().maxParticles, kMaxParticlesPerSystem);
    b->pause();
    ParticleEmitter* emitter = a->addEmitter(plainEmitter(1000));
    emitter->enable();
    // At 1000 particles a second a 16 ms update owes 16, which is also the size of this system's
    // pool.
    manager_->update(16);
    manager_->setInterpolation(0.25f);
    EXPECT_EQ(running.updates, 1);
    EXPECT_EQ(paused.updates, 0);
    EXPECT_EQ(a->liveCount(), 16u);
    EXPECT_EQ(a->interpolation(), 0.25f);
    // A paused system is passed over here as well and keeps its starting value of 0.
    EXPECT_EQ(b->interpolation(), 0.0f);
    // Paused systems still count as active: the number covers systems that were made and not
    // destroyed, whether they run or not.
    EXPECT_EQ(manager_->activeSystemCount(), 3u);
    // The manager's destroy takes the systems still active.
}

}  // namespace
}  // namespace vell
