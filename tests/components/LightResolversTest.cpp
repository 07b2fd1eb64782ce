// The ray-casting resolvers against a real static collision context - a ground plane, a slab
// over part of it and a small closed box - and the vertex-lighting resolver over the world's light
// manager with real omni lights.

#include "LightTestSupport.h"

#include "assets/formats/MeshData.h"
#include "components/DefaultAmbientOcclusionResolver.h"
#include "components/DefaultLightOcclusionResolver.h"
#include "core/math/Matrix33.h"
#include "core/math/Matrix44.h"
#include "physics/StaticColliderMesh.h"
#include "physics/StaticOctreeCollisionContextImpl.h"
#include "render/DefaultLightingResolver.h"
#include "gpu/RenderLimits.h"

#include <cmath>
#include <limits>
#include <vector>

namespace vell::test {

namespace {

// Passes every query on to the real context and counts the segments cast.
class CountingCollision : public CollisionContext {
public:
    explicit CountingCollision(CollisionContext& inner) : inner_(inner) {}
    void clear() override { inner_.clear(); }
    void addCollider(ColliderObject* c, const MeshData& m, const Matrix44& t) override { inner_.addCollider(c, m, t); }
    void addColliderBounds(ColliderObject* c, const Matrix44& t) override { inner_.addColliderBounds(c, t); }
    void update() override { inner_.update(); }
    void updateCollider(ColliderObject* c) override { inner_.updateCollider(c); }
    void build() override { inner_.build(); }
    bool intersectAny(const Vector3& from, const Vector3& to, float minFraction) const override {
        ++casts;
        return inner_.intersectAny(from, to, minFraction);
    }
    void intersectAll(const Vector3& from, const Vector3& to, std::vector<IntersectionResult>& results,
                      float minFraction) const override {
        ++casts;
        inner_.intersectAll(from, to, results, minFraction);
    }
    NearestHit intersectNearest(const Vector3& from, const Vector3& to, float minFraction) const override {
        ++casts;
        return inner_.intersectNearest(from, to, minFraction);
    }
    NearestHit intersectNearestFrontFace(const Vector3& from, const Vector3& to, float minFraction) const override {
        ++casts;
        return inner_.intersectNearestFrontFace(from, to, minFraction);
    }
    const BoundingBox& getBounds() const override { return inner_.getBounds(); }

    mutable int casts = 0;

private:
    CollisionContext& inner_;
};

// The ground: a square of side 200 at z = 0 around the origin, counter-clockwise seen from above.
void makeGround(MeshData& mesh) {
    mesh.drawMode = DRAW_MODE_TRIANGLES;
    mesh.vertexData.allocate(VERTEX_POSITION_3D, 4);
    const float corners[12] = {-100, -100, 0, 100, -100, 0, 100, 100, 0, -100, 100, 0};
    std::copy(corners, corners + 12, mesh.vertexData.getAttribute(VERTEX_POSITION_3D));
    mesh.indexData.allocate(6);
    const uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
    std::copy(indices, indices + 6, mesh.indexData.indices);
}

const BoundingBox kSlab = BoundingBox::fromMinMax({-5, -5, 1}, {5, 5, 1.2f});
const BoundingBox kCell = BoundingBox::fromMinMax({49.9f, 49.9f, 4.9f}, {50.1f, 50.1f, 5.1f});

class LightResolversTest : public LightWorld {
protected:
    LightResolversTest() : ground_(BoundingBox::fromMinMax({-100, -100, 0}, {100, 100, 0})), slab_(kSlab), cell_(kCell) {
        makeGround(groundMesh_);
        collision_.addCollider(&ground_, groundMesh_, kMatrix44Identity);
        collision_.addColliderBounds(&slab_, kMatrix44Identity);
        collision_.addColliderBounds(&cell_, kMatrix44Identity);
        collision_.build();
    }

    MeshData groundMesh_;
    StaticColliderMesh ground_, slab_, cell_;
    StaticOctreeCollisionContextImpl real_;
    CountingCollision collision_{real_};
};

TEST_F(LightResolversTest, AmbientOcclusionIsZeroInTheOpenAndNearOneEnclosed) {
    DefaultAmbientOcclusionResolver resolver(*core, collision_, AmbientOcclusionSettings{64, 10.0f, 1.0f, 1.0f});
    EXPECT_EQ(0.0f, resolver.getAmbientOcclusion({-50, -50, 0}, {0, 0, 1}));
    EXPECT_EQ(64, collision_.casts);
    EXPECT_GE(resolver.getAmbientOcclusion({50, 50, 5}, {0, 0, 1}), 0.9f);
    // Under the slab (0.8 above within a ray length of 10) part of the sky is hidden.
    const float underSlab = resolver.getAmbientOcclusion({0, 0, 0}, {0, 0, 1});
    EXPECT_GT(underSlab, 0.0f);
    EXPECT_LT(underSlab, 1.0f);
}

TEST_F(LightResolversTest, AmbientOcclusionOfPointsThatCastNothingIsZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        uint32_t samples;
        Vector3 normal;
    };
    const Case cases[] = {
        {"no samples", 0, {0, 0, 1}},
        {"zero normal", 16, {0, 0, 0}},
        {"normal too short for the margin", 16, {0, 0, 0.004f}},
        {"not-a-number normal", 16, {nan, 0, 1}},
        {"infinite normal", 16, {0, inf, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        collision_.casts = 0;
        DefaultAmbientOcclusionResolver resolver(*core, collision_, AmbientOcclusionSettings{c.samples, 10.0f, 1, 1});
        EXPECT_EQ(0.0f, resolver.getAmbientOcclusion({50, 50, 5}, c.normal));
        EXPECT_EQ(0, collision_.casts);
    }
}

TEST_F(LightResolversTest, LightOcclusionCountsBlockedRays) {
    DefaultLightOcclusionResolver resolver(*core, collision_, LightOcclusionSettings{4, 2.0f});
    // Under the slab every ray to a light above it is blocked; beside it none is.
    EXPECT_EQ(1.0f, resolver.getLightOcclusion({0, 0, 0}, {0, 0, 1}, {0, 0, 3}, 0.5f));
    EXPECT_EQ(4 + 1, collision_.casts);
    EXPECT_EQ(0.0f, resolver.getLightOcclusion({20, 0, 0}, {0, 0, 1}, {20, 0, 3}, 0.5f));
    // A light at the point casts nothing.
    collision_.casts = 0;
    EXPECT_EQ(0.0f, resolver.getLightOcclusion({0, 0, 0}, {0, 0, 1}, {0, 0, 0.000001f}, 0.5f));
    EXPECT_EQ(0, collision_.casts);

    // Sample counts: base + size share; a share past the cap, or not a number, is bounded.
    EXPECT_EQ(4u, resolver.getSampleCount(0.0f));
    EXPECT_EQ(7u, resolver.getSampleCount(1.9f));
    EXPECT_EQ(4u, resolver.getSampleCount(-3.0f));
    EXPECT_EQ(4u, resolver.getSampleCount(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(kMaxLightOcclusionSamples, resolver.getSampleCount(1e30f));
    EXPECT_EQ(kMaxLightOcclusionSamples, resolver.getSampleCount(std::numeric_limits<float>::infinity()));

    DefaultLightOcclusionResolver none(*core, collision_, LightOcclusionSettings{0, 0.0f});
    collision_.casts = 0;
    EXPECT_EQ(0.0f, none.getLightOcclusion({0, 0, 0}, {0, 0, 1}, {0, 0, 3}, 0.5f));
    EXPECT_EQ(0, collision_.casts);
}

TEST_F(LightResolversTest, BlockedLightsAddNothingAndRepeatedVerticesHitTheCache) {
    // One light over the slab, one beside it; each out of the other's point's reach.
    lamp("hidden", "0,0,3", "omni-light", R"("decay-distance": 10, "emitter-radius": 0.5)");
    lamp("open", "20,0,3", "omni-light", R"("decay-distance": 10, "emitter-radius": 0.5)");
    const BoundingBox ground = BoundingBox::fromMinMax({-30, -30, 0}, {30, 30, 0});
    manager->collectLights(ground, {});
    ASSERT_EQ(2u, manager->getListSize(0));
    // Without occlusion both points are lit: cos 1 × (10 − 3)/10.
    expectNear({0.7f, 0.7f, 0.7f}, manager->getLightAt({0, 0, 0}, {0, 0, 1}));
    expectNear({0.7f, 0.7f, 0.7f}, manager->getLightAt({20, 0, 0}, {0, 0, 1}));

    DefaultLightOcclusionResolver occlusion(*core, collision_, LightOcclusionSettings{4, 1.0f});
    manager->setOcclusionResolver(&occlusion);
    expectNear({0, 0, 0}, manager->getLightAt({0, 0, 0}, {0, 0, 1}));
    expectNear({0.7f, 0.7f, 0.7f}, manager->getLightAt({20, 0, 0}, {0, 0, 1}));
    manager->setOcclusionResolver(nullptr);

    DefaultAmbientOcclusionResolver ambient(*core, collision_, AmbientOcclusionSettings{16, 10.0f, 1, 1});
    DefaultLightingResolver resolver(*manager, occlusion, &ambient, {0.1f, 0.1f, 0.1f});
    // Vertices in the mesh's own space, moved by +20 in x: the first lands in the open, the second
    // under the slab, the third repeats the first (0.001 away, normal within the tolerance).
    const Vector3 positions[3] = {{0, 0, 0}, {-20, 0, 0}, {0, 0, 0.001f}};
    const Vector3 normals[3] = {{0, 0, 1}, {0, 0, 1}, {0, 0.1f, 1}};
    Matrix44 matrix = kMatrix44Identity;
    matrix.m[12] = 20.0f;
    Vector3 colours[3];
    collision_.casts = 0;
    resolver.resolveVertexLighting(positions, normals, 2, ground, matrix, kMatrix33Identity, colours);
    const int castsForTwo = collision_.casts;
    EXPECT_GT(castsForTwo, 0);
    // In the open: the light and the whole ambient (nothing within the rays' reach).
    expectNear({0.8f, 0.8f, 0.8f}, colours[0]);
    // Under the slab: no light, and part of the ambient.
    EXPECT_GT(colours[1].x, 0.0f);
    EXPECT_LT(colours[1].x, 0.1f);
    resolver.resolveVertexLighting(positions + 2, normals + 2, 1, ground, matrix, kMatrix33Identity, colours + 2);
    EXPECT_EQ(castsForTwo, collision_.casts);
    expectNear(colours[0], colours[2]);
    EXPECT_EQ(nullptr, manager->getOcclusionResolver());
}

}  // namespace

}  // namespace vell::test
