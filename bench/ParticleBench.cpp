// Particles, billboards and the bake tree, each against the plain loop that does the same work:
// - BM_ParticleStep: ParticleSystem::step over 10,000 live particles against a structure-of-
//   arrays loop with the same motion, curves and boxes; meant to stay within 1.3 × (counter
//   "vs_soa"), with "us/step" and allocations per step.
// - BM_ParticleSortedDraw: a depth-sorted draw of 1,000 particles (the view turns every frame)
//   against std::sort by eye z plus the same vertex fill; meant within 1.2 × ("vs_sort").
// - BM_Billboards: two viewports of 2048 billboards (the pool's capacity) through addBillboard
//   and drawLayer on a renderer that draws nothing, against a raw fill of the same corners; meant
//   within 1.3 × ("vs_raw"), with allocations per frame.
// - BM_BakeTreeQueries: segment queries of a 256² bake on 10,000 triangles through the AABB tree
//   plus the exact test of each candidate, against the exact test of every triangle; meant to be
//   10 × faster or more ("brute_over_tree", measured on a sample of the texels).

#include "AllocationCounter.h"
#include "RecordingRenderer.h"

#include "core/math/Transform.h"
#include "render/AabbTree.h"
#include "render/BillboardBatcher.h"
#include "render/ParticleManager.h"
#include "render/Viewport.h"
#include "gpu/RendererMaterial.h"
#include "gpu/RendererShader.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using namespace vell;
using Clock = std::chrono::steady_clock;

// Records nothing: the draws only leave a checksum.
class NullRenderer : public test::RecordingRenderer {
public:
    void drawElements3D(uint32_t, const float* positions, const float*, const float*, const float*, int32_t vertexCount,
                        const uint32_t*, int32_t indexCount) override {
        // Reads positions[0], so a draw must carry at least one vertex. The sum is handed to
        // DoNotOptimize at the end of a benchmark, which keeps the filled positions observable.
        sum += positions[0] + static_cast<float>(vertexCount + indexCount);
    }
    // The state calls are emptied as well, so the base class's versions don't run, and add no time
    // or allocations, inside a measured draw.
    void enableState(uint32_t) override {}
    void disableState(uint32_t) override {}
    void setBlendMode(uint32_t) override {}
    void resetBlendMode(uint32_t) override {}
    void clearCurrentProgram() override {}
    float sum = 0.0f;
};

// Stands in wherever a material has to hand out a shader: binding and every uniform setter do
// nothing, so the cost left in a draw is the batching itself.
class NullShader : public RendererShader {
public:
    void bind() override {}
    void setMaterialUniforms(const MaterialUniforms&) override {}
    // -1 is what OpenGL gives for a uniform that doesn't exist; here it is the answer for every
    // name.
    int32_t getUniformLocation(const char*) override { return -1; }
    void setBool(int32_t, bool) override {}
    void setInt(int32_t, int32_t) override {}
    void setFloat(int32_t, float) override {}
    void setVector2(int32_t, const Vector2&) override {}
    void setVector3(int32_t, const Vector3&) override {}
    void setVector4(int32_t, const Vector4&) override {}
    void setFloat2(int32_t, float, float) override {}
    void setFloat3(int32_t, float, float, float) override {}
    void setFloat4(int32_t, float, float, float, float) override {}
    void setMatrix33(int32_t, const Matrix33&) override {}
    void setMatrix44(int32_t, const Matrix44&) override {}
    void setMatrix2D(const Matrix33&) override {}
    void setObjectMatrices(const Matrix44&, const Matrix33&) override {}
    void setModelMatrix(const Matrix44&) override {}
};

class NullMaterial : public RendererMaterial {
public:
    void clearTextures() override {}
    void addTexture(uint32_t, RendererTexture*) override {}
    void addRenderTarget(uint32_t, const HashId&) override {}
    void bind() override {}
    void unbind() override {}
    // The shader is a member, so the pointer stays valid exactly as long as the material does.
    RendererShader* getShader() override { return &shader; }
    NullShader shader;
};

// Best of alternating rounds of both, so that a busy machine disturbs both alike: ours / theirs.
// The best time of ours, in seconds, goes to *oursSeconds when given.
template <class Ours, class Theirs>
double ratio(int rounds, Ours&& ours, Theirs&& theirs, double* oursSeconds = nullptr) {
    // Both start far above any real time, so the first round replaces them. With rounds = 0
    // nothing would run and the result would be 1e30 / 1e30 = 1.
    double a = 1e30, b = 1e30;
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        theirs();
        // The minimum rather than the mean: an interruption can only lengthen a round, so the
        // shortest one is closest to the undisturbed cost.
        b = std::min(b, std::chrono::duration<double>(Clock::now() - start).count());
        start = Clock::now();
        ours();
        a = std::min(a, std::chrono::duration<double>(Clock::now() - start).count());
    }
    if (oursSeconds != nullptr) *oursSeconds = a;
    return a / b;
}

// ---- particle step -------------------------------------------------------------------------

constexpr uint32_t kStepParticles = 10000;

ParticleSystemConfig stepConfig(uint32_t count) {
    ParticleSystemConfig c;
    // The capacity is also the number the emitter releases in filledSystem, so the pool is meant
    // to be full with nothing waiting to spawn.
    c.maxParticles = count;
    c.gravity = {0, 0, -1};
    c.minStartSize = 0.2f;
    c.maxStartSize = 0.5f;
    c.growthSpeed = 0.3f;
    c.growthSpeedRandom = 0.1f;
    c.intensityCurve = {1, 0.8f, 0.4f, 0};
    c.alphaCurve = {1, 1, 0.5f, 0};
    // With equal bounds the lifetime is one fixed value. One step of 0.016 s moves the normalised
    // age by 1.6e-9, so the curves stay practically at their first value, while the arithmetic per
    // particle in the flat loop is the same at any age.
    c.minLifeTime = c.maxLifeTime = 1e7f;  // nothing dies while measured
    c.angularVelocity = 1;
    return c;
}

// A system full of live particles, its emitter spent.
ParticleSystem* filledSystem(ParticleManager& manager, const ParticleSystemConfig& config) {
    // The system belongs to the manager: the benchmarks destroy the manager and don't release the
    // system themselves, so the pointer must not be used after that.
    ParticleSystem* system = manager.createSystem(config, nullptr, nullptr);
    ParticleEmitterConfig emitter;
    emitter.type = ParticleSpawnBox;
    emitter.size = {20, 20, 20};
    emitter.minStartSpeed = 0.5f;
    emitter.maxStartSpeed = 2.0f;
    emitter.oneShot = 1;
    emitter.particlesToEmit = config.maxParticles;
    // At this rate one step of 0.016 s is due 16,000,000 particles, far above the 10,000 or 1,000
    // asked for, so the single step below is long enough for the whole burst.
    emitter.particlesPerSecond = 1e9f;
    system->addEmitter(emitter)->enable();
    system->step(0.016f);
    return system;
}

// The same particles as flat arrays.
struct SoAParticles {
    explicit SoAParticles(const ParticleSystem& system) {
        // The count is taken once. The arrays don't follow particles that are born or die later,
        // which is why the scene is set up so that none do.
        n = system.liveCount();
        // Listing the members by address sizes them all to n in one loop; resize fills them with
        // zeros. A new array has to be added to this list too, or step would index an empty
        // vector.
        for (auto* v : {&ox, &oy, &oz, &vx, &vy, &vz, &gx, &gy, &gz, &px, &py, &pz, &ppx, &ppy, &ppz, &age, &life,
                        &size0, &growth, &size, &psize, &angle0, &spin, &angle, &pangle, &intensity, &pintensity,
                        &alpha, &palpha})
            v->resize(n);
        for (uint32_t i = 0; i < n; ++i) {
            const Particle& p = system.live(i);
            // Only the birth state and the age are copied. Position, size, angle, intensity and
            // alpha follow from them in step, so they start at zero and the first step stores
            // those zeros as the previous values.
            ox[i] = p.origin.x, oy[i] = p.origin.y, oz[i] = p.origin.z;
            vx[i] = p.velocity.x, vy[i] = p.velocity.y, vz[i] = p.velocity.z;
            gx[i] = p.gravity.x, gy[i] = p.gravity.y, gz[i] = p.gravity.z;
            age[i] = p.age, life[i] = p.lifeTime, size0[i] = p.startSize, growth[i] = p.growth;
            angle0[i] = p.startAngle, spin[i] = p.angularVelocity;
        }
    }
    // A cubic Bézier in Bernstein form with the four components as control values: u = 0 gives c.x
    // and u = 1 gives c.w. For {1, 1, 0.5, 0} at u = 0.5 it is 0.125 + 0.375 + 0.1875 + 0 =
    // 0.6875.
    static float curve(const Vector4& c, float u) {
        const float v = 1.0f - u;
        return v * v * v * c.x + 3.0f * v * v * u * c.y + 3.0f * v * u * u * c.z + u * u * u * c.w;
    }
    void step(float dt, const Vector4& ic, const Vector4& ac) {
        // An inverted box: the first particle sets both corners, without a special case for it.
        // With n = 0 it would stay inverted.
        Vector3 lo{1e30f, 1e30f, 1e30f}, hi{-1e30f, -1e30f, -1e30f};
        for (uint32_t i = 0; i < n; ++i) {
            age[i] += dt;
            // The age is advanced first, so everything below is evaluated at the end of the step;
            // u is the age as a fraction of the lifetime.
            const float a = age[i], u = a / life[i];
            // The old value must be saved before the next lines overwrite it; the same order holds
            // for size, angle, intensity and alpha below.
            ppx[i] = px[i], ppy[i] = py[i], ppz[i] = pz[i];
            // Position is computed from the birth state and the age, not added up step by step, so
            // rounding errors don't build up. Gravity enters as g·a² without a half: −1 at age 2
            // moves a particle by −4.
            px[i] = ox[i] + vx[i] * a + gx[i] * a * a;
            py[i] = oy[i] + vy[i] * a + gy[i] * a * a;
            pz[i] = oz[i] + vz[i] * a + gz[i] * a * a;
            psize[i] = size[i];
            size[i] = size0[i] + growth[i] * u;
            pangle[i] = angle[i];
            angle[i] = angle0[i] + spin[i] * a;
            pintensity[i] = intensity[i];
            intensity[i] = curve(ic, u);
            palpha[i] = alpha[i];
            alpha[i] = curve(ac, u);
            // A quad reaches size from its centre along each axis, so its corner is about 1.41 ×
            // size away. Padding by 2 × size therefore holds it at any rotation.
            const float h = 2.0f * size[i];
            lo = componentMin(lo, Vector3{px[i] - h, py[i] - h, pz[i] - h});
            hi = componentMax(hi, Vector3{px[i] + h, py[i] + h, pz[i] + h});
        }
        // Nothing else reads the box, so without these two lines the compiler could drop the min
        // and max work and flatter the flat loop.
        benchmark::DoNotOptimize(lo);
        benchmark::DoNotOptimize(hi);
    }
    uint32_t n = 0;
    std::vector<float> ox, oy, oz, vx, vy, vz, gx, gy, gz, px, py, pz, ppx, ppy, ppz, age, life, size0, growth, size,
        psize, angle0, spin, angle, pangle, intensity, pintensity, alpha, palpha;
};

void BM_ParticleStep(benchmark::State& state) {
    ParticleManager* manager = ParticleManager::create(nullptr);
    const ParticleSystemConfig config = stepConfig(kStepParticles);
    ParticleSystem* system = filledSystem(*manager, config);
    // Copied before anything is measured, so both sides start from the same particles. They then
    // age separately, since the loop below steps the system alone.
    SoAParticles soa(*system);
    uint64_t allocations = 0;
    for (auto _ : state) {
        // The counter is read right around the step, so allocations made by the benchmark library
        // or by the setup don't count.
        const uint64_t before = test::allocationCount();
        system->step(0.016f);
        allocations += test::allocationCount() - before;
        benchmark::DoNotOptimize(system->getBounds());
    }
    // Eight steps per timed round make the two clock reads small against the work; the us/step
    // counter divides them out again.
    constexpr int kSteps = 8;
    double seconds = 0.0;
    state.counters["vs_soa"] = ratio(
        8, [&] { for (int i = 0; i < kSteps; ++i) system->step(0.016f); },
        [&] { for (int i = 0; i < kSteps; ++i) soa.step(0.016f, config.intensityCurve, config.alphaCurve); },
        &seconds);
    // seconds is the best round of eight steps: 0.004 s would be 4000 µs, or 500 µs a step.
    state.counters["us/step"] = seconds * 1e6 / kSteps;
    state.counters["allocs/step"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
    // Shows whether the population held; a count below the capacity would mean the two sides no
    // longer do the same amount of work.
    state.counters["live"] = system->liveCount();
    ParticleManager::destroy(manager);
}
BENCHMARK(BM_ParticleStep);

// ---- sorted particle draw ------------------------------------------------------------------

constexpr uint32_t kDrawParticles = 1000;

Viewport turningView(uint32_t frame) {
    Viewport view;
    view.reset();
    // 0.37 rad is about 21°, so it takes some 17 frames to circle the scene. Depth order changes
    // markedly from one frame to the next, and a sort can't live off the order of the last one.
    const float angle = 0.37f * static_cast<float>(frame);
    view.setLookAt({60.0f * std::cos(angle), 60.0f * std::sin(angle), 10.0f}, {0, 0, 0}, {0, 0, 1});
    return view;
}

// std::sort by eye z plus the unlit fill the system does, over copies of the particles.
struct SortAndFill {
    explicit SortAndFill(const ParticleSystem& system) {
        for (uint32_t i = 0; i < system.liveCount(); ++i) particles.push_back(system.live(i));
        // The pointers are taken in a second loop, once the vector has stopped growing: push_back
        // may move its elements. For the same reason particles must not change size later, and a
        // copy of this struct would point into the original.
        for (Particle& p : particles) order.push_back(&p);
        // 36 floats a particle: four corners with 3 for position, 2 for texture coordinates and 4
        // for colour, so 12 + 8 + 16.
        vertices.resize(particles.size() * 36);
        indices.resize(particles.size() * 6);
    }
    void run(const Matrix44& view, float alpha) {
        // Position is blended between the last two steps and then moved to eye space. This has to
        // be done for every particle before the sort, which reads eyePosition.z.
        for (Particle* p : order) p->eyePosition = transformPoint(view, p->previousPosition * (1.0f - alpha) + p->position * alpha);
        // Smallest eye z first. The pointers are sorted rather than the particles, and they keep
        // the order of the previous run as the starting point of the next.
        std::sort(order.begin(), order.end(),
                  [](const Particle* a, const Particle* b) { return a->eyePosition.z < b->eyePosition.z; });
        // One buffer holds three blocks: for 1,000 particles positions start at 0, texture
        // coordinates at 12,000 and colours at 20,000, ending at 36,000.
        float* pos = vertices.data();
        float* uv = pos + 12 * particles.size();
        float* col = uv + 8 * particles.size();
        // Counts the vertices written, not the particles visited, so a skipped particle leaves no
        // gap in the blocks.
        uint32_t v = 0;
        static constexpr float cx[4] = {-1, 1, 1, -1}, cy[4] = {-1, -1, 1, 1}, tu[4] = {0, 1, 1, 0}, tv[4] = {0, 0, 1, 1};
        for (const Particle* p : order) {
            const float s = (1.0f - alpha) * p->previousSize + alpha * p->size;
            const float in = (1.0f - alpha) * p->previousIntensity + alpha * p->intensity;
            const float al = (1.0f - alpha) * p->previousAlpha + alpha * p->alpha;
            // Written as negated comparisons so that a NaN is skipped along with zero and negative
            // values.
            if (!(s > 0.0f) || !(in > 0.0f) || !(al > 0.0f)) continue;
            const float th = (1.0f - alpha) * p->previousAngle + alpha * p->angle;
            const float c = std::cos(th), sn = std::sin(th);
            const Vector3& e = p->eyePosition;
            for (int k = 0; k < 4; ++k, ++v) {
                // The corner (±1, ±1) is turned by the angle, scaled by s and added in eye space,
                // so the quad faces the view plane. At angle 0 and s = 0.5 the first corner lies
                // at e.x − 0.5, e.y − 0.5.
                pos[3 * v] = e.x + c * cx[k] * s - sn * cy[k] * s;
                pos[3 * v + 1] = e.y + sn * cx[k] * s + c * cy[k] * s;
                pos[3 * v + 2] = e.z;
                uv[2 * v] = tu[k], uv[2 * v + 1] = tv[k];
                col[4 * v] = in, col[4 * v + 1] = in, col[4 * v + 2] = in, col[4 * v + 3] = al;
            }
        }
        benchmark::DoNotOptimize(vertices.data());
    }
    std::vector<Particle> particles;
    std::vector<Particle*> order;
    std::vector<float> vertices;
    std::vector<uint32_t> indices;
};

void BM_ParticleSortedDraw(benchmark::State& state) {
    ParticleManager* manager = ParticleManager::create(nullptr);
    ParticleSystemConfig config = stepConfig(kDrawParticles);
    config.sortParticles = 1;
    ParticleSystem* system = filledSystem(*manager, config);
    // Draw and baseline both blend the previous state with the current one, so the system steps
    // once more before the copy is taken.
    system->step(0.016f);
    system->setInterpolation(0.5f);
    // Must follow the last step: the system is only drawn from here on, so the copies stay equal
    // to what it draws.
    SortAndFill baseline(*system);
    NullRenderer renderer;
    uint32_t frame = 0;
    uint64_t allocations = 0;
    for (auto _ : state) {
        // Setting the view is outside the allocation count but inside the loop's own time; vs_sort
        // is timed separately below.
        renderer.setViewport(turningView(++frame));
        const uint64_t before = test::allocationCount();
        system->draw(renderer);
        allocations += test::allocationCount() - before;
    }
    constexpr int kDraws = 8;
    state.counters["vs_sort"] = ratio(
        16,
        [&] {
            for (int i = 0; i < kDraws; ++i) {
                // Both sides build their views from the shared frame counter, so each round gets
                // eight new angles and both pay for turningView.
                renderer.setViewport(turningView(++frame));
                system->draw(renderer);
            }
        },
        [&] {
            // The 0.5 has to match the setInterpolation call above, or the two sides would blend
            // and sort different positions.
            for (int i = 0; i < kDraws; ++i) baseline.run(turningView(++frame).view, 0.5f);
        });
    state.counters["allocs/draw"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
    benchmark::DoNotOptimize(renderer.sum);
    ParticleManager::destroy(manager);
}
BENCHMARK(BM_ParticleSortedDraw);

// ---- billboards ----------------------------------------------------------------------------

constexpr uint32_t kViewportQuads = kBillboardBucketCount * kBillboardBucketQuads;  // 2048

struct BillboardScene {
    BillboardScene() {
        // A fixed seed gives the same positions on every run, so results can be compared.
        std::mt19937 rng(4130);
        std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f);
        for (uint32_t i = 0; i < kViewportQuads; ++i)
            positions.push_back({coordinate(rng), coordinate(rng), coordinate(rng)});
    }
    std::vector<Vector3> positions;
};

// The corners, texture coordinates and colours of spherical quads, written flat. The indices
// depend on a quad's slot alone and are written once, as the batcher writes them.
struct RawQuadFill {
    RawQuadFill() : corners(4 * kViewportQuads), uvs(4 * kViewportQuads), colours(4 * kViewportQuads), indices(6 * kViewportQuads) {
        static constexpr uint32_t pattern[6] = {0, 1, 2, 0, 2, 3};
        // Vertex numbers restart in each bucket, hence the modulo: the second quad of any bucket
        // gets 4, 5, 6, 4, 6, 7.
        for (uint32_t q = 0; q < kViewportQuads; ++q)
            for (uint32_t i = 0; i < 6; ++i) indices[6 * q + i] = 4 * (q % kBillboardBucketQuads) + pattern[i];
    }
    void run(const Matrix44& view, const BillboardScene& scene) {
        static constexpr Vector2 offsets[4] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
        static constexpr Vector2 t[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (uint32_t q = 0; q < kViewportQuads; ++q) {
            const Vector3 p = transformPoint(view, scene.positions[q]);
            for (uint32_t k = 0; k < 4; ++k) {
                // The centre is transformed once and the corners are offset in eye space. The
                // factor 2 on x is the width; the height is 1, as in the descriptor of
                // BM_Billboards.
                corners[4 * q + k] = {p.x + offsets[k].x * 2.0f, p.y + offsets[k].y, p.z};
                uvs[4 * q + k] = t[k];
                colours[4 * q + k] = {1, 1, 1, 1};
            }
        }
        benchmark::DoNotOptimize(corners.data());
    }
    std::vector<Vector3> corners;
    std::vector<Vector2> uvs;
    std::vector<Vector4> colours;
    std::vector<uint32_t> indices;
};

void BM_Billboards(benchmark::State& state) {
    BillboardScene scene;
    NullRenderer renderer;
    renderer.setViewport(turningView(1));
    NullMaterial material;
    BillboardBatcher* batcher = BillboardBatcher::create();
    BillboardBatchMaterial* batch = batcher->createUnsharedMaterial(&material);
    // One frame of the batcher's side: each viewport is opened, filled, drawn and closed before
    // the next, so the second one can fill the pool again.
    auto frame = [&] {
        for (int viewport = 0; viewport < 2; ++viewport) {
            batcher->beginViewport(renderer);
            BillboardDesc desc;
            desc.material = batch;
            desc.width = 2.0f;
            desc.height = 1.0f;
            desc.colour = {1, 1, 1, 1};
            // Must be the layer passed to drawLayer below, or the quads would not be among those
            // it is asked to draw.
            desc.layer = 1;
            desc.flags = kBillboardDepthTest;
            for (uint32_t q = 0; q < kViewportQuads; ++q) {
                desc.position = scene.positions[q];
                batcher->addBillboard(renderer, desc);
            }
            batcher->drawLayer(renderer, 1);
            batcher->endViewport();
        }
    };
    RawQuadFill raw;
    uint64_t allocations = 0;
    for (auto _ : state) {
        const uint64_t before = test::allocationCount();
        frame();
        allocations += test::allocationCount() - before;
    }
    state.counters["vs_raw"] = ratio(16, frame, [&] {
        // Run twice because a frame has two viewports; both use the view that is set on the
        // renderer.
        raw.run(renderer.getViewport().view, scene);
        raw.run(renderer.getViewport().view, scene);
    });
    state.counters["allocs/frame"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
    // 2 × 2048 = 4096 billboards an iteration.
    state.SetItemsProcessed(state.iterations() * 2 * kViewportQuads);
    benchmark::DoNotOptimize(renderer.sum);
    // The batch material is given back while its batcher still exists; the material and renderer
    // it was used with are locals that outlive both.
    batcher->releaseMaterial(batch);
    BillboardBatcher::destroy(batcher);
}
BENCHMARK(BM_Billboards);

// ---- bake tree queries ---------------------------------------------------------------------

constexpr uint32_t kBakeTriangles = 10000;
constexpr uint32_t kBakeSide = 256;

// Plain malloc and free; the user pointer is null because neither callback reads it. The tree is
// created and destroyed with the same pair, so memory goes back to the heap it came from.
const AllocatorCallbacks kHeap{nullptr, [](void*, uint32_t size) { return std::malloc(size); },
                               [](void*, void* pointer, uint32_t) { std::free(pointer); }};

// A bumpy sheet of 10,000 triangles over [0, 100]², and the texel segments of a 256² bake of the
// plane z = 0 cast along +z from −2 to +2.
struct BakeScene {
    BakeScene() {
        const uint32_t cells = 70;  // 2 × 70² = 9800, topped up with slivers below
        const float step = 100.0f / cells;
        // Heights stay within ±0.8, well inside the segments' range of −2 to +2, so a texel's
        // segment passes right through the sheet.
        auto height = [](float x, float y) { return 0.8f * std::sin(0.3f * x) * std::cos(0.2f * y); };
        for (uint32_t j = 0; j < cells; ++j)
            for (uint32_t i = 0; i < cells; ++i) {
                const float x = i * step, y = j * step;
                const Vector3 a{x, y, height(x, y)}, b{x + step, y, height(x + step, y)},
                    c{x + step, y + step, height(x + step, y + step)}, d{x, y + step, height(x, y + step)};
                // Both triangles share the diagonal a–c, so a cell has no gap between them.
                triangles.push_back({a, b, c});
                triangles.push_back({a, c, d});
            }
        std::mt19937 rng(4113);
        std::uniform_real_distribution<float> coordinate(0.0f, 100.0f);
        // Adds 200 small triangles with legs of 0.3 at z = 1.5 to 1.6, above the sheet's highest
        // point but below the segments' end.
        while (triangles.size() < kBakeTriangles) {
            const Vector3 a{coordinate(rng), coordinate(rng), 1.5f};
            triangles.push_back({a, a + Vector3{0.3f, 0, 0}, a + Vector3{0, 0.3f, 0.1f}});
        }
        tree = createAabbTree(kBakeTriangles, kHeap, kHeap);
        for (uint32_t t = 0; t < kBakeTriangles; ++t) {
            const Triangle& tri = triangles[t];
            // The item's id is the triangle's index, so the ids a query returns can index
            // triangles directly.
            addAabbTreeItem(tree, t, componentMin(componentMin(tri.a, tri.b), tri.c),
                            componentMax(componentMax(tri.a, tri.b), tri.c));
        }
        // Building comes after the last item and before the first query.
        buildAabbTree(tree);
        // Room for every triangle, so even a query that meets all the boxes has space for its
        // results.
        ids.resize(kBakeTriangles);
    }
    // The scene owns the tree and frees it here, so it has to be used in place: a copy would hold
    // the same pointer.
    ~BakeScene() { destroyAabbTree(tree, kHeap, kHeap); }

    struct Triangle {
        Vector3 a, b, c;
    };
    // Möller–Trumbore on the segment from → from + d (t in [0, 1]).
    static bool hits(const Triangle& tri, const Vector3& from, const Vector3& d) {
        const Vector3 e1 = tri.b - tri.a, e2 = tri.c - tri.a, p = cross(d, e2);
        const float det = dot(e1, p);
        // A determinant near zero means the segment runs parallel to the triangle or the triangle
        // has no area; dividing by it would give meaningless values. The sign is ignored, so both
        // faces count.
        if (std::fabs(det) < 1e-12f) return false;
        const float inv = 1.0f / det;
        const Vector3 s = from - tri.a;
        const float u = dot(s, p) * inv;
        if (u < 0.0f || u > 1.0f) return false;
        const Vector3 q = cross(s, e1);
        const float v = dot(d, q) * inv;
        // u and v are the weights of b and c. The limits are inclusive, so a segment through a
        // shared edge can count for both triangles.
        if (v < 0.0f || u + v > 1.0f) return false;
        // Fraction of the segment: from z = −2 with d.z = 4, a triangle at height 0.5 gives 2.5 /
        // 4 = 0.625.
        const float t = dot(e2, q) * inv;
        return t >= 0.0f && t <= 1.0f;
    }
    Vector3 texelStart(uint32_t i) const {
        const uint32_t x = i % kBakeSide, y = i / kBakeSide;
        // The 0.5 puts the start at the texel's centre; x runs fastest. Texel 257 is column 1, row
        // 1 and starts at 1.5 × 100 / 256 ≈ 0.586 on both axes.
        return {(x + 0.5f) * 100.0f / kBakeSide, (y + 0.5f) * 100.0f / kBakeSide, -2.0f};
    }
    // The tree supplies triangles whose boxes the segment may meet, and the exact test decides.
    // ids is overwritten by each call, so two queries on one scene must not run at once.
    uint32_t treeTexel(uint32_t i) {
        const Vector3 from = texelStart(i), to = from + Vector3{0, 0, 4};
        AabbTreeQueryResult result{ids.data(), kBakeTriangles, 0};
        queryAabbTreeSegment(tree, from, to, result);
        uint32_t found = 0;
        for (uint32_t k = 0; k < result.count; ++k) found += hits(triangles[ids[k]], from, {0, 0, 4}) ? 1 : 0;
        return found;
    }
    uint32_t bruteTexel(uint32_t i) const {
        const Vector3 from = texelStart(i);
        uint32_t found = 0;
        // Same test and same segment as treeTexel, but on all 10,000 triangles, so the difference
        // in time is what the tree saves.
        for (const Triangle& tri : triangles) found += hits(tri, from, {0, 0, 4}) ? 1 : 0;
        return found;
    }

    std::vector<Triangle> triangles;
    AabbTree* tree = nullptr;
    std::vector<uint32_t> ids;
};

void BM_BakeTreeQueries(benchmark::State& state) {
    BakeScene scene;
    uint64_t found = 0;
    for (auto _ : state)
        for (uint32_t i = 0; i < kBakeSide * kBakeSide; ++i) found += scene.treeTexel(i);
    // Brute force takes 10,000 tests a texel: the ratio is measured on every 256th texel.
    constexpr uint32_t kSampleStride = 256;
    // ratio gives tree time over brute-force time, so the inverse is the speed-up: 0.05 becomes
    // 20.
    state.counters["brute_over_tree"] = 1.0 / ratio(
        4,
        [&] {
            for (uint32_t i = 0; i < kBakeSide * kBakeSide; i += kSampleStride) found += scene.treeTexel(i);
        },
        [&] {
            for (uint32_t i = 0; i < kBakeSide * kBakeSide; i += kSampleStride) found += scene.bruteTexel(i);
        });
    // found collects the hits of all three loops, which keeps the compiler from removing the
    // queries.
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * kBakeSide * kBakeSide);
}
BENCHMARK(BM_BakeTreeQueries)->Unit(benchmark::kMillisecond);

}  // namespace
