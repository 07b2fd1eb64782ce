// Animation tracks: one fixed step of 100 skeletons of 64 bones (advance the play time, sample a
// position, a rotation and a scale track of 60 keys a bone from the bone's cursors, compose the
// bone's matrix) against a raw glm loop doing the same on the same keys, both on bare tracks and
// through the skeletal-animation components of a world (their fixed-step tick: play range, events,
// sampling and setting each bone's spatial; counter "vs_glm", in alternating rounds, meant within
// 1.3 ×); and reading a 64-channel animation of three 300-key tracks a channel against raw cJSON
// parsing, walking and std::sort.

#include "AllocationCounter.h"

#include "assets/Asset.h"
#include "assets/AssetStorage.h"
#include "assets/AssetTypeData.h"
#include "assets/Collective.h"
#include "assets/formats/PRSAnimationAsset.h"
#include "components/SkeletalAnimationComponent.h"
#include "components/SpatialAnimationComponent.h"
#include "core/CoreContext.h"
#include "core/DataStream.h"
#include "core/DataTree.h"
#include "core/Environment.h"
#include "core/FilePath.h"
#include "core/Hash.h"
#include "core/math/Transform.h"
#include "scene/ComponentManager.h"
#include "scene/Entity.h"
#include "scene/EntityContext.h"
#include "scene/EntityTagTable.h"
#include "scene/SceneServices.h"
#include "scene/SpatialComponent.h"
#include "scene/UpdateDispatcher.h"
#include "scene/World.h"

#include <benchmark/benchmark.h>
#include <cjson/cJSON.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// One step covers 100 × 64 = 6400 bones, three tracks each, so 19200 samples. Keys sit at the
// whole key times 0 to 59 and kRate turns seconds into key time, so a step of 1/60 s moves the
// clock by half a key.
constexpr uint32_t kSkeletons = 100;
constexpr uint32_t kBones = 64;
constexpr uint32_t kStepKeys = 60;
constexpr float kRate = 30.0f;
constexpr float kStep = 1.0f / 60.0f;

// 64 channels of 60 keys a track, one key a key-time unit, with random values.
struct StepInputs {
    // The engine's form of the keys, one channel a bone, in the same order as the glm arrays
    // below.
    std::vector<vell::PRSChannel> channels;
    // The same keys for glm.
    std::vector<std::vector<float>> times;
    // Indexed by bone and then by key, parallel to times: the key at positions[b][k] belongs to
    // the time times[b][k].
    std::vector<std::vector<glm::vec3>> positions, scales;
    std::vector<std::vector<glm::quat>> rotations;

    // The seed is fixed, so a run repeats the same keys. Each drawn value goes into both forms at
    // once, which keeps the two sides on identical data; a key added to one form only would make
    // the comparison meaningless.
    StepInputs() {
        std::mt19937 engine(11);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        for (uint32_t b = 0; b < kBones; ++b) {
            vell::PRSChannel channel(vell::HashId(("bone-" + std::to_string(b)).c_str()));
            times.emplace_back();
            positions.emplace_back();
            rotations.emplace_back();
            scales.emplace_back();
            for (uint32_t k = 0; k < kStepKeys; ++k) {
                const float t = static_cast<float>(k);
                const vell::Vector3 p{u(engine), u(engine), u(engine)};
                const vell::Vector3 s{1.0f + 0.1f * u(engine), 1.0f + 0.1f * u(engine), 1.0f};
                // Four random components are no rotation until they are normalised to unit length.
                const vell::Quaternion q = vell::normalise(vell::Quaternion{u(engine), u(engine), u(engine), u(engine)});
                channel.position.mutableKeys().push_back({p, t});
                channel.rotation.mutableKeys().push_back({q, t});
                channel.scale.mutableKeys().push_back({s, t});
                times.back().push_back(t);
                positions.back().emplace_back(p.x, p.y, p.z);
                scales.back().emplace_back(s.x, s.y, s.z);
                // glm's quaternion constructor takes w first, while the engine's quaternion lists
                // x, y, z, w.
                rotations.back().emplace_back(q.w, q.x, q.y, q.z);
            }
            channels.push_back(std::move(channel));
        }
    }
};

// Built on the first call and shared by the step benchmarks, which read it without changing it.
// Callers may keep references, since the object lives until the program exits.
const StepInputs& stepInputs() {
    static const StepInputs in;
    return in;
}

// Moves a clock by one step and wraps it at the last key, 59 / 30 = 1.967 s. Subtracting the end
// instead of restarting at zero keeps the overshoot: in key time, 58.8 becomes 59.3 and then 0.3.
// One subtraction is enough because a step is far shorter than the clip.
float advance(float time) {
    time += kStep;
    const float end = (kStepKeys - 1) / kRate;
    return time >= end ? time - end : time;
}

// The raw glm step over every skeleton's bones: cursors, clocks and the composed matrices.
struct RawGlmStep {
    const StepInputs& in = stepInputs();
    // Three cursors a bone, for position, rotation and scale, because each track searches by
    // itself. Bone 2 of skeleton 1 starts at (64 + 2) × 3 = 198.
    std::vector<uint32_t> cursors = std::vector<uint32_t>(kSkeletons * kBones * 3, 0);
    std::vector<glm::mat4> out = std::vector<glm::mat4>(kSkeletons * kBones);
    std::vector<float> clocks = std::vector<float>(kSkeletons);

    RawGlmStep() {
        // Staggers the skeletons by 0.013 s, so they read different keys in the same step. The
        // last one starts at 99 × 0.013 = 1.287 s, still inside the clip.
        for (uint32_t s = 0; s < kSkeletons; ++s) clocks[s] = static_cast<float>(s) * 0.013f;
    }
    // The cursor search of the engine's rule: from the cursor, on to the next key, wrapping.
    static float find(const std::vector<float>& times, uint32_t& cursor, float t) {
        // The result selects the case for the caller: -1 means use the first key, 2 means use the
        // last key, and a value from 0 up to 1 is the blend between the cursor's key and the next.
        // The times must ascend and number at least two, since the cursor names the left key of a
        // pair.
        const uint32_t n = static_cast<uint32_t>(times.size());
        if (t <= times[0]) {
            cursor = 0;
            return -1.0f;
        }
        // The cursor stays on the last pair, n - 2, so that cursor + 1 remains a valid index.
        if (t >= times[n - 1]) {
            cursor = n - 2;
            return 2.0f;
        }
        // Both ends were handled above, so some pair encloses t and the search finishes. Usually
        // the cursor's own pair or the next one matches, as a step is half a key. After a wrap
        // with the cursor at 58 and t at 0.3, the search goes from 58 to 0 and stops there.
        uint32_t i = cursor;
        while (!(times[i] <= t && t < times[i + 1])) i = i + 1 >= n - 1 ? 0 : i + 1;
        cursor = i;
        // The divisor can't be zero, because the pair found satisfies times[i] <= t < times[i +
        // 1]. For t = 12.25 between the keys 12 and 13 the result is 0.25.
        return (t - times[i]) / (times[i + 1] - times[i]);
    }
    void run() {
        for (uint32_t s = 0; s < kSkeletons; ++s) {
            // The clock counts seconds and the keys count key times, so the advanced clock is
            // multiplied by the rate before the bones are sampled. The bones of a skeleton share
            // this one time.
            clocks[s] = advance(clocks[s]);
            const float t = clocks[s] * kRate;
            for (uint32_t b = 0; b < kBones; ++b) {
                const std::vector<float>& times = in.times[b];
                uint32_t* c = &cursors[(s * kBones + b) * 3];
                glm::vec3 p, sc;
                glm::quat q;
                // The blend index c[0] is valid only after find has updated it, so the search has
                // to come before the selection. The same holds for c[1] and c[2].
                float f = find(times, c[0], t);
                p = f < 0 ? in.positions[b].front() : f > 1 ? in.positions[b].back()
                                                         : glm::mix(in.positions[b][c[0]], in.positions[b][c[0] + 1], f);
                f = find(times, c[1], t);
                if (f < 0 || f > 1) {
                    q = glm::normalize(f < 0 ? in.rotations[b].front() : in.rotations[b].back());
                } else {
                    const glm::quat& a = in.rotations[b][c[1]];
                    // A copy, because the sign may be flipped below and the shared keys must stay
                    // as they are.
                    glm::quat z = in.rotations[b][c[1] + 1];
                    // A quaternion and its negation are the same rotation. A negative dot product
                    // means the blend would take the long way round, so one end is negated first:
                    // a dot of -0.8 becomes 0.8.
                    if (glm::dot(a, z) < 0.0f) z = -z;
                    // A linear blend of two unit quaternions is shorter than unit length, so it is
                    // normalised before it becomes a matrix.
                    q = glm::normalize(a * (1.0f - f) + z * f);
                }
                f = find(times, c[2], t);
                sc = f < 0 ? in.scales[b].front() : f > 1 ? in.scales[b].back()
                                                       : glm::mix(in.scales[b][c[2]], in.scales[b][c[2] + 1], f);
                // Scale applies first, then rotation, then translation. Another order would let
                // the scale or the rotation act on the position as well.
                out[s * kBones + b] = glm::scale(glm::translate(glm::mat4(1.0f), p) * glm::mat4_cast(q), sc);
            }
        }
        // Makes the matrices count as used, so the optimiser can't drop the work that computes
        // them.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
};

void BM_AnimationStepRawGlm(benchmark::State& state) {
    RawGlmStep raw;
    for (auto _ : state) raw.run();
    // An item is one bone, so the rate reads as bones a second and compares directly with the
    // other step benchmarks.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSkeletons * kBones);
}
BENCHMARK(BM_AnimationStepRawGlm)->Unit(benchmark::kMicrosecond);

void BM_AnimationStepTracks(benchmark::State& state) {
    const StepInputs& in = stepInputs();
    // A track's cursor also receives the sampled value, which the matrix step reads back from it.
    // Each skeleton therefore needs its own set, although the channels are shared.
    struct Cursors {
        vell::TrackCursor<vell::Vector3> position;
        vell::TrackCursor<vell::Quaternion> rotation;
        vell::TrackCursor<vell::Vector3> scale;
    };
    std::vector<Cursors> cursors(kSkeletons * kBones);
    for (uint32_t i = 0; i < cursors.size(); ++i) {
        // The cursors lie skeleton after skeleton, so the remainder gives the bone: entry 130 is
        // bone 2 of skeleton 2. The loop below uses the same layout through s * kBones + b, and
        // each cursor must be bound to the channel it is later sampled with.
        const vell::PRSChannel& channel = in.channels[i % kBones];
        channel.position.bind(cursors[i].position);
        channel.rotation.bind(cursors[i].rotation);
        channel.scale.bind(cursors[i].scale);
    }
    std::vector<vell::Matrix44> out(kSkeletons * kBones);
    std::vector<float> clocks(kSkeletons);
    // The same staggered start as in the raw step, so both sides sample the same times.
    for (uint32_t s = 0; s < kSkeletons; ++s) clocks[s] = static_cast<float>(s) * 0.013f;
    const vell::Vector3 zero{0, 0, 0}, one{1, 1, 1};
    // Read after the vectors are filled and the cursors bound, so that setup is not counted as the
    // loop's.
    const uint64_t allocationsBefore = vell::test::allocationCount();
    for (auto _ : state) {
        for (uint32_t s = 0; s < kSkeletons; ++s) {
            clocks[s] = advance(clocks[s]);
            const float t = clocks[s] * kRate;
            for (uint32_t b = 0; b < kBones; ++b) {
                const vell::PRSChannel& channel = in.channels[b];
                Cursors& c = cursors[s * kBones + b];
                channel.position.sample(c.position, zero, t);
                channel.rotation.sample(c.rotation, vell::kQuaternionIdentity, t);
                channel.scale.sample(c.scale, one, t);
                out[s * kBones + b] = vell::transformMatrixFromTRS(c.position.value, c.rotation.value, c.scale.value);
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Taken right after the loop, before the counters are stored, because storing them may itself
    // allocate.
    const uint64_t allocations = vell::test::allocationCount() - allocationsBefore;
    state.counters["allocations/step"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSkeletons * kBones);
}
BENCHMARK(BM_AnimationStepTracks)->Unit(benchmark::kMicrosecond);

// The step's keys as an animation document, for the components' asset.
std::string stepDocument(const StepInputs& in) {
    // Channels and keys are repeated members with the same name, not arrays. Their order in the
    // text carries the sequence.
    std::string t = "{\"animation\": {\"duration\": 2, \"rate\": 30";
    // The longest key, a rotation with four numbers of up to 15 characters, needs about 100
    // characters, so it fits.
    char buffer[160];
    for (uint32_t b = 0; b < kBones; ++b) {
        t += ", \"channel\": {\"name\": \"bone-" + std::to_string(b) + "\"";
        const auto& channel = in.channels[b];
        t += ", \"position_track\": {";
        for (uint32_t k = 0; k < kStepKeys; ++k) {
            const auto& key = channel.position.keys()[k];
            // Nine significant digits are enough to restore a float exactly, so the components
            // play the very keys the raw step uses. The separator is left out before the first key
            // of a track.
            std::snprintf(buffer, sizeof buffer, "%s\"key\": {\"time\": %u, \"value\": \"%.9g,%.9g,%.9g\"}",
                          k ? ", " : "", k, key.value.x, key.value.y, key.value.z);
            t += buffer;
        }
        t += "}, \"rotation_track\": {";
        for (uint32_t k = 0; k < kStepKeys; ++k) {
            const auto& key = channel.rotation.keys()[k];
            // The components are written in the order x, y, z, w, unlike the glm copy, which
            // starts with w.
            std::snprintf(buffer, sizeof buffer, "%s\"key\": {\"time\": %u, \"value\": \"%.9g,%.9g,%.9g,%.9g\"}",
                          k ? ", " : "", k, key.value.x, key.value.y, key.value.z, key.value.w);
            t += buffer;
        }
        t += "}, \"scale_track\": {";
        for (uint32_t k = 0; k < kStepKeys; ++k) {
            const auto& key = channel.scale.keys()[k];
            std::snprintf(buffer, sizeof buffer, "%s\"key\": {\"time\": %u, \"value\": \"%.9g,%.9g,%.9g\"}",
                          k ? ", " : "", k, key.value.x, key.value.y, key.value.z);
            t += buffer;
        }
        t += "}}";
    }
    return t + "}}";
}

// The same step through the engine: 100 characters, each a skeletal-animation component whose
// skeleton holds 64 bone entities with a spatial animation bound to the bone's channel; one
// dispatch of the fixed step runs their ticks.
void BM_AnimationStepSkeletal(benchmark::State& state) {
    const StepInputs& in = stepInputs();
    // The process id keeps two running benchmark programs from sharing a file. The same name,
    // without folder and extension, is the asset identifier given to the bones below.
    const std::string name = "vell-bench-steps-" + std::to_string(getpid());
    const std::string file = "/tmp/" + name + ".json";
    // The temporary stream closes at the end of this statement, so the document is fully written
    // before the engine looks for it.
    std::ofstream(file, std::ios::binary) << stepDocument(in);

    // The final 0 leaves a folder that the environment already names in place.
    setenv("VELL_DOCUMENTS_DIR", "/tmp/vell-bench-documents", 0);
    vell::CoreContext* core = vell::CoreContext::create(vell::CoreContextDesc{}, 0);
    core->environment()->setBasePath(vell::FilePath("/tmp"));
    auto collective = std::make_unique<vell::Collective>(core);
    core->addService(vell::hashName("Collective"), collective.get());
    // Folder and extension must match the file written above, so that the asset name leads to it.
    collective->storage()->addAssetType("PRSAnimation")->addPath(vell::AssetFileText, vell::AssetFileSource,
                                                                 vell::FilePath("/tmp"), ".json");
    vell::PRSAnimationAssetCreator::registerAssetCreator(core);
    vell::ComponentManager* components = vell::ComponentManager::create(core);
    vell::SpatialComponent::registerType(*components);
    vell::SpatialAnimationComponent::registerType(*components);
    vell::SkeletalAnimationComponent::registerType(*components);
    vell::EntityContext* entities = vell::EntityContext::create(core, nullptr, components);
    vell::EntityTagTable tags;
    // Holds plain pointers to the objects above, which therefore have to outlive the world.
    vell::SceneServices services;
    services.core = core;
    services.collective = collective.get();
    services.entities = entities;
    services.tags = &tags;
    vell::World* world = vell::World::create();
    vell::WorldSetup setup;
    setup.services = &services;
    world->init(setup);

    // Creates a component of the given type and attaches it to the entity. The types have to be
    // registered first, as is done above.
    auto add = [&](vell::Entity* e, uint32_t type) {
        vell::Component* c = components->createComponent(e, type, nullptr);
        e->addComponent(c);
        return c;
    };
    std::vector<vell::SkeletalAnimationComponent*> skeletons;
    for (uint32_t s = 0; s < kSkeletons; ++s) {
        vell::Entity* character = entities->createEntity("character");
        add(character, vell::SpatialComponent::typeId());
        auto* skeletal = static_cast<vell::SkeletalAnimationComponent*>(add(character, vell::SkeletalAnimationComponent::typeId()));
        vell::PropertyContainer& p = skeletal->getMutableProperties();
        // Matches the identifier of the child entity created below, which holds the bones.
        p.mutableValue(vell::SkeletalAnimationComponent::SkeletonRootProperty).hashId() = vell::HashId("skeleton");
        p.mutableValue(vell::SkeletalAnimationComponent::AnimationIdsProperty).hashIdList() = {vell::HashId("loop")};
        // The play range is given in key times, 0 to 59, and the frequency below turns seconds
        // into them. This gives the same loop of 59 / 30 s as advance().
        p.mutableValue(vell::SkeletalAnimationComponent::AnimationFramesProperty).vector2List() = {
            vell::Vector2{0.0f, static_cast<float>(kStepKeys - 1)}};
        p.mutableValue(vell::SkeletalAnimationComponent::AnimationFreqProperty).floatValue = kRate;
        vell::Entity* skeleton = entities->createEntity("skeleton");
        add(skeleton, vell::SpatialComponent::typeId());
        skeleton->attachTo(character);
        for (uint32_t b = 0; b < kBones; ++b) {
            vell::Entity* bone = entities->createEntity("bone");
            add(bone, vell::SpatialComponent::typeId());
            vell::Component* animation = add(bone, vell::SpatialAnimationComponent::typeId());
            animation->getMutableProperties().mutableValue(vell::SpatialAnimationComponent::AnimationAssetProperty).hashId() =
                vell::HashId(name.c_str());
            animation->getMutableProperties().mutableValue(vell::SpatialAnimationComponent::ChannelNameProperty).hashId() =
                vell::HashId(("bone-" + std::to_string(b)).c_str());
            bone->attachTo(skeleton);
        }
        // The character is constructed once its properties are set and its whole tree of bones is
        // attached, and the animation is started after that. A bone attached later would not be
        // there when the character is constructed.
        character->attachTo(world->getRootEntity());
        character->construct();
        // The raw clock's start as a share of the play range: skeleton 10 starts at 0.13 s, which
        // is 3.9 keys, or 3.9 / 59 = 0.066.
        skeletal->changeAnimation(vell::HashId("loop"), true, static_cast<float>(s) * 0.013f * kRate / (kStepKeys - 1),
                                  0.0f);
        skeletons.push_back(skeletal);
    }
    // Without this check, bones that failed to bind would leave the step with less work and a time
    // that looks too good.
    if (skeletons.front()->getSpatialAnimationCount() != kBones) state.SkipWithError("the skeletons did not bind");
    vell::UpdateDispatcher* dispatcher = world->getUpdateDispatcher();
    const uint64_t stepMs = world->getFixedStepMs();
    // Four steps run ahead of the count, so what the first ticks allocate stays out of the
    // reported figure.
    for (int i = 0; i < 4; ++i) dispatcher->dispatchFixedTick(stepMs);

    const uint64_t allocationsBefore = vell::test::allocationCount();
    for (auto _ : state) {
        dispatcher->dispatchFixedTick(stepMs);
        benchmark::ClobberMemory();
    }
    const uint64_t allocations = vell::test::allocationCount() - allocationsBefore;
    state.counters["allocations/step"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSkeletons * kBones);
    // Against the raw glm step in alternating rounds, so that a busy machine disturbs both alike:
    // the best of each, ours over theirs.
    RawGlmStep raw;
    // Larger than any real time, so the first round replaces both.
    double ours = 1e30, theirs = 1e30;
    for (int round = 0; round < 16; ++round) {
        // A round times four steps of each side back to back. These steps run after the benchmark
        // loop and don't enter its reported time.
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 4; ++i) raw.run();
        theirs = std::min(theirs, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < 4; ++i) dispatcher->dispatchFixedTick(stepMs);
        ours = std::min(ours, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    // Below 1 the engine is faster than the raw loop; 1.3 means it takes 30 % longer.
    state.counters["vs_glm"] = ours / theirs;

    // Teardown runs from the users to what they use: the world first, then entities and
    // components. The collective is taken out of the core's services before it is freed, and the
    // core goes last.
    world->shutdown();
    vell::World::free(world);
    vell::EntityContext::destroy(entities);
    vell::ComponentManager::destroy(components);
    core->removeService(vell::hashName("Collective"));
    collective.reset();
    vell::CoreContext::destroy(core);
    std::remove(file.c_str());
}
BENCHMARK(BM_AnimationStepSkeletal)->Unit(benchmark::kMicrosecond);

constexpr uint32_t kLoadChannels = 64;
constexpr uint32_t kLoadKeys = 300;

// Keys written in reverse time order, so that both sides really sort.
const std::string& animationDocument() {
    // Built once, on the first call, so generating the text is not timed and both loading
    // benchmarks read the same bytes. It holds 64 × 3 × 300 = 57600 keys, with times running from
    // 300 down to 1 in each track.
    static const std::string text = [] {
        std::mt19937 engine(5);
        std::uniform_real_distribution<float> u(-1.0f, 1.0f);
        std::string t = "{\"animation\": {\"duration\": 10, \"rate\": 30";
        char buffer[160];
        for (uint32_t c = 0; c < kLoadChannels; ++c) {
            t += ", \"channel\": {\"name\": \"bone-" + std::to_string(c) + "\"";
            for (const char* track : {"position_track", "rotation_track", "scale_track"}) {
                t += std::string(", \"") + track + "\": {";
                for (uint32_t k = 0; k < kLoadKeys; ++k) {
                    // Only the rotation track's name starts with r, and it alone gets a fourth
                    // number.
                    const bool rotation = track[0] == 'r';
                    if (rotation)
                        std::snprintf(buffer, sizeof buffer, "%s\"key\": {\"time\": %u, \"value\": \"%.6g,%.6g,%.6g,%.6g\"}",
                                      k ? ", " : "", kLoadKeys - k, u(engine), u(engine), u(engine), 0.5f + u(engine));
                    else
                        std::snprintf(buffer, sizeof buffer, "%s\"key\": {\"time\": %u, \"value\": \"%.6g,%.6g,%.6g\"}",
                                      k ? ", " : "", kLoadKeys - k, u(engine), u(engine), u(engine));
                    t += buffer;
                }
                t += "}";
            }
            t += "}";
        }
        return t + "}}";
    }();
    return text;
}

void BM_LoadAnimationRawCJSON(benchmark::State& state) {
    const std::string& text = animationDocument();
    // One layout for all three tracks; for positions and scales the fourth value stays zero.
    struct Key {
        float value[4];
        float time;
    };
    for (auto _ : state) {
        cJSON* root = cJSON_ParseWithLength(text.data(), text.size());
        const cJSON* animation = cJSON_GetObjectItemCaseSensitive(root, "animation");
        std::vector<std::vector<Key>> tracks;
        // Walks the siblings because a lookup by name would return only the first of the repeated
        // members.
        for (const cJSON* c = animation->child; c != nullptr; c = c->next) {
            if (std::string(c->string) != "channel") continue;
            for (const cJSON* track = c->child; track != nullptr; track = track->next) {
                // Skips the channel's name, which is a string, and leaves the three tracks.
                if (!cJSON_IsObject(track)) continue;
                const bool rotation = std::string(track->string) == "rotation_track";
                std::vector<Key> keys;
                for (const cJSON* k = track->child; k != nullptr; k = k->next) {
                    Key key{};
                    key.time = static_cast<float>(cJSON_GetObjectItemCaseSensitive(k, "time")->valuedouble);
                    char* p = cJSON_GetObjectItemCaseSensitive(k, "value")->valuestring;
                    for (int i = 0; i < (rotation ? 4 : 3); ++i) {
                        // Each call moves p past the number it read, and the comma is then stepped
                        // over: "0.5,-1,2" yields three values in three rounds.
                        key.value[i] = std::strtof(p, &p);
                        if (*p == ',') ++p;
                    }
                    keys.push_back(key);
                }
                // Turns the descending times 300 to 1 into ascending order, which sampling needs.
                std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.time < b.time; });
                tracks.push_back(std::move(keys));
            }
        }
        benchmark::DoNotOptimize(tracks.data());
        // Inside the loop, so freeing the parsed tree is part of the measured time, as it is for
        // the engine's tree below.
        cJSON_Delete(root);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LoadAnimationRawCJSON)->Unit(benchmark::kMillisecond);

void BM_LoadAnimation(benchmark::State& state) {
    const std::string& text = animationDocument();
    // One stream over the shared text serves all iterations, so creating it is not timed.
    vell::StaticDataStream stream(text.data(), static_cast<uint32_t>(text.size()));
    for (auto _ : state) {
        // Owned by the iteration: tree and animation are both rebuilt and freed each time round,
        // so neither profits from memory kept from the previous one.
        std::unique_ptr<vell::DataTree> tree(vell::DataTree::createFromFile(stream, "walk.json"));
        vell::Animation<vell::PRSChannel> animation;
        if (!vell::importPRSAnimationDocument(*tree, animation)) state.SkipWithError("the document did not read");
        benchmark::DoNotOptimize(animation.channels.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LoadAnimation)->Unit(benchmark::kMillisecond);

}  // namespace
