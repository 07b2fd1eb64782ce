// The generated rock on the core task manager's real worker: sizes after each number of steps,
// equal seeds giving equal rocks, the clamps and defaults of its settings, the completion
// announcing the data, unregistration while the generation waits or runs, and a golden hash of
// the positions that every build must reproduce.

#include "DrawTestSupport.h"

#include "assets/formats/MeshData.h"
#include "core/AllocatorCallbacks.h"
#include "core/Hash.h"
#include "core/TaskManager.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vell::test {
namespace {

class RockTest : public DrawFixture {
protected:
    uint32_t coreContextFlags() const override { return CoreContextWithTaskManager; }

    GenRockMeshComponent* rock(const char* name, uint32_t iterations, uint32_t seed = 123456789) {
        Entity* e = entity(name);
        auto* r = add<GenRockMeshComponent>(e, "rock");
        property(r, GenRockMeshComponent::NumIterationsProperty).uintValue = iterations;
        property(r, GenRockMeshComponent::SeedProperty).uintValue = seed;
        return r;
    }
    // Constructs the entity and runs the frame's task poll until the rock is generated.
    void generate(GenRockMeshComponent* r) {
        r->getEntity()->construct();
        TaskManager* tasks = core->coreTaskManager();
        ASSERT_TRUE(pollUntil([&] { return r->isReady(); }, [&] { tasks->update(); })) << "the rock never arrived";
    }
    static std::vector<float> positions(const GenRockMeshComponent* r) {
        const VertexData& v = r->getMesh()->vertexData;
        const float* p = v.getAttribute(VERTEX_POSITION_3D);
        return p != nullptr ? std::vector<float>(p, p + 3 * v.count) : std::vector<float>{};
    }
};

TEST_F(RockTest, SizesAfterEachNumberOfSteps) {
    const struct {
        uint32_t iterations;
        uint32_t vertices;
    } cases[] = {{0, 8}, {1, 26}, {2, 98}, {3, 386}, {4, 1538}, {9, 1538}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.iterations);
        GenRockMeshComponent* r = rock("sized", k.iterations);
        std::vector<std::string> journal;
        r->addListener(&journal, [](void* user, uint32_t, const char* name) {
            static_cast<std::vector<std::string>*>(user)->push_back(name);
        });
        EXPECT_TRUE(r->isReady()) << "ready before registration";
        EXPECT_TRUE(r->getMesh() != nullptr && r->getMesh()->isEmpty()) << "never null, empty until generated";
        generate(r);
        EXPECT_EQ((std::vector<std::string>{"ComponentDataLoaded"}), journal);
        EXPECT_EQ(k.vertices, r->getMesh()->vertexData.count);
        EXPECT_EQ(3 * 2 * (k.vertices - 2), r->getMesh()->indexData.count) << "two triangles a quad";
        EXPECT_EQ(static_cast<int32_t>(DRAW_MODE_TRIANGLES), r->getMesh()->drawMode);
        EXPECT_NE(nullptr, r->getRendererMesh());
        EXPECT_STREQ("GeneratedRock", r->getMeshName());
        EXPECT_TRUE(r->getBoundingBox()->valid);
        for (float f : positions(r)) ASSERT_TRUE(std::isfinite(f));
        r->getEntity()->detach();
    }
}

TEST_F(RockTest, SeedsDecideTheShape) {
    GenRockMeshComponent* a = rock("a", 3, 42);
    GenRockMeshComponent* b = rock("b", 3, 42);
    GenRockMeshComponent* c = rock("c", 3, 43);
    generate(a);
    generate(b);
    generate(c);
    EXPECT_EQ(positions(a), positions(b));
    EXPECT_NE(positions(a), positions(c));
    for (GenRockMeshComponent* r : {a, b, c}) r->getEntity()->detach();
}

TEST_F(RockTest, WithoutStepsTheBoxIsOnlySmoothed) {
    // The seed has no effect; without final smoothing the corners stay at ±size.
    GenRockMeshComponent* a = rock("smooth", 0, 1);
    GenRockMeshComponent* b = rock("smooth-too", 0, 2);
    GenRockMeshComponent* c = rock("sharp", 0, 3);
    property(c, GenRockMeshComponent::FinalSmoothingAmountProperty).floatValue = 0.0f;
    property(c, GenRockMeshComponent::SizeProperty).vector3 = Vector3{2.0f, 0.0f, NAN};
    generate(a);
    generate(b);
    generate(c);
    EXPECT_EQ(positions(a), positions(b));
    const std::vector<float> sharp = positions(c);
    ASSERT_EQ(24u, sharp.size());
    for (uint32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(2.0f, std::fabs(sharp[3 * i]));
        EXPECT_EQ(0.01f, std::fabs(sharp[3 * i + 1])) << "raised to the least size";
        EXPECT_EQ(1.0f, std::fabs(sharp[3 * i + 2])) << "a non-finite size takes the default";
    }
    // Smoothing by 1 moves every corner to the mean of itself and its three neighbours.
    for (float f : positions(a)) EXPECT_FLOAT_EQ(0.5f, std::fabs(f));
    for (GenRockMeshComponent* r : {a, b, c}) r->getEntity()->detach();
}

TEST_F(RockTest, NonFiniteAmountsTakeTheirDefaults) {
    GenRockMeshComponent* r = rock("wild", 4);
    for (uint32_t index : {GenRockMeshComponent::DistortionCoverageProperty,
                           GenRockMeshComponent::DistortionAmountProperty,
                           GenRockMeshComponent::DistortionIterPowProperty,
                           GenRockMeshComponent::FinalSmoothingAmountProperty, GenRockMeshComponent::TexVRotationProperty})
        property(r, index).floatValue = NAN;
    GenRockMeshComponent* plain = rock("plain", 4);
    generate(r);
    generate(plain);
    EXPECT_EQ(positions(plain), positions(r));
    // An iteration power that overflows pushes nothing instead of to infinity.
    GenRockMeshComponent* steep = rock("steep", 4);
    property(steep, GenRockMeshComponent::DistortionIterPowProperty).floatValue = -1e30f;
    generate(steep);
    for (float f : positions(steep)) ASSERT_TRUE(std::isfinite(f));
    for (GenRockMeshComponent* x : {r, plain, steep}) x->getEntity()->detach();
}

TEST_F(RockTest, CoverageZeroSelectsNothing) {
    // Each step still draws its numbers, so later steps see the same sequence.
    GenRockMeshComponent* none = rock("none", 2);
    property(none, GenRockMeshComponent::DistortionCoverageProperty).floatValue = 0.0f;
    GenRockMeshComponent* still = rock("still", 2);
    property(still, GenRockMeshComponent::DistortionAmountProperty).floatValue = 0.0f;
    generate(none);
    generate(still);
    EXPECT_EQ(positions(still), positions(none));
    none->getEntity()->detach();
    still->getEntity()->detach();
}

TEST_F(RockTest, UnregisteringWhileQueuedOrRunningDropsTheResult) {
    TaskManager* tasks = core->coreTaskManager();
    // Queued: submitted, the worker not yet woken.
    GenRockMeshComponent* queued = rock("queued", 4);
    queued->getEntity()->retain();
    queued->getEntity()->construct();
    EXPECT_FALSE(queued->isReady());
    queued->getEntity()->detach();
    EXPECT_TRUE(queued->isReady());
    // Running: woken, then unregistered (and deleted) whether or not the worker has finished.
    GenRockMeshComponent* running = rock("running", 4);
    running->getEntity()->construct();
    tasks->update();
    running->getEntity()->detach();
    ASSERT_TRUE(pollUntil([&] { return !tasks->isBusy(); }, [&] { tasks->update(); }));
    tasks->update();
    EXPECT_TRUE(queued->getMesh()->isEmpty()) << "the cancelled result never reaches the component";
    EXPECT_EQ(nullptr, queued->getRendererMesh());
    queued->getEntity()->release();
}

// The generation must give the same positions in every build: the hash is of the n = 4 rock of
// the default settings.
TEST_F(RockTest, GoldenPositions) {
    GenRockMeshComponent* r = rock("golden", 4);
    generate(r);
    const std::vector<float> p = positions(r);
    ASSERT_EQ(3u * 1538u, p.size());
    uint64_t hash = 1469598103934665603ull;
    for (float f : p) {
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof(bits));
        for (int i = 0; i < 4; ++i) hash = (hash ^ ((bits >> (8 * i)) & 0xFFu)) * 1099511628211ull;
    }
    EXPECT_EQ(13723862038255655998ull, hash);
    r->getEntity()->detach();
}

// The whole exported mesh (positions, normals, tangents, UVs and indices) of a few recipes, as the
// generation makes it on any thread: the vertex and edge numbering decide every byte.
TEST(RockGeneration, GoldenMeshes) {
    const AllocatorCallbacks heap{nullptr, [](void*, uint32_t size) { return std::malloc(size); },
                                  [](void*, void* pointer, uint32_t) { std::free(pointer); }};
    RockSettings twisted;
    twisted.seed = 42;
    twisted.iterations = 3;
    twisted.size = Vector3{1.5f, 0.7f, 0.4f};
    twisted.texVRotation = 0.6f;
    twisted.uvScale = Vector2{2.0f, 0.5f};
    twisted.distortionCoverage = 0.8f;
    twisted.distortionAmount = 0.3f;
    twisted.invertFirstStep = true;
    twisted.invertSecondStep = true;
    twisted.finalSmoothingAmount = 0.4f;
    RockSettings fourSteps;
    fourSteps.iterations = 4;
    const struct {
        RockSettings settings;
        uint32_t vertices;
        uint32_t checksum;
    } cases[] = {{fourSteps, 1538, 0x7df4b2cau}, {twisted, 386, 0x2223911fu}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.vertices);
        MeshData mesh;
        GenRockMeshComponent::generate(k.settings, heap, mesh);
        ASSERT_EQ(k.vertices, mesh.vertexData.count);
        const uint32_t checksum = hashMurmur2(mesh.vertexData.data, mesh.vertexData.byteSize()) ^
                                  hashMurmur2(mesh.indexData.indices, mesh.indexData.byteSize());
        EXPECT_EQ(k.checksum, checksum) << std::hex << checksum;
    }
}

TEST_F(RockTest, DrawnByAStaticMesh) {
    Entity* e = entity("boulder");
    material(e, "lit");
    auto* r = add<GenRockMeshComponent>(e);
    auto* s = add<StaticMeshComponent>(e);
    generate(r);
    deliver();
    ASSERT_NE(nullptr, s->getRenderObject());
    EXPECT_EQ(r, s->getMeshComponent());
    EXPECT_EQ(1u, objectsOn(kWorldLayer));
    e->detach();
}

}  // namespace
}  // namespace vell::test
