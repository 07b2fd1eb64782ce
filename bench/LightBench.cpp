// The light manager's resolveLights for 1000 object boxes under 64 omni lights (32 a light layer,
// real "omni-light" components in a world), against a brute-force loop over plain light records
// that computes each light's falloff, sorts the reaching ones with std::sort and blends them the
// same way. The manager is meant to cost at most 1.2 of the loop (counter "vs_raw", the best of
// alternating rounds in the same run) and to allocate nothing per resolve ("allocs/resolve").

#include "AllocationCounter.h"

#include "components/LightEmitterComponent.h"
#include "components/OmniLightComponent.h"
#include "core/CoreContext.h"
#include "core/math/BoundingBox.h"
#include "render/LightManager.h"
#include "gpu/RendererShader.h"
#include "scene/ComponentManager.h"
#include "scene/Entity.h"
#include "scene/EntityContext.h"
#include "scene/EntityTagTable.h"
#include "scene/SceneServices.h"
#include "scene/SpatialComponent.h"
#include "scene/World.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using namespace vell;

// One set of random boxes and light records feeds both sides of the comparison. Scene generates
// the records, and LightWorld turns the same records into entities and ticks the world before its
// manager is used. resolveAll and bruteForceAll then each make one pass over the boxes and return
// a sum that keeps the work observable. BM_ResolveLights times the manager's pass, and after its
// timed loop lets resolveRatio race the two; BM_ResolveLightsBruteForce times the plain loop
// alone.
constexpr uint32_t kObjects = 1000;
constexpr uint32_t kLights = 64;
constexpr uint32_t kLayers = 2;

// One light as the raw loop keeps it.
struct RawLight {
    Vector3 position;
    Vector3 colour;  // times the intensity
    float intensity;
    // Distance at which the falloff reaches zero. It is drawn from 20 to 60, so dividing by it is
    // fine.
    float decay;
};

struct Scene {
    Scene() {
        // The fixed seed gives each benchmark that builds its own Scene the same boxes and lights.
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> place(-50.0f, 50.0f), size(1.0f, 3.0f), unit(0.0f, 1.0f),
            reach(20.0f, 60.0f), strength(0.5f, 2.0f);
        for (uint32_t i = 0; i < kObjects; ++i) {
            // Braced initialisers are evaluated left to right, so the draws from rng keep one
            // order; as function arguments their order would be unspecified.
            const Vector3 p{place(rng), place(rng), place(rng)};
            const float s = size(rng);
            boxes.push_back(BoundingBox::fromMinMax(p, p + Vector3{s, s, s}));
        }
        for (uint32_t i = 0; i < kLights; ++i) {
            RawLight l{{place(rng), place(rng), place(rng)}, {unit(rng), unit(rng), unit(rng)}, strength(rng),
                       reach(rng)};
            l.colour *= l.intensity;
            // Lights alternate between the layers: even indices go to layer 0 and odd ones to
            // layer 1.
            lights[i % kLayers].push_back(l);
        }
    }
    std::vector<BoundingBox> boxes;
    std::vector<RawLight> lights[kLayers];
};

// The engine's parts with one entity per light: a spatial at the light's place and an omni light.
struct LightWorld {
    explicit LightWorld(const Scene& scene) {
        core = CoreContext::create(CoreContextDesc{}, 0);
        components = ComponentManager::create(core);
        SpatialComponent::registerType(*components);
        LightEmitterComponent::registerType(*components);
        OmniLightComponent::registerType(*components);
        entities = EntityContext::create(core, nullptr, components);
        services.core = core;
        services.entities = entities;
        services.tags = &tags;
        world = World::create();
        WorldSetup setup;
        setup.services = &services;
        world->init(setup);
        for (uint32_t layer = 0; layer < kLayers; ++layer) {
            for (const RawLight& l : scene.lights[layer]) {
                Entity* e = entities->createEntity("light");
                e->attachTo(world->getRootEntity());
                auto* spatial = static_cast<SpatialComponent*>(
                    components->createComponent(e, SpatialComponent::typeId(), nullptr));
                e->addComponent(spatial);
                spatial->resetLocalPosition(l.position);
                Component* light = components->createComponent(e, OmniLightComponent::typeId(), nullptr);
                PropertyContainer& p = light->getMutableProperties();
                // The record's colour already includes the intensity, while the component takes
                // the two separately, so the product is undone: 1.6 at intensity 2 goes in as 0.8.
                // Intensity is at least 0.5, never zero.
                p.mutableValue(LightEmitterComponent::ColorProperty).vector3 = l.colour / l.intensity;
                p.mutableValue(LightEmitterComponent::IntensityProperty).floatValue = l.intensity;
                p.mutableValue(LightEmitterComponent::LightLayerProperty).uintValue = layer;
                p.mutableValue(OmniLightComponent::DecayDistanceProperty).floatValue = l.decay;
                e->addComponent(light);
                e->construct();
            }
        }
        // These ticks run in the constructor, so whatever the world does in its first frames stays
        // out of the measured passes.
        for (int i = 0; i < 4; ++i) world->tick(16);
    }
    // Teardown runs in reverse order of creation, since each part was given pointers to earlier
    // ones. The services and tags members outlive this body, so the world's setup pointer stays
    // valid through shutdown.
    ~LightWorld() {
        world->shutdown();
        World::free(world);
        EntityContext::destroy(entities);
        ComponentManager::destroy(components);
        CoreContext::destroy(core);
    }
    LightWorld(const LightWorld&) = delete;
    LightWorld& operator=(const LightWorld&) = delete;

    CoreContext* core = nullptr;
    ComponentManager* components = nullptr;
    EntityContext* entities = nullptr;
    EntityTagTable tags;
    SceneServices services;
    World* world = nullptr;
};

// Reads fields of both layers' lights, so that neither layer's result can be dropped as unused.
float sumOf(const MaterialUniforms& u) {
    return u.light0.colour.x + u.light0.position.z + u.light1.colour.y + u.light1.radius;
}

// Every box resolved through the manager.
float resolveAll(LightManager& manager, const Scene& scene) {
    MaterialUniforms out;
    float sum = 0.0f;
    for (const BoundingBox& box : scene.boxes) {
        manager.resolveLights(box, box.centre, out);
        sum += sumOf(out);
    }
    return sum;
}

// The same by hand: falloff of each light, the reaching ones sorted, then the blend.
struct Ranked {
    float influence;
    // Position within its own layer's list, not among all the lights; it also breaks ties in the
    // sort.
    uint32_t index;
};

// The caller owns the scratch list, so its capacity carries over from box to box and the loop is
// not charged for allocations.
float bruteForceAll(const Scene& scene, std::vector<Ranked>& ranked) {
    MaterialUniforms out;
    float sum = 0.0f;
    for (const BoundingBox& box : scene.boxes) {
        OmniLightUniform* entries[kLayers] = {&out.light0, &out.light1};
        for (uint32_t layer = 0; layer < kLayers; ++layer) {
            const std::vector<RawLight>& lights = scene.lights[layer];
            ranked.clear();
            for (uint32_t i = 0; i < lights.size(); ++i) {
                const RawLight& l = lights[i];
                const float d = box.distanceToPoint(l.position);
                // Linear falloff from the box, not from its centre: at distance 10 with decay 40
                // and intensity 2 the influence is (1 - 0.25) * 2 = 1.5. At exactly the decay
                // distance it is 0, and the test below drops the light.
                const float w = d <= l.decay ? (1.0f - d / l.decay) * l.intensity : 0.0f;
                if (w > 0.0f) ranked.push_back(Ranked{w, i});
            }
            // Strongest first. std::sort is not stable, so equal influences fall back to the
            // index, which fixes the order in which the floats are summed.
            std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
                return a.influence > b.influence || (a.influence == b.influence && a.index < b.index);
            });
            OmniLightUniform& e = *entries[layer];
            e.present = !ranked.empty();
            // Without a reaching light the weights would sum to zero and the divisions below would
            // give NaN.
            if (ranked.empty()) continue;
            float weights = 0.0f, range = 0.0f, distance = 0.0f;
            Vector3 colour, direction;
            // Sums weighted by influence, divided by the total weight afterwards: decays 40 and 20
            // with influences 1.5 and 0.5 give (60 + 10) / 2 = 35.
            for (const Ranked& r : ranked) {
                const RawLight& l = lights[r.index];
                const Vector3 dk = l.position - box.centre;
                const float lk = length(dk);
                weights += r.influence;
                colour += l.colour * r.influence;
                range += l.decay * r.influence;
                distance += lk * r.influence;
                // Dividing by the length adds a unit vector scaled by influence, so a far light
                // does not pull the direction more than a near one of equal influence.
                direction += dk * (r.influence / lk);
            }
            e.colour = colour / weights;
            e.radius = range / weights;
            // Direction and distance are averaged separately. Equal influences of 1, at 10 along x
            // and 20 along y, give direction (1, 1, 0) and mean distance 15, so the light lands
            // about 10.6 along each axis from the centre.
            e.position = box.centre + direction * (distance / weights / length(direction));
        }
        sum += sumOf(out);
    }
    return sum;
}

// Returns the manager's fastest pass divided by the loop's fastest, so 1.2 means 20 % slower.
// Taking minimums discards rounds that other work slowed down, and the starting 1e9 seconds is
// replaced in the first round.
double resolveRatio(LightManager& manager, const Scene& scene) {
    using Clock = std::chrono::steady_clock;
    std::vector<Ranked> ranked;
    ranked.reserve(kLights);
    double raw = 1e9, ours = 1e9;
    for (int round = 0; round < 16; ++round) {
        auto start = Clock::now();
        benchmark::DoNotOptimize(bruteForceAll(scene, ranked));
        raw = std::min(raw, std::chrono::duration<double>(Clock::now() - start).count());
        start = Clock::now();
        benchmark::DoNotOptimize(resolveAll(manager, scene));
        ours = std::min(ours, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return ours / raw;
}

void BM_ResolveLights(benchmark::State& state) {
    const Scene scene;
    LightWorld lights(scene);
    LightManager& manager = *lights.world->getLightManager();
    uint64_t allocations = 0;
    for (auto _ : state) {
        // Only the difference across the pass is added, so allocations made while building the
        // world are not counted.
        const uint64_t before = test::allocationCount();
        benchmark::DoNotOptimize(resolveAll(manager, scene));
        allocations += test::allocationCount() - before;
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
    // Averaged over single boxes, not passes: one allocation in each pass of 1000 boxes would show
    // as 0.001.
    state.counters["allocs/resolve"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations() * kObjects);
    state.counters["vs_raw"] = resolveRatio(manager, scene);
}
BENCHMARK(BM_ResolveLights)->Unit(benchmark::kMicrosecond);

void BM_ResolveLightsBruteForce(benchmark::State& state) {
    const Scene scene;
    std::vector<Ranked> ranked;
    // A layer holds 32 lights, so room for 64 means push_back never reallocates inside the timed
    // loop.
    ranked.reserve(kLights);
    for (auto _ : state) benchmark::DoNotOptimize(bruteForceAll(scene, ranked));
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_ResolveLightsBruteForce)->Unit(benchmark::kMicrosecond);

}  // namespace
